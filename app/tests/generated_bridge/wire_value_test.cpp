// Reading tagged values, decoding results and the value types of the bindings.
#include "tagged_values.h"

#include "generated_bridge/core_call_error.h"
#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/msg_from_ui.h"
#include "generated_bridge/tavrix_types.h"
#include "generated_bridge/wire_value.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Globals, because the release callback is a plain function that receives only the count and the
// peer. -1 is a count that no release in these tests passes.
int g_releases = 0;
int64_t g_releasedCount = -1;
void* g_releasedPeer = nullptr;

void countRelease(int64_t count, void* peer)
{
    ++g_releases;
    g_releasedCount = count;
    g_releasedPeer = peer;
}

class WireValueRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset for each test, since the counters outlive the fixture.
        g_releases = 0;
        g_releasedCount = -1;
        g_releasedPeer = nullptr;
    }
    std::string readError(void* tagged)
    {
        try {
            WireValue::read(tagged);
        } catch (const WireError& error) {
            return error.what();
        }
        // A value that is read without an error gives this text, so a row that should have been
        // refused fails with a readable difference.
        return "(no error)";
    }
    // A member of the fixture, so it outlives the values held in a test's body, which may still
    // point into its storage.
    TaggedArena arena;
};

TEST_F(WireValueRead, ReadsEveryScalarKind)
{
    EXPECT_TRUE(WireValue::read(arena.null()).isNull());
    EXPECT_TRUE(WireValue::read(arena.boolean(true)).toBool());
    EXPECT_FALSE(WireValue::read(arena.boolean(false)).toBool());
    EXPECT_EQ(WireValue::read(arena.i32(-7)).toInt(), -7);
    EXPECT_EQ(WireValue::read(arena.i32(-7)).kind(), WireKind::Int32);
    // 2^40 does not fit 32 bits, so a value cut to int32 on the way would differ. Both integer
    // kinds come out through toInt(), and kind() tells them apart.
    EXPECT_EQ(WireValue::read(arena.i64(int64_t{1} << 40)).toInt(), int64_t{1} << 40);
    EXPECT_EQ(WireValue::read(arena.dbl(2.5)).toDouble(), 2.5);
    EXPECT_EQ(WireValue::read(arena.text("h\xc3\xa9llo")).toText(), QString::fromUtf8("h\xc3\xa9llo"));
}

TEST_F(WireValueRead, ReadsNestedArraysAndCopiesTypedData)
{
    char* storage = arena.storage(12);
    const int32_t ints[] = {1, -2, 3};
    std::memcpy(storage, ints, sizeof ints);
    const WireValue value = WireValue::read(
        arena.array({arena.i32(0), arena.array({arena.text("a")}), arena.typed(6, storage, 3)}));
    ASSERT_EQ(value.items().size(), 3u);
    EXPECT_EQ(value.item(1).item(0).toText(), "a");
    std::memset(storage, 0, 12); // the core reuses its memory once the post returns
    // Decoded only after the storage was wiped: a value that still pointed there would give three
    // zeros here.
    EXPECT_EQ(*tavrix_type::OptInt32List::decode(value.item(2)), (QList<qint32>{1, -2, 3}));
    // Typed data prints as its element type and count, not as its elements.
    EXPECT_EQ(value.toString(), R"([0, ["a"], typed data (type 6, 3 elements)])");
}

