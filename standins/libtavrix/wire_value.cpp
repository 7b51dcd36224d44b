/*
 * Turns JSON answers into heap-allocated tagged records and frees them again. A result word is
 * first checked against the JSON value: a fitting value takes the form the word asks for, and
 * others are encoded by their own JSON type. Arrays own their items, so freeing the outermost
 * record releases the whole tree. Builders and freeWireValue must agree on which union member and
 * which kind of allocation belongs to each kind. The sync helpers wrap a finished value or an
 * error text in a two-item array.
 */
#include "wire_value.h"

#include <cstring>
#include <limits>

namespace standin {
namespace {

// The caller must fill the union member that matches `kind`, since freeWireValue decides by `kind`
// what to delete.
WireValue* make(WireKind kind) {
    auto* value = new WireValue{};
    value->kind = static_cast<int32_t>(kind);
    return value;
}

WireValue* makeDouble(double number) {
    auto* value = make(WireKind::Double);
    value->value.float64 = number;
    return value;
}

// Expects items already checked by isInt32List, as get<int32_t> does not check the range. [7, 9]
// gives len 2 and the data 7, 9, 0; the spare zero is not counted in len.
WireValue* makeInt32List(const Json& items) {
    auto* value = make(WireKind::TypedData);
    value->value.typed.elementType = kTypedInt32;
    value->value.typed.len = static_cast<int64_t>(items.size());
    auto* data = new int32_t[items.size() + 1]();
    for (size_t i = 0; i < items.size(); ++i)
        data[i] = items[i].get<int32_t>();
    value->value.typed.data = data;
    return value;
}

bool isInt32(const Json& json) {
    if (!json.is_number_integer())
        return false;
    // Unsigned values are compared as uint64_t. Read as int64_t, 18446744073709551615 would become
    // -1 and wrongly pass the range test below.
    if (json.is_number_unsigned())
        return json.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max());
    const auto n = json.get<int64_t>();
    return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
}

// An empty array passes, here and in isInt32List.
bool isTextList(const Json& json) {
    if (!json.is_array())
        return false;
    for (const auto& item : json)
        if (!item.is_string())
            return false;
    return true;
}

bool isInt32List(const Json& json) {
    if (!json.is_array())
        return false;
    for (const auto& item : json)
        if (!isInt32(item))
            return false;
    return true;
}

// Decides whether the JSON value can take the form of the result word. Double wants a JSON float,
// so 3.0 fits but 3 does not and ends up as an Int32 record. Words not listed, such as Uint32 or
// Bytes, do not fit and leave the choice to encodeJson.
bool fits(TypeWord word, const Json& json) {
    switch (word) {
    case TypeWord::Text:
        return json.is_string();
    case TypeWord::OptText:
        return json.is_null() || json.is_string();
    case TypeWord::TextList:
        return isTextList(json);
    case TypeWord::Bool:
        return json.is_boolean();
    case TypeWord::OptBool:
        return json.is_null() || json.is_boolean();
    case TypeWord::Int32:
        return isInt32(json);
    case TypeWord::OptInt32:
        return json.is_null() || isInt32(json);
    case TypeWord::Int64:
    case TypeWord::Usize:
        return json.is_number_integer();
    case TypeWord::Double:
        return json.is_number_float();
    case TypeWord::OptInt32List:
        return json.is_null() || isInt32List(json);
    default:
        return false;
    }
}

} // namespace

void freeWireValue(WireValue* value) {
    if (!value)
        return;
    switch (static_cast<WireKind>(value->kind)) {
    case WireKind::Text:
        delete[] value->value.text;
        break;
    case WireKind::Array:
        for (int64_t i = 0; i < value->value.array.len; ++i)
            freeWireValue(value->value.array.items[i]);
        delete[] value->value.array.items;
        break;
    case WireKind::TypedData:
        // makeInt32List is the one builder of typed data here, so the buffer is deleted as
        // int32_t. Another element type would need its own branch on elementType.
        delete[] static_cast<int32_t*>(value->value.typed.data);
        break;
    // The remaining kinds hold their value inside the record and own no further memory.
    default:
        break;
    }
    delete value;
}

