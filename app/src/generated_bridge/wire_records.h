// The C records exchanged with the core library, laid out as the core lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Allocated by the core ("new_uint_8_list_0"); the application fills `ptr`.
struct wire_uint_8_list {
    uint8_t* ptr;
    int32_t len;
};

// Allocated by the core ("new_StringList_0"); each slot takes one byte list.
struct wire_StringList {
    wire_uint_8_list** ptr;
    int32_t len;
};

// Allocated by the core ("new_int_32_list_0"); storage is 4-byte aligned.
struct wire_int_32_list {
    int32_t* ptr;
    int32_t len;
};

// A tagged value: 32-bit kind at offset 0, the value from offset 8 on. A sync call returns one.
struct WireSyncReturn;

using TavrixPostFunction = bool (*)(int64_t port, void* taggedValue);
using TavrixSetPostFunction = void (*)(TavrixPostFunction);
using TavrixNewUint8List = wire_uint_8_list* (*)(int32_t len);
using TavrixNewStringList = wire_StringList* (*)(int32_t len);
using TavrixNewInt32List = wire_int_32_list* (*)(int32_t len);
using TavrixFreeWireSyncReturn = void (*)(WireSyncReturn*);
// Release function of external typed data (kind 8): element count and the peer pointer.
using TavrixExternalRelease = void (*)(int64_t count, void* peer);

} // extern "C"

// Offsets inside a tagged value.
namespace wire_layout {
constexpr int kKindOffset = 0;
constexpr int kValueOffset = 8;
constexpr int kArrayItemsOffset = 16;
constexpr int kTypedCountOffset = 16;
constexpr int kTypedDataOffset = 24;
constexpr int kExternalPeerOffset = 32;
constexpr int kExternalReleaseOffset = 40;
} // namespace wire_layout

// The layout the core builds with, held here as the stand-in holds its own declarations to it.
static_assert(sizeof(void*) == 8, "the core's records are laid out for 64-bit pointers");
static_assert(offsetof(wire_uint_8_list, ptr) == 0 && offsetof(wire_uint_8_list, len) == 8 &&
              sizeof(wire_uint_8_list) == 16);
static_assert(offsetof(wire_StringList, ptr) == 0 && offsetof(wire_StringList, len) == 8 &&
              sizeof(wire_StringList) == 16);
static_assert(offsetof(wire_int_32_list, ptr) == 0 && offsetof(wire_int_32_list, len) == 8 &&
              sizeof(wire_int_32_list) == 16);
// The tagged value: the same offsets as the stand-in's WireValue, each field right after the last.
static_assert(wire_layout::kKindOffset == 0 && wire_layout::kValueOffset == 8);
static_assert(wire_layout::kArrayItemsOffset == 16 &&
              wire_layout::kArrayItemsOffset == wire_layout::kValueOffset + sizeof(int64_t));
static_assert(wire_layout::kTypedCountOffset == 16 && wire_layout::kTypedDataOffset == 24 &&
              wire_layout::kTypedDataOffset == wire_layout::kTypedCountOffset + sizeof(int64_t));
static_assert(wire_layout::kExternalPeerOffset == wire_layout::kTypedDataOffset + sizeof(void*) &&
              wire_layout::kExternalReleaseOffset == wire_layout::kExternalPeerOffset + sizeof(void*));