TEST_F(WireValueRead, RefusesMalformedValuesWithTheirTexts)
{
    char* storage = arena.storage(16);
    // The limit is 2^62 - 1, so the row with 1 << 62 uses the first length that is refused.
    const std::string length = "length must be in the range [0, 4611686018427387903].";
    void* selfItems[2] = {nullptr, nullptr};
    // The array is made over selfItems first and the slots are filled afterwards, which closes the
    // loop: the result is [0, ["inner", itself]]. The loop runs through an inner array, so
    // comparing an array with its direct items would not find it.
    void* containsItself = arena.rawArray(2, selfItems);
    selfItems[0] = arena.i32(0);
    selfItems[1] = arena.array({arena.text("inner"), containsItself});
    // Wraps a null in 65 arrays, one more than the 64 levels allowed.
    void* tooDeep = arena.null();
    for (int level = 0; level < 65; ++level)
        tooDeep = arena.array({tooDeep});
    // The alignment rows shift 8-byte aligned storage: by 2 for the four-byte elements of type 6
    // and by 4 for the eight-byte elements of type 11. The array with a negative count has a null
    // item pointer, so its count must be refused before the items are followed.
    const struct {
        const char* name;
        void* value;
        std::string error;
    } rows[] = {
        {"unknown kind", arena.ofKind(9), "Can't read invalid data type 9"},
        {"negative kind", arena.ofKind(-1), "Can't read invalid data type -1"},
        {"element type 3", arena.typed(3, storage, 1), "Can't read invalid typed data type 3"},
        {"element type 12", arena.typed(12, storage, 1), "Can't read invalid typed data type 12"},
        {"negative length", arena.typed(2, storage, -1), length},
        {"length past the limit", arena.typed(2, storage, int64_t{1} << 62), length},
        {"unaligned int32", arena.typed(6, storage + 2, 2),
         "Pointer address must be aligned to a multiple of the element size (4)."},
        {"unaligned float64", arena.typed(11, storage + 4, 1),
         "Pointer address must be aligned to a multiple of the element size (8)."},
        {"array with negative count", arena.rawArray(-3, nullptr), length},
        {"unknown kind inside an array", arena.array({arena.i32(0), arena.ofKind(42)}),
         "Can't read invalid data type 42"},
        {"array that contains itself", containsItself, "an array contains itself"},
        {"arrays nested 65 deep", tooDeep, "arrays nest deeper than 64 levels"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readError(row.value), row.error);
    }
    // One-byte elements need no alignment.
    EXPECT_EQ(WireValue::read(arena.typed(2, storage + 1, 3)).typedData().count(), 3);
}

TEST_F(WireValueRead, KeepsExternalDataInPlaceUntilTheLastHolderGoes)
{
    char* storage = arena.storage(8);
    int peer = 0;
    // Held in an optional so that the test can end each holder's life by hand with reset().
    std::optional<WireValue> first = WireValue::read(arena.external(6, storage, 2, &peer, countRelease));
    EXPECT_EQ(first->typedData().data(), storage); // not copied
    // A copy shares the block and does not take a second hold on the core: the release waits for
    // the last copy and then runs once, with the block's own count and peer.
    std::optional<WireValue> second = first;
    first.reset();
    EXPECT_EQ(g_releases, 0);
    second.reset();
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(g_releasedCount, 2);
    EXPECT_EQ(g_releasedPeer, &peer);
}

