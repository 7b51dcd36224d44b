// Whether a session's user is to be asked for a note on the connection's audit record.
#pragma once

#include <memory>

class FFI;

// The local option "allow-ask-for-note" is on, the session has an audit server for "conn", an audit
// GUID and no note yet; when `closing`, closing this session must also end the connection.
bool allowAskForNoteAtEndOfConnection(const std::shared_ptr<FFI>& ffi, bool closing);
