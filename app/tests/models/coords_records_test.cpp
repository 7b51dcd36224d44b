// The records that travel between windows: key order, strict reading, reals only.
#include "models/cached_peer_data.h"
#include "models/canvas_coords.h"
#include "models/conn_type.h"
#include "models/cursor_coords.h"
#include "models/display.h"
#include "models/remote_window_coords.h"
#include "models/resolution.h"
#include "models/scroll_style.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The numbers are whole or exact binary fractions (0.75, 0.25, 12.5), so they print exactly and
// can be compared with plain equality after a round trip. relativeOffset is left at its default on
// purpose of the read-back check below.
RemoteWindowCoords sampleCoords()
{
    RemoteWindowCoords coords;
    // Built from two corners, so the width is 110 - 10 = 100 and the height 220 - 20 = 200; these
    // are the w and h expected in the text.
    coords.windowRect = QRectF(QPointF(10, 20), QPointF(110, 220));
    coords.canvas = CanvasCoords{-4.5, 3.0, 0.75, 0.25, 0.5, ScrollStyle::scrolledge, QSizeF(800, 600)};
    coords.cursor = CursorCoords{QPointF(12.5, 7.0)};
    coords.remoteRect = QRectF(0, 0, 1920, 1080);
    return coords;
}

} // namespace

TEST(CoordsRecords, RemoteWindowCoordsWriteRealsInKeyOrderAndReadBack)
{
    const RemoteWindowCoords coords = sampleCoords();
    const Json json = coords.toJson();
    // Comparing the dumped text pins the key order and the ".0" on whole values. That ending
    // matters: a 10 written without it would be read as an integer, which the reader refuses.
    EXPECT_EQ(
        json.dump(),
        R"({"canvas":{"x":-4.5,"y":3.0,"scale":0.75,"scrollX":0.25,"scrollY":0.5,"scrollStyle":"scrolledge",)"
        R"("size":{"w":800.0,"h":600.0}},"cursor":{"offset_x":12.5,"offset_y":7.0},)"
        R"("windowRect":{"l":10.0,"t":20.0,"w":100.0,"h":200.0},"remoteRect":{"l":0.0,"t":0.0,"w":1920.0,"h":1080.0}})");

    // Going through text rather than handing over the Json object makes the number types survive a
    // real parse, as they must when the record travels.
    const RemoteWindowCoords back = RemoteWindowCoords::fromJson(Json::parse(json.dump()));
    EXPECT_EQ(back.windowRect, coords.windowRect);
    EXPECT_EQ(back.canvas, coords.canvas);
    EXPECT_EQ(back.cursor, coords.cursor);
    EXPECT_EQ(back.remoteRect, coords.remoteRect);
    // The written text has no key for relativeOffset, so a record that was read holds the default.
    EXPECT_EQ(back.relativeOffset, QPointF());
}

TEST(CoordsRecords, RemoteWindowCoordsRefuseWholeNumbersAndMissingFields)
{
    // Each row breaks one thing in a fresh copy of this valid record, so a throw can only come
    // from that change.
    const Json good = sampleCoords().toJson();
    struct Row {
        const char* name;
        Json::json_pointer pointer;
        // As null is the marker for removal, a row cannot be used to test a field that is present
        // with the value null.
        Json value; // null: remove the field
    };
    // The whole-number rows differ from valid input only in JSON type: 10 is refused where 10.0 is
    // read. In the two infinite rows each field is finite, but the edge is a sum: 1.5e308 +
    // 1.5e308 = 3e308 is above the largest double, about 1.8e308, so the far edge overflows.
    const Row rows[] = {
        {"whole-window-left", Json::json_pointer("/windowRect/l"), 10},
        {"whole-canvas-scale", Json::json_pointer("/canvas/scale"), 1},
        {"whole-cursor-x", Json::json_pointer("/cursor/offset_x"), 3},
        {"whole-size-width", Json::json_pointer("/canvas/size/w"), 800},
        {"text-remote-top", Json::json_pointer("/remoteRect/t"), "0.0"},
        {"missing-cursor", Json::json_pointer("/cursor"), nullptr},
        {"missing-scroll-y", Json::json_pointer("/canvas/scrollY"), nullptr},
        {"canvas-not-object", Json::json_pointer("/canvas"), Json::array()},
        {"window-right-edge-infinite", Json::json_pointer("/windowRect"),
         Json::parse(R"({"l":1.5e308,"t":0.0,"w":1.5e308,"h":1.0})")},
        {"remote-bottom-edge-infinite", Json::json_pointer("/remoteRect"),
         Json::parse(R"({"l":0.0,"t":-1.5e308,"w":1.0,"h":-1.5e308})")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json bad = good;
        // Erasing needs the containing object and the last key: "/canvas/scrollY" gives "/canvas"
        // and "scrollY", while "/cursor" gives the root and "cursor".
        if (row.value.is_null())
            bad[row.pointer.parent_pointer()].erase(row.pointer.back());
        else
            bad[row.pointer] = row.value;
        // The exception type is part of the rule: the JSON library's own exceptions do not derive
        // from std::invalid_argument, so one that leaks out of the reader fails the row.
        EXPECT_THROW(RemoteWindowCoords::fromJson(bad), std::invalid_argument);
    }
}

TEST(CoordsRecords, ScrollStyleIsStrictButCanvasReadsUnknownAsAuto)
{
    EXPECT_EQ(scrollStyleFromString("scrollbar"), ScrollStyle::scrollbar);
    EXPECT_EQ(scrollStyleFromString("scrolledge"), ScrollStyle::scrolledge);
    // A try block is used instead of EXPECT_THROW because the message is checked too, and it must
    // quote the refused text unchanged.
    try {
        scrollStyleFromString("ScrollBar");
        FAIL() << "a mistyped style was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unknown ScrollStyle string value: 'ScrollBar'");
    }
    Json canvas = CanvasCoords{}.toJson();
    // The same kind of text that makes scrollStyleFromString throw must not cost the whole canvas
    // record; only the style falls back.
    canvas["scrollStyle"] = "other";
    EXPECT_EQ(CanvasCoords::fromJson(canvas).scrollStyle, ScrollStyle::scrollauto);
}