WireValue* makeNull() {
    return make(WireKind::Null);
}

WireValue* makeBool(bool flag) {
    auto* value = make(WireKind::Bool);
    value->value.boolean = flag;
    return value;
}

// 2147483647 becomes an Int32 record, 2147483648 an Int64 one.
WireValue* makeInt(int64_t number) {
    const bool small =
        number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max();
    auto* value = make(small ? WireKind::Int32 : WireKind::Int64);
    if (small)
        value->value.int32 = static_cast<int32_t>(number);
    else
        value->value.int64 = number;
    return value;
}

// Keeps the 64-bit kind even for small numbers, so a result declared Int64 or Usize does not
// change kind with its size: 5 stays Int64 here, but is Int32 from makeInt.
static WireValue* makeInt64(int64_t number) {
    auto* value = make(WireKind::Int64);
    value->value.int64 = number;
    return value;
}

// The view need not be NUL-terminated, so the terminator is added here. The record carries no
// length, so a reader that stops at NUL loses anything after an inner one.
WireValue* makeText(std::string_view text) {
    auto* value = make(WireKind::Text);
    value->value.text = new char[text.size() + 1];
    std::memcpy(value->value.text, text.data(), text.size());
    value->value.text[text.size()] = '\0';
    return value;
}

// Takes over the items: they are freed with the array and must not be freed separately or placed
// in a second array.
WireValue* makeArray(std::initializer_list<WireValue*> items) {
    auto* value = make(WireKind::Array);
    value->value.array.len = static_cast<int64_t>(items.size());
    value->value.array.items = new WireValue*[items.size() + 1]();
    size_t i = 0;
    for (auto* item : items)
        value->value.array.items[i++] = item;
    return value;
}

WireValue* encodeJson(const Json& json) {
    if (json.is_null())
        return makeNull();
    if (json.is_boolean())
        return makeBool(json.get<bool>());
    if (json.is_number_unsigned())
        return makeInt(static_cast<int64_t>(json.get<uint64_t>()));
    if (json.is_number_integer())
        return makeInt(json.get<int64_t>());
    if (json.is_number_float())
        return makeDouble(json.get<double>());
    if (json.is_string())
        return makeText(json.get_ref<const std::string&>());
    if (json.is_array()) {
        auto* value = make(WireKind::Array);
        value->value.array.len = static_cast<int64_t>(json.size());
        value->value.array.items = new WireValue*[json.size() + 1]();
        for (size_t i = 0; i < json.size(); ++i)
            value->value.array.items[i] = encodeJson(json[i]);
        return value;
    }
    // Objects become compact one-line JSON. The `replace` handler substitutes invalid UTF-8, where
    // the default handler would throw.
    return makeText(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

WireValue* encodeResult(TypeWord result, const Json& json) {
    if (result == TypeWord::None)
        return makeNull();
    if (!fits(result, json))
        return encodeJson(json);
    // Must come before the switch: a null OptInt32List would otherwise be encoded as an empty list
    // instead of null.
    if (json.is_null())
        return makeNull();
    switch (result) {
    case TypeWord::Int64:
    case TypeWord::Usize:
        return makeInt64(json.get<int64_t>());
    case TypeWord::OptInt32List:
        return makeInt32List(json);
    default:
        return encodeJson(json);
    }
}

// Each default for a listed word passes fits() for that word. That is why Double answers 0.0: a
// plain 0 would be encoded as an integer.
Json defaultAnswer(TypeWord result) {
    switch (result) {
    case TypeWord::Text:
        return "";
    case TypeWord::TextList:
        return Json::array();
    case TypeWord::Bool:
        return false;
    case TypeWord::Int32:
    case TypeWord::Int64:
    case TypeWord::Usize:
        return 0;
    case TypeWord::Double:
        return 0.0;
    default:
        return nullptr;
    }
}

// Takes over `value`; freeing the returned record frees it too.
WireValue* makeSyncSuccess(WireValue* value) {
    return makeArray({value, makeBool(true)});
}

WireValue* makeSyncFailure(std::string_view error) {
    return makeArray({makeText(error), makeBool(false)});
}

} // namespace standin
