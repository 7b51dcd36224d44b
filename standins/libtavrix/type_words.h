// Type words of the operation table and the native parameter type each one travels as.
#pragma once

#include "wire_records.h"

#include <cstdint>

namespace standin {

// The words serve both parameters and results. OptBool, OptInt32, OptInt32List, the two streams
// and None have no NativeParam below, so they cannot be used as parameters.
enum class TypeWord {
    Text,
    OptText,
    SessionId,
    TextList,
    Int32List,
    OptInt32List,
    Bytes,
    Bool,
    OptBool,
    Int32,
    OptInt32,
    Uint32,
    Int64,
    Uint64,
    Usize,
    Double,
    EventStream,
    TextStream,
    None,
};

// Async and Stream operations get a port to answer on; a Sync operation returns its answer
// directly.
enum class CallKind { Async, Sync, Stream };

// Left undefined on purpose of the type check: a word without a specialization stops the build
// instead of picking a wrong native type.
template <TypeWord W> struct NativeParam;
// Text, OptText, SessionId and Bytes share one pointer type, so decoding needs the word as well as
// the native type.
template <> struct NativeParam<TypeWord::Text> { using type = wire_uint_8_list*; };
template <> struct NativeParam<TypeWord::OptText> { using type = wire_uint_8_list*; };
template <> struct NativeParam<TypeWord::SessionId> { using type = wire_uint_8_list*; };
template <> struct NativeParam<TypeWord::Bytes> { using type = wire_uint_8_list*; };
template <> struct NativeParam<TypeWord::TextList> { using type = wire_StringList*; };
template <> struct NativeParam<TypeWord::Int32List> { using type = wire_int_32_list*; };
template <> struct NativeParam<TypeWord::Bool> { using type = bool; };
template <> struct NativeParam<TypeWord::Int32> { using type = int32_t; };
template <> struct NativeParam<TypeWord::Uint32> { using type = uint32_t; };
template <> struct NativeParam<TypeWord::Int64> { using type = int64_t; };
template <> struct NativeParam<TypeWord::Uint64> { using type = uint64_t; };
template <> struct NativeParam<TypeWord::Usize> { using type = uintptr_t; };
template <> struct NativeParam<TypeWord::Double> { using type = double; };

template <TypeWord W> using NativeOf = typename NativeParam<W>::type;

static_assert(sizeof(uintptr_t) == 8, "size arguments are 64 bits wide");

} // namespace standin
