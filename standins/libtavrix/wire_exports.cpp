// The exports of the core: the 300 operations, generated from the shared operation table, plus the
// set-up export and the raw frame function.
#include "arg_decoding.h"
#include "core.h"
#include "wire_declarations.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Pairs the parameter's name, as text, with its decoded value. The word is passed as a template
// argument because the C type alone cannot tell, for example, Text from Bytes.
#define STANDIN_TAKE(word, name)                                                                             \
    ::standin::NamedArg {                                                                                    \
#name, ::standin::takeArg < ::standin::TypeWord::word>(name)                                         \
    }
// Each export gets its own static record, built on its first call, so a reference to it stays
// valid after the export returns.
#define STANDIN_OP(wire, kind, result)                                                                       \
    static const ::standin::OpInfo op {                                                                      \
#wire, ::standin::CallKind::kind, ::standin::TypeWord::result                                        \
    }

// Async and Stream exports share one C signature and differ only in the kind stored in `op`.
// `port` is not a macro parameter here; the signature macro has to declare it. The braced list
// decodes the arguments from left to right.
#define STANDIN_DEFINE_PORTED(callKind, wire, result, ...)                                                   \
    STANDIN_EXPORT STANDIN_SIGNATURE_ASYNC(wire __VA_OPT__(, ) __VA_ARGS__) {                                \
        STANDIN_OP(wire, callKind, result);                                                                  \
        ::standin::core().callWithPort(port, op, {STANDIN_FOR_EACH(STANDIN_TAKE, __VA_ARGS__)});             \
    }
#define STANDIN_DEFINE_ASYNC(...) STANDIN_DEFINE_PORTED(Async, __VA_ARGS__)
#define STANDIN_DEFINE_STREAM(...) STANDIN_DEFINE_PORTED(Stream, __VA_ARGS__)
// Unlike the ported form, this hands the core's result record back as the return value.
#define STANDIN_DEFINE_SYNC(wire, result, ...)                                                               \
    STANDIN_EXPORT STANDIN_SIGNATURE_SYNC(wire __VA_OPT__(, ) __VA_ARGS__) {                                 \
        STANDIN_OP(wire, Sync, result);                                                                      \
        return ::standin::core().callSync(op, {STANDIN_FOR_EACH(STANDIN_TAKE, __VA_ARGS__)});                \
    }

// The table's `kind` is pasted into the macro name, so a Sync row expands through
// STANDIN_DEFINE_SYNC. `method` is not used in this expansion, and __VA_OPT__ drops the comma for
// an operation without parameters.
#define TAVRIX_OP(kind, wire, method, result, ...)                                                           \
    STANDIN_DEFINE_##kind(wire, result __VA_OPT__(, ) __VA_ARGS__)
#include "tavrix_operations.def"
#undef TAVRIX_OP

STANDIN_EXPORT void tavrix_set_post_function(bool (*post)(int64_t port, void* value)) {
    ::standin::core().setPostFunction(post);
}

STANDIN_EXPORT const uint8_t* session_get_rgba(const char* sessionId, int32_t display) {
    // A null session id is answered with null here, before the session lookup.
    return sessionId ? ::standin::core().sessions().framePixels(sessionId, display) : nullptr;
}
