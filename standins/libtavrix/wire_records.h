// The records the application fills and hands to the core, and the tagged value the core answers with.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct wire_uint_8_list {
    uint8_t* ptr;
    int32_t len;
};

struct wire_StringList {
    wire_uint_8_list** ptr;
    int32_t len;
};

struct wire_int_32_list {
    int32_t* ptr;
    int32_t len;
};

// Kind at offset 0, value at offset 8; see WireKind for what the value holds.
struct WireValue {
    int32_t kind;
    union {
        bool boolean;
        int32_t int32;
        int64_t int64;
        double float64;
        char* text;
        struct {
            int64_t len;
            WireValue** items;
        } array;
        struct {
            int32_t elementType;
            int64_t len;
            void* data;
        } typed;
    } value;
};

#define STANDIN_VISIBLE __attribute__((visibility("default")))
STANDIN_VISIBLE wire_uint_8_list* new_uint_8_list_0(int32_t len);
STANDIN_VISIBLE wire_StringList* new_StringList_0(int32_t len);
STANDIN_VISIBLE wire_int_32_list* new_int_32_list_0(int32_t len);
STANDIN_VISIBLE void free_WireSyncReturn(WireValue* value);

} // extern "C"

static_assert(offsetof(WireValue, value) == 8);
static_assert(offsetof(WireValue, value.array.items) == 16);
static_assert(offsetof(WireValue, value.typed.len) == 16);
static_assert(offsetof(WireValue, value.typed.data) == 24);

namespace standin {

enum class WireKind : int32_t {
    Null = 0,
    Bool = 1,
    Int32 = 2,
    Int64 = 3,
    Double = 4,
    Text = 5,
    Array = 6,
    TypedData = 7
};

constexpr int32_t kTypedInt32 = 6;

} // namespace standin
