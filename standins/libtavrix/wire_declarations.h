// Declarations of the 300 operation exports, from the shared operation table.
#pragma once

#include "op_table_macros.h"
#include "wire_records.h"

#define TAVRIX_OP(kind, wire, method, result, ...)                                                           \
    extern "C" __attribute__((visibility("default")))                                                        \
    STANDIN_SIGNATURE_##kind(wire __VA_OPT__(, ) __VA_ARGS__);
#include "tavrix_operations.def"
#undef TAVRIX_OP

extern "C" __attribute__((visibility("default"))) void tavrix_set_post_function(bool (*post)(int64_t port,
                                                                                             void* value));
// The session id as NUL-terminated UTF-8 text; a pointer into the core's frame buffer of that display, or
// null.
extern "C" __attribute__((visibility("default"))) const uint8_t* session_get_rgba(const char* sessionId,
                                                                                  int32_t display);