TEST_F(WireValueRead, ReleasesExternalDataOnceWhenTheValueIsRefused)
{
    char* storage = arena.storage(8);
    // Wraps a value in the given number of one-item arrays.
    const auto nested = [&](void* inner, int levels) {
        for (int level = 0; level < levels; ++level)
            inner = arena.array({inner});
        return inner;
    };
    // Two rows read this same block. That works because countRelease() only counts and the arena
    // keeps the storage, so the block stays readable after its release.
    void* deepBlock = arena.external(6, storage, 1, nullptr, countRelease);
    // Past the record bound, the array holding the block is first met 63 levels deep, then at the top.
    void* tooMany = arena.null();
    // Six rounds of 15 pointers to the level before make 15^6 = 11390625 paths, far past the
    // record bound of 1048576.
    for (int level = 0; level < 6; ++level)
        tooMany = arena.arrayOf(std::vector<void*>(15, tooMany));
    // In the last row the outer array and 62 wrappers make holder the 64th nested array and its
    // inner array the 65th, past the depth bound. A release walk that marked holder as done on
    // that path and skipped it at the top would miss the block.
    void* holder = arena.array({arena.array({arena.external(6, storage, 1, nullptr, countRelease)})});
    const struct {
        const char* name;
        void* value;
    } rows[] = {
        {"bad element type", arena.external(12, storage, 1, nullptr, countRelease)},
        {"unaligned", arena.external(6, storage + 1, 1, nullptr, countRelease)},
        {"sibling after it refused",
         arena.array({arena.external(6, storage, 1, nullptr, countRelease), arena.ofKind(77)})},
        {"sibling before it refused",
         arena.array({arena.ofKind(77), arena.external(6, storage, 1, nullptr, countRelease)})},
        {"below the depth bound", nested(arena.external(6, storage, 1, nullptr, countRelease), 65)},
        {"below the depth bound, then at the top", arena.array({nested(deepBlock, 65), deepBlock})},
        {"at the top, then below the depth bound", arena.array({deepBlock, nested(deepBlock, 65)})},
        {"past the record bound, deep first", arena.array({tooMany, nested(holder, 62), holder})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, as each read has to release its block once by itself, no matter how
        // often or how deep the block occurs in the value.
        g_releases = 0;
        EXPECT_THROW(WireValue::read(row.value), WireError);
        EXPECT_EQ(g_releases, 1);
    }
}

TEST_F(WireValueRead, ReadsASharedExternalBlockAsOneAndReleasesItOnce)
{
    char* storage = arena.storage(8);
    void* block = arena.external(6, storage, 1, nullptr, countRelease);
    std::optional<WireValue> value = WireValue::read(arena.array({block, arena.array({block})}));
    ASSERT_EQ(value->items().size(), 2u);
    // The same address in both places shows that the second meeting reused the first holder. Two
    // separate holders would release the block twice.
    EXPECT_EQ(value->items()[0].typedData().data(), value->items()[1].items()[0].typedData().data());
    value.reset();
    EXPECT_EQ(g_releases, 1);
}

TEST_F(WireValueRead, RefusesAValueThatReachesTooManyRecordsAndReleasesEachBlockOnce)
{
    // Six arrays of 15 items, each pointing 15 times at the one before: 15^6 paths to the block.
    char* storage = arena.storage(8);
    void* level = arena.external(6, storage, 1, nullptr, countRelease);
    // Six levels are needed: five levels reach 1 + 15 + 225 + 3375 + 50625 + 759375 = 813616
    // records, still below the bound of 1048576, and the sixth goes past it.
    for (int depth = 0; depth < 6; ++depth)
        level = arena.arrayOf(std::vector<void*>(15, level));
    try {
        WireValue::read(level);
        ADD_FAILURE() << "read";
    } catch (const WireError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("a value holds more than 1048576 records"));
    }
    EXPECT_EQ(g_releases, 1);

    // A second block that only the release walk reaches after the bound is still released.
    g_releases = 0;
    void* late = arena.external(6, storage, 1, nullptr, countRelease);
    EXPECT_THROW(WireValue::read(arena.array({level, late})), WireError);
    // Two, because this read hands over the block inside level again, besides late.
    EXPECT_EQ(g_releases, 2);
}

TEST(ResultDecoding, ChecksTheKindOfEveryResultWord)
{
    TaggedArena arena;
    auto value = [&](void* tagged) { return WireValue::read(tagged); };
    EXPECT_EQ(tavrix_type::Text::decode(value(arena.text("x"))), "x");
    EXPECT_THROW(tavrix_type::Text::decode(value(arena.i32(1))), WireError);
    EXPECT_EQ(tavrix_type::OptText::decode(value(arena.null())), std::nullopt);
    EXPECT_EQ(tavrix_type::TextList::decode(value(arena.array({arena.text("a"), arena.text("b")}))),
              (QStringList{"a", "b"}));
    // One element of the wrong kind refuses the whole list; no shortened list comes back.
    EXPECT_THROW(tavrix_type::TextList::decode(value(arena.array({arena.text("a"), arena.i32(2)}))),
                 WireError);
    // The integer words take either width, so an int64 record decodes as Int32 and an int32 record
    // as Int64. There is no such leniency between other kinds: an int32 1 is not a Bool and an
    // int64 is not a Double.
    EXPECT_EQ(tavrix_type::Int32::decode(value(arena.i64(5))), 5);
    EXPECT_EQ(tavrix_type::Int64::decode(value(arena.i32(-5))), -5);
    EXPECT_EQ(tavrix_type::Usize::decode(value(arena.i64(7))), 7u);
    EXPECT_EQ(tavrix_type::OptInt32::decode(value(arena.null())), std::nullopt);
    EXPECT_EQ(tavrix_type::OptBool::decode(value(arena.boolean(true))), true);
    EXPECT_THROW(tavrix_type::Bool::decode(value(arena.i32(1))), WireError);
    EXPECT_EQ(tavrix_type::Double::decode(value(arena.dbl(0.5))), 0.5);
    EXPECT_THROW(tavrix_type::Double::decode(value(arena.i64(1))), WireError); // an integer is refused
    // The Opt words turn a null record into an empty optional.
    EXPECT_EQ(tavrix_type::OptInt32List::decode(value(arena.null())), std::nullopt);
    const uint8_t bytes[] = {1, 2};
    // Type 2 has one-byte elements, so the word checks the element type and not just that typed
    // data arrived.
    EXPECT_THROW(tavrix_type::OptInt32List::decode(value(arena.typed(2, bytes, 2))), WireError);
}

