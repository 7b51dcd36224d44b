// The C records exchanged with the core library, laid out as the core lays them out.
#pragma once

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
