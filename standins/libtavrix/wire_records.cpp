#include "wire_records.h"

#include "wire_value.h"

#include <new>

// The application fills these and hands them back with a call; the export that receives one frees it
// after decoding (see arg_decoding.cpp).
extern "C" {

wire_uint_8_list* new_uint_8_list_0(int32_t len) {
    auto* list = new wire_uint_8_list{};
    list->len = len < 0 ? 0 : len;
    list->ptr = new uint8_t[static_cast<size_t>(list->len) + 1]();
    return list;
}

wire_StringList* new_StringList_0(int32_t len) {
    auto* list = new wire_StringList{};
    list->len = len < 0 ? 0 : len;
    list->ptr = new wire_uint_8_list*[static_cast<size_t>(list->len) + 1]();
    return list;
}

wire_int_32_list* new_int_32_list_0(int32_t len) {
    auto* list = new wire_int_32_list{};
    list->len = len < 0 ? 0 : len;
    list->ptr = new int32_t[static_cast<size_t>(list->len) + 1]();
    return list;
}

void free_WireSyncReturn(WireValue* value) {
    standin::freeWireValue(value);
}

} // extern "C"
