// Building and freeing the tagged values the core answers with.
#pragma once

#include "type_words.h"
#include "wire_records.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace standin {

using Json = nlohmann::ordered_json;

// Frees a value and everything it points to; null is fine.
void freeWireValue(WireValue* value);

// The value of `json` as the result word says; a value that does not fit the word (a test asking for a
// wrong kind on purpose) is encoded by its own JSON type instead.
WireValue* encodeResult(TypeWord result, const Json& json);

// Null, bool, integer (32 bits when it fits, else 64), double, text, array; an object becomes its text.
WireValue* encodeJson(const Json& json);

WireValue* makeNull();
WireValue* makeBool(bool value);
WireValue* makeInt(int64_t value);
WireValue* makeText(std::string_view text);
WireValue* makeArray(std::initializer_list<WireValue*> items);

// The default answer of a result word: "" / null / false / [] / 0.
Json defaultAnswer(TypeWord result);

// The sync result record: [value, true] or [error text, false].
WireValue* makeSyncSuccess(WireValue* value);
WireValue* makeSyncFailure(std::string_view error);

} // namespace standin
