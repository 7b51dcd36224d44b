// The bindings object of one window instance: one method per core operation.
#pragma once

#include "generated_bridge/tavrix_op_macros.h"
#include "generated_bridge/tavrix_platform.h"
#include "generated_bridge/tavrix_stream.h"
#include "generated_bridge/tavrix_types.h"
#include "generated_bridge/tavrix_wire.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QObject;
class TavrixLibrary;

// Made once per window instance from the opened core library and the instance's context object,
// whose thread receives every reply (all instances share Qt's GUI thread). Construction refuses a
// second TavrixPlatform for the same context and then hands the core the posting function.
// Async methods throw TavrixLookupError at the call when the symbol is missing, else their task
// fails with CoreCallError, WireError or TavrixEndOfStream; sync methods throw CoreCallError; stream
// methods call the core on first listen. A fixed argument is a default argument where every
// argument after it is fixed as well; elsewhere callers pass the fixed value themselves.
class TavrixImpl {
public:
    TavrixImpl(TavrixLibrary& library, QObject* context);
    TavrixImpl(TavrixWire::Lookup lookup, QObject* context);
    ~TavrixImpl();
    TavrixImpl(const TavrixImpl&) = delete;
    TavrixImpl& operator=(const TavrixImpl&) = delete;

#define TAVRIX_ARG TAVRIX_TUPLE_ARG
#define TAVRIX_FIXED TAVRIX_TUPLE_FIXED
#define TAVRIX_OP(KIND, wire, method, R, ...)                                                                \
    TAVRIX_RESULT_##KIND(R) method(TAVRIX_PARAMS(1 __VA_OPT__(, ) __VA_ARGS__));
#include "generated_bridge/tavrix_operations.def"
#undef TAVRIX_OP
#undef TAVRIX_ARG
#undef TAVRIX_FIXED

    TavrixPlatform& platform()
    {
        return *m_platform;
    }

private:
    std::unique_ptr<TavrixPlatform> m_platform;
};
