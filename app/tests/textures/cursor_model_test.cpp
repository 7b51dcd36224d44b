// The peer's cursor of a session against the stand-in core: images and keys, peer control on a
// hand-driven clock, the mapping onto the peer and touch drags.
#include "session_fixture.h"

#include "common/decode_image.h"
#include "common/state_global.h"
#include "models/canvas_model.h"
#include "models/cursor_data.h"
#include "models/cursor_event_fields.h"
#include "models/cursor_model.h"
#include "models/input_model.h"
#include "models/predefined_cursor.h"
#include "models/shared_state.h"
#include "platform/custom_cursors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

using testing_support::await;
using testing_support::runUntil;
using namespace std::chrono_literals;

namespace {

// Four bytes per pixel, so the rows have no padding and the byte count is exactly width x height x
// 4.
QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(10, 20, 30, 255));
    return image;
}

// Builds the event as the peer sends it: the numbers are text, and the colours are a JSON list
// inside a string. A test can therefore break a single field and leave the rest valid. The hot
// spot is fixed at 1, 2.
Json cursorData(const QString& id, int width, int height, const std::string& colors)
{
    return Json{{"name", "cursor_data"}, {"id", id.toStdString()},         {"hotx", "1"},
                {"hoty", "2"},           {"width", std::to_string(width)}, {"height", std::to_string(height)},
                {"colors", colors}};
}

// Gives the list as text: a count of 3 yields [7,7,7], and 0 yields []. A count that does not fit
// the image makes an event that is well formed but wrong.
std::string colorsOf(int count, int value = 7)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(value);
    return text + "]";
}

} // namespace

