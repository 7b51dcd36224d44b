// Preprocessor helpers for expanding the operation table: a for-each over the (TypeWord, name) pairs
// of one table line, and the native parameter of a pair.
#pragma once

#include "type_words.h"

#define STANDIN_PARENS ()
#define STANDIN_EXPAND(...) STANDIN_EXPAND3(STANDIN_EXPAND3(STANDIN_EXPAND3(STANDIN_EXPAND3(__VA_ARGS__))))
#define STANDIN_EXPAND3(...) STANDIN_EXPAND2(STANDIN_EXPAND2(STANDIN_EXPAND2(STANDIN_EXPAND2(__VA_ARGS__))))
#define STANDIN_EXPAND2(...) STANDIN_EXPAND1(STANDIN_EXPAND1(STANDIN_EXPAND1(STANDIN_EXPAND1(__VA_ARGS__))))
#define STANDIN_EXPAND1(...) __VA_ARGS__
// Comma-separated m(word, name) for each pair; nothing for none (64 rescans: enough for any line).
#define STANDIN_FOR_EACH(m, ...) __VA_OPT__(STANDIN_EXPAND(STANDIN_FOR_EACH_HELPER(m, __VA_ARGS__)))
#define STANDIN_FOR_EACH_HELPER(m, a1, ...)                                                                  \
    m a1 __VA_OPT__(, STANDIN_FOR_EACH_AGAIN STANDIN_PARENS(m, __VA_ARGS__))
#define STANDIN_FOR_EACH_AGAIN() STANDIN_FOR_EACH_HELPER

#define STANDIN_PARAM(word, name) ::standin::NativeOf<::standin::TypeWord::word> name

// Table lines become (word, name) pairs; a fixed value still travels on the wire like any argument.
#define TAVRIX_ARG(word, name) (word, name)
#define TAVRIX_FIXED(word, name, literal) (word, name)

// The native signatures: asynchronous and stream operations take the reply port first; synchronous
// ones return the sync result record.
#define STANDIN_SIGNATURE_ASYNC(wire, ...)                                                                   \
    void wire_##wire(int64_t port __VA_OPT__(, STANDIN_FOR_EACH(STANDIN_PARAM, __VA_ARGS__)))
#define STANDIN_SIGNATURE_STREAM(wire, ...) STANDIN_SIGNATURE_ASYNC(wire __VA_OPT__(, ) __VA_ARGS__)
#define STANDIN_SIGNATURE_SYNC(wire, ...) WireValue* wire_##wire(STANDIN_FOR_EACH(STANDIN_PARAM, __VA_ARGS__))