TEST(CoordsRecords, CachedPeerDataRoundTripsInKeyOrder)
{
    const CachedPeerData fresh;
    // The empty record fixes the key order and the empty form of each field: {} for objects and
    // the permission map, [] for the cursor list.
    EXPECT_EQ(fresh.toString(),
              R"({"updatePrivacyMode":{},"peerInfo":{},"cursorDataList":[],"lastCursorId":{},)"
              R"("permissions":{},"secure":false,"direct":false,"streamType":""})");
    const auto back = CachedPeerData::fromString(fresh.toString());
    // A fatal check, since the optional is dereferenced on the next line.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh);

    CachedPeerData full;
    full.peerInfo = Json::parse(R"({"name":"peer_info","version":"1.4.6"})");
    full.cursorDataList = {Json::parse(R"({"id":"1"})"), Json::parse(R"({"id":"2"})")};
    full.lastCursorId = Json::parse(R"({"name":"cursor_id","id":"2"})");
    full.permissions->insert_or_assign("keyboard", false);
    full.secure = true;
    full.streamType = "Relay";
    const auto fullBack = CachedPeerData::fromString(full.toString());
    ASSERT_TRUE(fullBack);
    // This holds although the two permissions pointers differ, as the next check shows, so record
    // equality compares the contents of the maps and not their addresses.
    EXPECT_EQ(*fullBack, full);
    EXPECT_NE(fullBack->permissions, full.permissions) << "a decoded record has a map of its own";
}

TEST(CoordsRecords, CachedPeerDataIsNeverPartlyRead)
{
    // The text of a default record holds every key, so removing or replacing a single one gives
    // input with exactly one fault.
    const Json good = Json::parse(CachedPeerData{}.toString().toStdString());
    struct Row {
        const char* name;
        std::string text;
    };
    // Works on a copy, so rows do not affect each other; the same goes for the lambda below.
    auto without = [&](const char* key) {
        Json copy = good;
        copy.erase(key);
        return copy.dump();
    };
    auto with = [&](const char* key, Json value) {
        Json copy = good;
        copy[key] = std::move(value);
        return copy.dump();
    };
    // The permission and cursor rows put the fault inside a container: {"id":"1"} is a good entry,
    // but the 3 after it must fail the whole record, not just be skipped.
    const Row rows[] = {
        {"not-json", "{"},
        {"not-object", "[]"},
        {"missing-updatePrivacyMode", without("updatePrivacyMode")},
        {"missing-streamType", without("streamType")},
        {"permission-as-text", with("permissions", Json::parse(R"({"keyboard":"true"})"))},
        {"cursor-entry-not-object", with("cursorDataList", Json::parse(R"([{"id":"1"}, 3])"))},
        {"secure-as-text", with("secure", "true")},
        {"peerInfo-as-list", with("peerInfo", Json::array())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bad text gives an empty optional and no exception, even when it is not JSON at all.
        EXPECT_FALSE(CachedPeerData::fromString(QString::fromStdString(row.text)));
    }
}

TEST(CoordsRecords, DisplayReadsScaleAndComparesWithoutIt)
{
    const Display scaled =
        Display::fromJson(Json::parse(R"({"width":3840,"height":2160,"scaled_width":1920})"));
    // The scale is width over scaled width: 3840 / 1920 = 2. The next line gives 1920 / 3840 =
    // 0.5, which is raised to 1.
    EXPECT_EQ(scaled.scale, 2.0);
    EXPECT_EQ(Display::fromJson(Json::parse(R"({"width":1920,"scaled_width":3840})")).scale, 1.0);
    EXPECT_EQ(Display::fromJson(Json::parse(R"({"width":1920,"scaled_width":1920.5})")).scale, 1.0);
    const Display defaults = Display::fromJson(Json::object());
    EXPECT_EQ(defaults.width, 1080);
    EXPECT_EQ(defaults.height, 720);
    EXPECT_EQ(defaults.originalWidth, -1);
    // The number 1 counts as true here, not only a JSON boolean.
    EXPECT_TRUE(Display::fromJson(Json::parse(R"({"cursor_embedded":1})")).cursorEmbedded);

    Display a;
    Display b;
    // Displays that differ only in scale are equal, so code that must notice a change of scale
    // cannot rely on this comparison.
    b.scale = 3;
    EXPECT_EQ(a, b);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Resolution{1920, 1080}.toString()), "Resolution(1920,1080)");
}

TEST(CoordsRecords, ConnTypeIndicesAreTheCoresOrder)
{
    // The numbers are spelled out one by one, so moving an enumerator to another index fails here.
    EXPECT_EQ(connTypeIndex(ConnType::defaultConn), 0);
    EXPECT_EQ(connTypeIndex(ConnType::fileTransfer), 1);
    EXPECT_EQ(connTypeIndex(ConnType::portForward), 2);
    EXPECT_EQ(connTypeIndex(ConnType::rdp), 3);
    EXPECT_EQ(connTypeIndex(ConnType::terminal), 4);
    EXPECT_EQ(connTypeIndex(ConnType::viewCamera), 5);
}
