/*
 * Tests the JSON layer that records are built on, from text to checksum. Text is parsed strictly
 * into a value, record_values picks a record's members out of it in a fixed order, and
 * json_unsigned narrows single members to a width. record_checksum goes the other way and hashes a
 * list of values in their written form, so the exact output of the writer matters.
 */
#include "vesk_update_json.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(StrictJson, RefusesWhatTheLenientReaderTakes) {
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"repeated-key", R"({"a":1,"a":2})"},
        {"repeated-nested-key", R"({"a":{"b":1,"b":1}})"},
        {"repeated-key-in-array-element", R"([{"x":1},{"x":1,"x":2}])"},
        {"trailing-text", R"({"a":1} x)"},
        {"two-values", "1 2"},
        {"ill-formed-utf8", "\"\xc3\x28\""},
        {"empty", ""},
        {"comment", "{\"a\":1 /* c */}"},
    };
    // Keys are compared per object at any depth: the array row fails for its second element alone,
    // which has "x" twice. In the UTF-8 row, c3 announces a two-byte character but 28 is no
    // continuation byte.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(parse_json_strict(row.text).has_value());
    }
}

TEST(StrictJson, KeepsKeyOrderAndWritesCompactly) {
    // "z" comes before "a" so that sorting the keys would show. Blanks around the value are
    // allowed, unlike other trailing text.
    const auto value = parse_json_strict(
        " {\"z\": [1, {\"b\": null, \"a\": \"x/\\u00e9\\u001F\\n\\\"\\\\\"}], \"a\": true}\n");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(write_json(*value),
              "{\"z\":[1,{\"b\":null,\"a\":\"x/\xc3\xa9\\u001f\\n\\\"\\\\\"}],\"a\":true}");
    // The same key may appear in sibling objects.
    EXPECT_TRUE(parse_json_strict(R"([{"x":1},{"x":2}])").has_value());
}

TEST(RecordValues, TakesObjectInAnyOrderOrArrayInDeclarationOrder) {
    const auto object = parse_json_strict(R"({"b":"two","a":1})");
    const auto array = parse_json_strict(R"([1,"two"])");
    for (const auto* form : {&*object, &*array}) {
        // The results follow the order of the names given here, not of the text: the object has
        // "b" first, yet index 0 is "a".
        const auto values = record_values(*form, {"a", "b"});
        ASSERT_TRUE(values.has_value());
        EXPECT_EQ((*values)[0], 1);
        EXPECT_EQ((*values)[1], "two");
    }
}

TEST(RecordValues, RefusesMissingUnknownAndMiscountedMembers) {
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"missing", R"({"a":1})"}, {"unknown", R"({"a":1,"b":2,"c":3})"}, {"renamed", R"({"a":1,"c":2})"},
        {"short-array", R"([1])"}, {"long-array", R"([1,2,3])"},          {"not-a-record", R"("ab")"},
    };
    // Extra members are refused as firmly as missing ones, and "renamed" shows that the right
    // count is not enough.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(record_values(*parse_json_strict(row.text), {"a", "b"}).has_value());
    }
}

TEST(RecordValues, ReadsAMissingOptionalMemberAsNull) {
    const auto values = record_values(*parse_json_strict(R"({"a":1})"), {"a", "b"}, {"b"});
    ASSERT_TRUE(values.has_value());
    // The absent member keeps its place in the result, so the indexes of the others do not shift.
    EXPECT_TRUE((*values)[1].is_null());
    // Only the names in the last list may be absent; "a" is not among them, so having "b" does not
    // help.
    EXPECT_FALSE(record_values(*parse_json_strict(R"({"b":1})"), {"a", "b"}, {"b"}).has_value());
}

TEST(JsonUnsigned, AcceptsOnlyWholeNumbersWithinTheWidth) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> as_u64;
        std::optional<std::uint32_t> as_u32;
    } rows[] = {
        {"0", 0, 0},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", 4294967296u, std::nullopt},
        {"18446744073709551615", 18446744073709551615u, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"\"1\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto value = parse_json_strict(row.text);
        // Each text must parse first, so that the refusals below come from json_unsigned. Even
        // 2^64 is valid JSON that merely fits neither width, and -0, 1.0 and 1e2 are refused for
        // their form although their values are whole.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(json_unsigned<std::uint64_t>(*value), row.as_u64);
        EXPECT_EQ(json_unsigned<std::uint32_t>(*value), row.as_u32);
    }
}

TEST(RecordChecksum, HashesTheCompactArrayOfTheValues) {
    // SHA-256 (sha256sum) of the eight bytes [1,"a/"] written compactly.
    const Json values[] = {1, "a/"};
    // The hash depends on each written byte: a blank after the comma or an escaped slash would
    // make nine bytes and another checksum.
    EXPECT_EQ(record_checksum(values), "cfd0938a04bcd85908d2064b2521a4f8ab7006d7c3a155a8d2fea0c7111f495f");
}

} // namespace
} // namespace vesk