TEST(EventToUIDecoding, DecodesEachVariantAndRefusesOtherKinds)
{
    TaggedArena arena;
    // The first item picks the variant: 0 is an event with its text, 1 is rgba with a number, 2 is
    // texture with a number and a flag. The remaining items are that variant's fields in order.
    auto decode = [&](void* tagged) { return decodeEventToUI(WireValue::read(tagged)); };
    EXPECT_EQ(decode(arena.array({arena.i32(0), arena.text("close")})), EventToUI(EventToUI_Event{"close"}));
    EXPECT_EQ(decode(arena.array({arena.i32(1), arena.i32(2)})), EventToUI(EventToUI_Rgba{2}));
    EXPECT_EQ(decode(arena.array({arena.i32(2), arena.i32(1), arena.boolean(true)})),
              EventToUI(EventToUI_Texture{1, true}));
    try {
        decode(arena.array({arena.i32(3), arena.i32(0)}));
        FAIL() << "kind 3 decoded";
    } catch (const WireError& error) {
        EXPECT_STREQ(error.what(), "unreachable");
    }
}

TEST(EventToUIValue, ComparesHashesAndPrintsByVariantAndFields)
{
    const EventToUI event = EventToUI_Event{"{\"name\":\"peer_info\"}"};
    const EventToUI rgba = EventToUI_Rgba{3};
    const EventToUI texture = EventToUI_Texture{3, false};
    // The text field prints as it is, without quotes or escapes around the JSON it holds.
    EXPECT_EQ(event.toString(), R"(EventToUI.event(field0: {"name":"peer_info"}))");
    EXPECT_EQ(rgba.toString(), "EventToUI.rgba(field0: 3)");
    EXPECT_EQ(texture.toString(), "EventToUI.texture(field0: 3, field1: false)");
    EXPECT_EQ(EventToUI(EventToUI_Texture{0, true}).toString(), "EventToUI.texture(field0: 0, field1: true)");

    EXPECT_NE(rgba, texture); // same display, other variant
    EXPECT_NE(texture, EventToUI(EventToUI_Texture{3, true}));
    EXPECT_EQ(rgba, EventToUI(EventToUI_Rgba{3}));
    // Four values go in and two of them are equal rgba events, so the size of 3 needs equality and
    // qHash() to agree.
    const QSet<EventToUI> set{event, rgba, texture, EventToUI_Rgba{3}};
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(qHash(rgba), qHash(EventToUI(EventToUI_Rgba{3})));
    EXPECT_EQ(texture.kind(), EventToUI::Kind::Texture);
    EXPECT_EQ(texture.field0(), 3);
}

TEST(MsgFromUiText, WritesTheKeysInOrderAsUtf8)
{
    const MsgFromUi msg{"plug.in", QString::fromUtf8("\xe6\x8f\x92\xe4\xbb\xb6"), "settings", "k", "1", ""};
    EXPECT_EQ(
        msg.toString(),
        QString::fromUtf8(
            R"({"id":"plug.in","name":"插件","location":"settings","key":"k","value":"1","action":""})"));
    EXPECT_EQ(msg.toEventBytes(), msg.toString().toUtf8());
}

TEST(CoreCallErrorText, ShowsCodeMessageAndDetails)
{
    EXPECT_EQ(CoreCallError("E1", "went wrong", QString("more")).toString(), "E1, went wrong, more");
    // Missing details still take their place in the text, as null. A list prints in square
    // brackets, and what() gives the same form as toString().
    EXPECT_EQ(CoreCallError("E1", "went wrong").toString(), "E1, went wrong, null");
    EXPECT_STREQ(CoreCallError("E1", "m", QVariantList{1, "x"}).what(), "E1, m, [1, x]");
}

} // namespace
