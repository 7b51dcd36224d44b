/*
 * Turns the wire records of a call's arguments into JSON values and frees each record as it goes.
 * The text takers copy the bytes out through bytesOf before freeBytes releases the buffer and then
 * the record, so a pointer passed in must not be used again. Null lists become empty arrays.
 */
#include "arg_decoding.h"

#include <cstdio>

namespace standin {
namespace {

void freeBytes(wire_uint_8_list* list) {
    if (!list)
        return;
    delete[] list->ptr;
    delete list;
}

std::string bytesOf(const wire_uint_8_list* list) {
    if (!list || !list->ptr || list->len <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(list->ptr), static_cast<size_t>(list->len));
}

} // namespace

Json takeText(wire_uint_8_list* list) {
    Json text = bytesOf(list);
    freeBytes(list);
    return text;
}

Json takeOptText(wire_uint_8_list* list) {
    if (!list)
        return nullptr;
    return takeText(list);
}

Json takeSessionId(wire_uint_8_list* list) {
    const std::string bytes = bytesOf(list);
    freeBytes(list);
    std::string text;
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A 16-byte id gets dashes before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex
        // digits; other lengths become plain hex.
        if (bytes.size() == 16 && (i == 4 || i == 6 || i == 8 || i == 10))
            text += '-';
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    return text;
}

Json takeTextList(wire_StringList* list) {
    Json items = Json::array();
    if (!list)
        return items;
    for (int32_t i = 0; i < list->len; ++i)
        items.push_back(takeText(list->ptr[i]));
    delete[] list->ptr;
    delete list;
    return items;
}

Json takeInt32List(wire_int_32_list* list) {
    Json items = Json::array();
    if (!list)
        return items;
    for (int32_t i = 0; i < list->len; ++i)
        items.push_back(list->ptr[i]);
    delete[] list->ptr;
    delete list;
    return items;
}

} // namespace standin