TEST(CursorDataTest, KeysAndScales)
{
    // The key joins the peer id, the cursor id and the scaled width and height times 10,000,000,
    // so 32 becomes 320000000. The size is that of the resized image, in whole pixels.
    struct Row {
        const char* name;
        int width;
        int height;
        double scale;
        const char* key;
        QSize size;
    };
    // 16 x 40 at 0.5 would be 8 wide, so the scale is raised to the larger of 12/16 and 12/40,
    // which is 0.75, giving 12 x 30. 100 x 20 at 0.5 stays 50 x 10: a low height alone raises
    // nothing. 40 at 0.3125 is 12.5, kept in the key but cut to 12 pixels.
    const Row rows[] = {
        {"scale 1", 32, 32, 1, "123_5_320000000_320000000", {32, 32}},
        {"shrunk below 12 pixels", 32, 32, 0.25, "123_5_120000000_120000000", {12, 12}},
        {"the larger of 12/w and 12/h", 16, 40, 0.5, "123_5_120000000_300000000", {12, 30}},
        {"wide enough", 100, 20, 0.5, "123_5_500000000_100000000", {50, 10}},
        {"enlarged", 16, 16, 2, "123_5_320000000_320000000", {32, 32}},
        {"fractions of a pixel", 40, 40, 0.3125, "123_5_125000000_125000000", {12, 12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage pixels = solid(row.width, row.height);
        CursorData data("123", "5", pixels, CursorData::bgraOf(pixels), 4, 6);
        // Has to come first: it settles the scale and resizes the bytes that the next lines read.
        EXPECT_EQ(data.updateGetKey(row.scale), row.key);
        EXPECT_EQ(data.bgra().size(), row.size.width() * row.size.height() * 4);
        // The hot spot follows the scale really used, not the one asked for. In the 16 x 40 row
        // that is 4 x 0.75 = 3.
        EXPECT_DOUBLE_EQ(data.hotX(), 4 * data.scale());
        EXPECT_DOUBLE_EQ(data.hotY(), 6 * data.scale());
    }

    // The bytes are resized only when the key's scale part changes.
    const QImage pixels = solid(32, 32);
    CursorData data("123", "5", pixels, CursorData::bgraOf(pixels), 0, 0);
    data.updateGetKey(0.5);
    // constData does not detach the array, so an equal address later means that the very same
    // buffer is still in use.
    const char* resized = data.bgra().constData();
    // 32 x (0.5 + 1e-9) x 10,000,000 is 160000000.32, which has the same whole part as before. The
    // key is unchanged and the bytes stay.
    data.updateGetKey(0.5 + 1e-9);
    EXPECT_EQ(data.bgra().constData(), resized);
    data.updateGetKey(0.6);
    EXPECT_NE(data.bgra().size(), 16 * 16 * 4);

    const auto forbidden = preForbiddenCursor().cursorData();
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(&preForbiddenCursor(), &preForbiddenCursor());
    // Copied, because updateGetKey writes its result into the object, and the predefined cursor is
    // one instance shared by all its users.
    CursorData copy = *forbidden;
    EXPECT_EQ(copy.updateGetKey(1), "_-2_320000000_320000000");
    EXPECT_EQ(QPointF(copy.hotX(), copy.hotY()), QPointF(0, 0));
    ASSERT_TRUE(preForbiddenCursor().image());
    EXPECT_EQ(preForbiddenCursor().image()->size(), QSize(32, 32));
}

TEST(CursorEventFieldsTest, ColorsAndNumbers)
{
    struct Row {
        const char* name;
        std::string text;
        int width;
        int height;
        bool accepted;
    };
    // A list is accepted only with exactly width x height x 4 whole numbers from 0 to 255. The two
    // large sizes must be refused by arithmetic alone: 100000 x 100000 asks for 40,000,000,000
    // values, and INT_MAX squared times 4 does not fit a signed 64-bit number.
    const Row rows[] = {
        {"2 x 1", "[1,2,3,4,5,6,7,8]", 2, 1, true},
        {"spaces", "[ 1, 2 ,3,4 ]", 1, 1, true},
        {"too few", "[1,2,3]", 1, 1, false},
        {"too many", "[1,2,3,4,5]", 1, 1, false},
        {"above 255", "[1,2,3,256]", 1, 1, false},
        {"negative", "[1,2,3,-4]", 1, 1, false},
        {"fraction", "[1,2,3,4.5]", 1, 1, false},
        {"text", R"([1,2,3,"4"])", 1, 1, false},
        {"nested", "[[1,2,3,4]]", 1, 1, false},
        {"not JSON", "[1,2,3,4", 1, 1, false},
        {"trailing", "[1,2,3,4]x", 1, 1, false},
        {"bare number", "4", 1, 1, false},
        {"huge size, short text", "[1,2,3,4]", 100000, 100000, false},
        {"zero size", "[]", 0, 1, false},
        {"4 x width x height past 64 bits", "[]", INT_MAX, INT_MAX, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cursor_event_fields::colors(row.text, row.width, row.height).has_value(), row.accepted);
    }
    // The length is passed along with the bytes. The last one is written in hex because 8 is not
    // an octal digit.
    EXPECT_EQ(*cursor_event_fields::colors("[1,2,3,4,5,6,7,8]", 2, 1), QByteArray("\1\2\3\4\5\6\7\x08", 8));
    // 8192 x 8192 x 4 is 268,435,456 bytes and just allowed; one more column adds 32,768 bytes and
    // gives no value at all.
    EXPECT_EQ(rgbaByteCount(8192, 8192), kMaxRgbaBytes);
    EXPECT_EQ(rgbaByteCount(8193, 8192), std::nullopt) << "past the limit";
    EXPECT_EQ(rgbaByteCount(INT_MAX, INT_MAX), std::nullopt);

    EXPECT_EQ(cursor_event_fields::decimalReal("-12.5"), -12.5);
    EXPECT_EQ(cursor_event_fields::decimalReal("3"), 3.0);
    // The whole text must be a finite decimal number: spaces around it, hex, a decimal comma and
    // the names of special values are refused, and 1e999 is more than a double can hold.
    for (const char* bad : {"", " 1", "1 ", "0x10", "1,5", "inf", "nan", "1e999", "abc"})
        EXPECT_FALSE(cursor_event_fields::decimalReal(bad)) << bad;
    EXPECT_EQ(cursor_event_fields::decimalInt("32"), 32);
    // 3.0 is refused although its value is whole, and the last one has only digits but is past the
    // range of int.
    for (const char* bad : {"3.0", "3x", "", "99999999999"})
        EXPECT_FALSE(cursor_event_fields::decimalInt(bad)) << bad;
}

// Adds a started session, a clock set by hand and the mouse messages of one session to the session
// fixture. A test that needs the clock passes clockedEnvironment to startSession; the others run
// on the ordinary one.
class CursorModelTest : public SessionFixture {
protected:
    // Returns after the peer's info has come and the start-up events have been handled, so that
    // these cannot overwrite the display, canvas or cursor state a test sets next.
    std::shared_ptr<FFI> startSession(SessionEnvironment env)
    {
        auto session = FFI::create(env);
        session->start("peer1");
        EXPECT_TRUE(waitForPeerInfo(*session));
        settle();
        return session;
    }

    SessionEnvironment clockedEnvironment()
    {
        SessionEnvironment env = environment();
        // Reads the field at every call, so assigning to now moves the running session's clock at
        // once. It holds a pointer to the fixture, which therefore has to outlive the session.
        env.steadyNow = [this] { return CursorModel::Clock::time_point(now); };
        return env;
    }

    // Filters by session id and keeps the order of the calls, so a test can compare the full list
    // or just look at the last entry.
    std::vector<std::string> mouseMessages(const FFI& session)
    {
        std::vector<std::string> messages;
        for (const Json& args : callsOf("session_send_mouse")) {
            if (args.at("sessionId") == sessionText(session))
                messages.push_back(args.at("msg").get<std::string>());
        }
        return messages;
    }

    // Far from zero, so a time point left at its default lies 1000 hours back and cannot pass for
    // a recent event.
    std::chrono::steady_clock::duration now = 1000h;
};

TEST_F(CursorModelTest, ACursorIsStoredAsBgraAndRegisteredOncePerKeyInItsOwnWindow)
{
    startCore();
    auto session = startSession(environment());
    CursorModel& cursor = session->cursorModel();
    int notices = 0;
    cursor.addObserver([&] { ++notices; });
    // The id comes first: data that arrives for the current id is shown at once, which is the
    // single notice counted below.
    cursor.setCurrentCursorId("9");
    await(cursor.updateCursorData(cursorData("9", 2, 1, "[10,20,30,255,40,50,60,128]")));
    ASSERT_TRUE(cursor.currentData());
    // Red and blue change places and alpha stays: 10, 20, 30, 255 is stored as 1e 14 0a ff. The
    // second pixel, with alpha 128, shows that the colours are not multiplied by it.
    EXPECT_EQ(cursor.currentData()->bgra(), QByteArray("\x1e\x14\x0a\xff\x3c\x32\x28\x80", 8));
    ASSERT_TRUE(cursor.image());
    EXPECT_EQ(cursor.image()->pixelColor(1, 0), QColor(40, 50, 60, 128));
    EXPECT_EQ(QPointF(cursor.hotx(), cursor.hoty()), QPointF(1, 2));
    EXPECT_EQ(notices, 1);

    // Two windows, one key each: clearing one window's session leaves the other's cursor.
    CustomCursors& mine = registry.put(std::make_shared<CustomCursors>());
    // Not put into the registry, so it stands for another window's store, which clearing this
    // session must not reach.
    CustomCursors other;
    const auto first = buildCursorOfCache(mine, cursor, cursor.currentData().get(), 1);
    const auto second = buildCursorOfCache(mine, cursor, cursor.currentData().get(), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pixmap().toImage().pixelColor(0, 0), QColor(10, 20, 30, 255));
    EXPECT_EQ(mine.count(), 1);
    // Another scale means another key and a second registration, while the two builds at scale 1
    // shared one.
    ASSERT_TRUE(buildCursorOfCache(mine, cursor, cursor.currentData().get(), 8));
    EXPECT_EQ(mine.count(), 2);
    // The build at 8 left the data enlarged. Asking for scale 1 again brings the key and the bytes
    // back to the 2 x 1 size passed along with them.
    const QString key = cursor.currentData()->updateGetKey(1);
    ASSERT_TRUE(other.registerCursor(key, cursor.currentData()->bgra(), 2, 1, 0, 0));
    cursor.clear();
    EXPECT_EQ(mine.count(), 0);
    EXPECT_TRUE(other.contains(key));
    EXPECT_EQ(cursor.registeredKeys().size(), 2) << "the keys stay recorded";
    EXPECT_FALSE(cursor.currentData());
    EXPECT_EQ(cursor.x(), CursorModel::kFarAway);
    await(session->close());
}

TEST_F(CursorModelTest, BadCursorEventsAreLoggedAndChangeNothing)
{
    startCore();
    auto session = startSession(environment());
    CursorModel& cursor = session->cursorModel();
    cursor.setCurrentCursorId("1");
    // A good cursor is in place before the observer is added, so the counter sees only what the
    // bad events cause, and the checks can tell that this image stayed.
    await(cursor.updateCursorData(cursorData("1", 1, 1, "[1,2,3,4]")));
    int notices = 0;
    cursor.addObserver([&] { ++notices; });

    LogCapture log;
    struct Row {
        const char* name;
        Json event;
    };
    // Each of these starts as a valid 1 x 1 event and has one field broken, so a refusal can only
    // be due to that field.
    Json badHot = cursorData("2", 1, 1, "[1,2,3,4]");
    badHot["hotx"] = "one";
    Json badWidth = cursorData("2", 1, 1, "[1,2,3,4]");
    badWidth["width"] = "1px";
    Json farHot = cursorData("2", 1, 1, "[1,2,3,4]");
    // A valid decimal number, but past 2147483647; the y value below is one less than the smallest
    // int.
    farHot["hotx"] = "3e9";
    Json farHotY = cursorData("2", 1, 1, "[1,2,3,4]");
    farHotY["hoty"] = "-2147483649";
    const Row rows[] = {
        {"width not decimal", badWidth},
        {"hot spot not decimal", badHot},
        {"size 0", cursorData("2", 0, 1, "[]")},
        {"negative size", cursorData("2", -1, 1, "[1,2,3,4]")},
        {"colors not JSON", cursorData("2", 1, 1, "[1,2,")},
        {"wrong count", cursorData("2", 1, 1, colorsOf(8))},
        {"out of range", cursorData("2", 1, 1, "[1,2,3,400]")},
        {"hot spot past int", farHot},
        {"hot spot below int", farHotY},
        {"4 x width x height past 64 bits", cursorData("2", INT_MAX, INT_MAX, "[]")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Makes the bad event the one for the current cursor, where a partly accepted one would
        // replace the image shown.
        cursor.setCurrentCursorId("2");
        await(cursor.updateCursorData(row.event));
        EXPECT_FALSE(cursor.dataById().contains("2"));
    }
    EXPECT_EQ(notices, 0);
    // Exactly one line for each row: nothing is dropped silently, and nothing is reported twice.
    EXPECT_EQ(log.lines().filter("dropped").size(), int(std::size(rows)));

    // An unknown cursor id keeps the cursor shown.
    cursor.setCurrentCursorId("77");
    cursor.updateCursorId();
    EXPECT_TRUE(log.contains("WARNING: updateCursorId 77, cache is null. without notifyListeners()"));
    // Still the 1 x 1 image of cursor 1, although the current id is now 77.
    EXPECT_EQ(cursor.image()->size(), QSize(1, 1));
    EXPECT_EQ(notices, 0);

    // Read in range, a hot spot can leave int once scaled: that image is not registered.
    const QImage pixel = solid(1, 1);
    // 2e9 fits an int, but scaled by 2 or more it is past 2147483647, so the range has to be
    // checked again after scaling.
    CursorData far("peer1", "3", pixel, CursorData::bgraOf(pixel), 2e9, 0);
    CustomCursors platform;
    EXPECT_FALSE(buildCursorOfCache(platform, cursor, &far, 2));
    EXPECT_EQ(platform.count(), 0);

    const QPointF before = cursor.offset();
    // One bad coordinate drops the whole event; the valid y is not applied by itself.
    await(cursor.updateCursorPosition(Json{{"name", "cursor_position"}, {"x", "0x10"}, {"y", "5"}}, "peer1"));
    EXPECT_EQ(cursor.offset(), before);
    await(session->close());
}

TEST_F(CursorModelTest, PeerMovesCountAfterTwoSecondsAndHoldTheMouseForOneSecond)
{
    startCore();
    auto session = startSession(clockedEnvironment());
    // The shared states must be there before the first position arrives, as the flag read further
    // down lives in this registry.
    initSharedStates(registry, "peer1");
    CursorModel& cursor = session->cursorModel();
    auto position = [&](const char* x) {
        await(
            cursor.updateCursorPosition(Json{{"name", "cursor_position"}, {"x", x}, {"y", "7.5"}}, "peer1"));
    };
    // The rows are one run on the clock and not separate cases: the first position starts the two
    // seconds, and the later rows depend on it.
    struct Row {
        const char* name;
        std::chrono::milliseconds at; // since the first position
        bool localHasMouse;
        bool protectedNow;
    };
    const Row rows[] = {
        {"first position", 0ms, true, false},
        {"within the grace", 1999ms, true, false},
        {"two whole seconds", 2000ms, false, true},
    };
    const auto start = now;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        now = start + row.at;
        position("10");
        EXPECT_EQ(cursor.localHasMouse(), row.localHasMouse);
        EXPECT_EQ(cursor.isPeerControlProtected(), row.protectedNow);
    }
    EXPECT_EQ(cursor.offset(), QPointF(10, 7.5));
    EXPECT_TRUE(RemoteCursorMovedState::find(registry, "peer1").value());
    // The last counted move came at 2000 ms, so this is 999 ms after it and one millisecond later
    // is 1000. The protection covers the time before the full second but not the second itself.
    now = start + 2999ms;
    EXPECT_TRUE(cursor.isPeerControlProtected());
    now = start + 3000ms;
    EXPECT_FALSE(cursor.isPeerControlProtected()) << "1000 whole milliseconds passed";
    cursor.clear();
    position("1");
    EXPECT_TRUE(cursor.localHasMouse()) << "clear gives the mouse back; the grace starts again";
    // After clear, the position sent at 3000 ms was a first one again. This is 500 ms later,
    // inside the new grace, so the move does not take the mouse.
    now = start + 3500ms;
    position("2");
    EXPECT_FALSE(cursor.isPeerControlProtected());
    await(session->close());
}

TEST_F(CursorModelTest, ViewPointsMapOntoThePeerAndMovesAreSentTruncated)
{
    startCore();
    auto session = startSession(environment());
    CursorModel& cursor = session->cursorModel();
    CanvasModel& canvas = session->canvasModel();
    session->ffiModel().rect = QRectF(1920, 0, 1920, 1080);
    // The tab bar's height is added on top, so 1000 x 800 is left for the remote image.
    window.size = QSizeF(1000, 800 + StateGlobal::kTabBarHeight);

    cursor.updateDisplayOrigin(100, 200);
    // The cursor lands one pixel inside the origin, while the message sent is the origin itself:
    // 100, 200 is the first entry of the list at the end.
    EXPECT_EQ(cursor.offset(), QPointF(101, 201));
    // With false only the origin changes: the offset stays where it was, and no message goes out.
    cursor.updateDisplayOrigin(1920, 0, false);
    EXPECT_EQ(cursor.offset(), QPointF(101, 201));
    canvas.update(0, 0, 0.5); // after the origin's offset reset
    // A view point is divided by the scale and moved by the display's corner: 100 / 0.5 + 1920 =
    // 2120 and 50 / 0.5 + 0 = 100.
    EXPECT_EQ(cursor.getRemotePosInRect(QPointF(100, 50)), QPointF(2120, 100));
    // The view's 1000 x 800 at scale 0.5 covers 2000 x 1600 of the peer. The result is not cut to
    // the display, which is only 1920 x 1080.
    EXPECT_EQ(cursor.getVisibleRect(), QRectF(1920, 0, 2000, 1600));
    EXPECT_FALSE(cursor.isInRemoteRect(QPointF(-1, 50)));
    EXPECT_TRUE(await(cursor.move(100.9, 50.9)));
    // The offset keeps the fraction, 100.9 / 0.5 + 1920 = 2121.8, while the message carries 2121,
    // cut and not rounded.
    EXPECT_EQ(cursor.offset(), QPointF(2121.8, 101.8));
    canvas.update(10, 20, 0.5);
    cursor.moveLocal();
    // The canvas shifted by 10, 20 counts against the offset: 1920 - 10 / 0.5 = 1900 and 0 - 20 /
    // 0.5 = -40. The value may lie outside the display, and nothing is sent for it.
    EXPECT_EQ(cursor.offset(), QPointF(1900, -40));

    // No move leaves a session without the keyboard permission, nor a camera view.
    session->ffiModel().setPermissions({{"keyboard", false}});
    await(session->inputModel().moveMouse(5, 5));
    settle();
    // The full list is compared, so it also proves that moveLocal and the move without the
    // permission sent nothing.
    EXPECT_EQ(mouseMessages(*session),
              (std::vector<std::string>{R"({"x":"100","y":"200"})", R"({"x":"2121","y":"101"})"}));
    await(session->close());
}

TEST_F(CursorModelTest, TouchDragsClampIntoTheDisplayOrReachTheWindowUnderTheFinger)
{
    startCore();
    SessionEnvironment env = environment();
    env.windowId = MultiWindowFacility::kMainWindowId; // this window's frame is the facility's first
    auto session = startSession(env);
    CursorModel& cursor = session->cursorModel();
    CanvasModel& canvas = session->canvasModel();
    session->ffiModel().rect = QRectF(0, 0, 1920, 1080);
    // At scale 1 this window holds the whole display, so the clamping below comes from the
    // display's edges and not from the window's.
    window.size = QSizeF(4000, 4000);
    canvas.update(0, 0, 1);
    cursor.updateDisplayOrigin(0, 0, false);

    struct Row {
        const char* name;
        QPointF from;
        QPointF delta;
        // Empty when the drag must change nothing: the offset stays at from, and no message is
        // sent.
        std::optional<QPointF> to;
    };
    // A drag that leaves on one axis is clamped there: 10 - 50 becomes 0, and 1900 + 50 becomes
    // 1920, the edge itself. Leaving on both axes at once, as -40, -990 does, is no move at all.
    const Row rows[] = {
        {"inside", {10, 500}, {100, 20}, QPointF(110, 520)},
        {"left of the display: clamped", {10, 500}, {-50, 0}, QPointF(0, 500)},
        {"out on both axes: no move", {10, 10}, {-50, -1000}, std::nullopt},
        {"below and right: clamped", {1900, 1000}, {50, 0}, QPointF(1920, 1000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A drag can shift the canvas as well as the cursor, so every row starts again from the
        // same origin and canvas.
        cursor.updateDisplayOrigin(0, 0, false);
        canvas.update(0, 0, 1);
        await(cursor.move(row.from.x(), row.from.y()));
        // Counted after the move to the start point, which sends a message of its own.
        const size_t sent = mouseMessages(*session).size();
        await(cursor.updatePan(row.delta, QPointF(10, 10), true));
        EXPECT_EQ(cursor.offset(), row.to.value_or(row.from));
        EXPECT_EQ(mouseMessages(*session).size(), sent + (row.to ? 1 : 0));
    }

    // Another remote window of the peer, right of this one, shows display 1 at scale 0.5.
    facility.setFrame(MultiWindowFacility::kMainWindowId, QRectF(0, 0, 1000, 600));
    RemoteWindowCoords right;
    right.windowRect = QRectF(1000, 0, 800, 600);
    right.canvas.scale = 0.5;
    right.cursor.offset = QPointF(1920, 0);
    right.remoteRect = QRectF(1920, 0, 1920, 1080);
    // Encoded twice: the answer is a JSON list of strings, and each string is again a JSON
    // document with one window's coordinates.
    QString answer = QString::fromStdString(Json::array({right.toJson().dump()}).dump());
    // The handler keeps a reference to the answer, so assigning a new text further down changes
    // what the next request gets.
    facility.setMethodHandler(MultiWindowFacility::kMainWindowId,
                              [&](QString method, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                  EXPECT_EQ(method, "remote_window_coords");
                                  co_return WindowCallValue(answer);
                              });
    cursor.trySetRemoteWindowCoords();
    // The request runs on its own after the call returns. A drag before the answer is there would
    // still be treated as one inside this window.
    ASSERT_TRUE(runUntil([&] { return cursor.windowFrame().has_value(); }));
    ASSERT_EQ(cursor.otherWindowCoords().size(), 1);
    EXPECT_EQ(cursor.otherWindowCoords().front().relativeOffset, QPointF(1000, 0));
    const QPointF here = cursor.offset();
    // The finger is at x 1100, past this window's width of 1000 and so 100, 50 into the right one.
    // By that window's scale and display this is 100 / 0.5 + 1920 = 2120 and 50 / 0.5 = 100.
    await(cursor.updatePan(QPointF(1, 1), QPointF(1100, 50), true));
    EXPECT_EQ(mouseMessages(*session).back(), R"({"x":"2120","y":"100"})");
    EXPECT_EQ(cursor.offset(), here) << "the cursor of this window stays";

    // Below this window but within its width: outside, and no other window there either.
    await(cursor.updatePan(QPointF(-5, 0), QPointF(500, 700), true));
    // Handled as an ordinary drag: the last row left the cursor at 1920, 1000, and only the delta
    // of -5 counts, not the finger's place.
    EXPECT_EQ(cursor.offset(), here - QPointF(5, 0));

    // Coordinates with whole numbers are refused and leave the drag within this window.
    cursor.clearRemoteWindowCoords();
    answer = R"(["{\"canvas\":{},\"cursor\":{\"offset_x\":1,\"offset_y\":2}}"])";
    LogCapture log;
    cursor.trySetRemoteWindowCoords();
    // The log line is the only sign that the refused answer has been handled, so it is what to
    // wait for; checking the frame sooner would prove nothing.
    ASSERT_TRUE(runUntil([&] { return log.contains("remote window coords dropped: "); }));
    EXPECT_FALSE(cursor.windowFrame());
    await(session->close());
}
