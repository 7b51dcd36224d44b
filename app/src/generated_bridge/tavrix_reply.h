// Reading a reply message: [action, ...].
#pragma once

#include "generated_bridge/tavrix_ports.h"
#include "generated_bridge/wire_value.h"

#include <stdexcept>

// What an async call's task fails with when the core ends a stream on its port instead.
struct TavrixEndOfStream : std::runtime_error {
    TavrixEndOfStream() : std::runtime_error("end of stream") {}
};

// Action 0 gives the result value; action 1 throws CoreCallError (code, message, details),
// action 2 TavrixEndOfStream, anything else WireError "Unsupported message, action=… raw=…".
// A message that could not be read rethrows its read error.
WireValue takeReplyResult(WireMessage&& message);
