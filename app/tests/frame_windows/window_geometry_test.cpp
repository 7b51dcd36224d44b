/*
 * Tests how window frames are saved to and restored from the core's options, down to the JSON text
 * of a record. A fake core keeps the options in memory, a manual clock drives the debounce and the
 * delayed steps, and the screen list is a plain member that tests can change. Saves wait on the
 * clock unless flushed, and writes may finish in the event loop, so tests advance the clock and
 * then drain events. A restore sets the frame at once and leaves full screen and a sub-window's
 * maximising for 300 ms later.
 */
#include "async_test_helper.h"
#include "fake_core.h"
#include "manual_clock.h"
#include "qt_printers.h"

#include "common/state_global.h"
#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"
#include "utils/window_geometry.h"

#include <QScreen>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

using namespace std::chrono_literals;

TEST(LastWindowPosition, WritesRealsAndRefusesWholeNumbers)
{
    const LastWindowPosition record{1280.0, 720.0, 100.0, 50.0, false, false};
    // Whole values keep their ".0", because the reader refuses numbers written without it.
    EXPECT_EQ(
        record.toJson(),
        R"({"width":1280.0,"height":720.0,"offsetWidth":100.0,"offsetHeight":50.0,"isMaximized":false,"isFullscreen":false})");
    EXPECT_EQ(LastWindowPosition::loadFromString(record.toJson()), record);
    // Unset fields are written as null and not left out.
    EXPECT_EQ(
        LastWindowPosition{}.toJson(),
        R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":null,"isFullscreen":null})");

    // One bad field spoils the whole record: in the first row just the width is a whole number,
    // yet nothing of the record is used. Text in place of a number or a flag, an array and broken
    // JSON are refused as well.
    const char* unreadable[] = {
        R"({"width":1280,"height":720.0,"offsetWidth":1.0,"offsetHeight":1.0,"isMaximized":false,"isFullscreen":false})",
        R"({"width":"1280.0"})",
        R"({"isMaximized":"false"})",
        "[1.0]",
        "not json",
    };
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LastWindowPosition::loadFromString(text), std::nullopt);
    }
    EXPECT_EQ(LastWindowPosition::loadFromString(""), std::nullopt);
}

class WindowGeometryTest : public testing::Test {
protected:
    // Members are built in the order they are declared, not in the order of this list.
    // makeGeometry uses the facility, state, core, clock and main window, so `geometry` has to
    // stay the last member.
    WindowGeometryTest()
        : state(&core), main(facility.frame(MultiWindowFacility::kMainWindowId)),
          geometry(makeGeometry(std::nullopt))
    {
        // Tests that expect a restore to change nothing compare with this size and position.
        main.setSize({1000, 600});
        main.setPosition({100, 50});
    }

    // Without an id the geometry belongs to the main window; with one it acts as the geometry
    // inside that sub-window, which decides how full screen is set.
    std::unique_ptr<WindowGeometry> makeGeometry(std::optional<int> currentWindowId)
    {
        // The screens are read through a function at the time of use, so a test may change the
        // list after the geometry is built.
        return std::make_unique<WindowGeometry>(WindowGeometry::Collaborators{
            facility, state, core, clock, &main, currentWindowId, [this] { return screens; }, &facility});
    }

    QString stored(const QString& key) const { return coreState->localFlutterOptions.value(key); }
    void store(const QString& key, const LastWindowPosition& record)
    {
        // Inserting replaces an earlier record under the same key, so a test can store twice.
        coreState->localFlutterOptions.insert(key, record.toJson());
    }

    // Shared with the fake core, so tests can plant options and read what was written.
    std::shared_ptr<FakeCoreState> coreState = std::make_shared<FakeCoreState>();
    FakeCore core{coreState};
    MultiWindowFacility facility;
    StateGlobal state;
    ManualClock clock;
    NativeWindowManager main;
    // The second rectangle is the usable area, 40 less in height than the screen itself.
    QList<ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0}};
    std::unique_ptr<WindowGeometry> geometry;
};

TEST_F(WindowGeometryTest, DebouncesEqualSavesAndFlushesAPendingOne)
{
    await(geometry->saveWindowPosition(WindowType::Main));
    // Equal to the save before it; the two together must give one write.
    await(geometry->saveWindowPosition(WindowType::Main));
    EXPECT_TRUE(coreState->localFlutterWrites.isEmpty());
    // The debounce time is one second: nothing is written at 999 ms, and the write comes with the
    // next millisecond.
    clock.advance(999ms);
    EXPECT_TRUE(coreState->localFlutterWrites.isEmpty());
    clock.advance(1ms);
    // The timer starts the write, which may finish in the event loop.
    drainEvents();
    ASSERT_EQ(coreState->localFlutterWrites.size(), 1);
    EXPECT_EQ(coreState->localFlutterWrites[0].first, "wm_Main");
    EXPECT_EQ(LastWindowPosition::loadFromString(stored("wm_Main")),
              (LastWindowPosition{1000.0, 600.0, 100.0, 50.0, false, false}));

    // Unchanged and nothing pending: even a flush writes nothing.
    await(geometry->saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_EQ(coreState->localFlutterWrites.size(), 1);

    // Unchanged but pending: the flush writes at once and the timer is dropped.
    main.setPosition({120, 60});
    await(geometry->saveWindowPosition(WindowType::Main));
    // Back at the frame that is already stored. A comparison with the stored record alone would
    // skip the write, but the pending save makes the flush go through.
    main.setPosition({100, 50});
    await(geometry->saveWindowPosition(WindowType::Main));
    await(geometry->saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_EQ(coreState->localFlutterWrites.size(), 2);
    // A timer left behind would write the same record again later.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(WindowGeometryTest, MaximisedMainWindowKeepsTheNormalFrame)
{
    // The record's normal frame differs from the window's own 1000 x 600, so the check shows which
    // one was kept. Saving while maximised changes the flag alone, and the window can later return
    // to 900 x 500.
    store("wm_Main", {900.0, 500.0, 10.0, 20.0, false, false});
    main.maximize();
    await(geometry->saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_EQ(LastWindowPosition::loadFromString(stored("wm_Main")),
              (LastWindowPosition{900.0, 500.0, 10.0, 20.0, true, false}));
}

TEST_F(WindowGeometryTest, PositionsBeyondTheLimitAreNotSaved)
{
    // One coordinate out of range is enough, and a flush does not get round the limit.
    main.setPosition({-20000, 10});
    await(geometry->saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_TRUE(coreState->localFlutterWrites.isEmpty());
}

TEST_F(WindowGeometryTest, SubWindowFullscreenFlagIsThatWindowsOwn)
{
    const int id = facility.createWindow("{}");
    facility.setFrame(id, QRectF(10, 20, 800, 600));
    state.setFullscreen(true); // the main window's own state must not leak into the sub-window's record
    await(geometry->saveWindowPosition(WindowType::FileTransfer, id, true));
    EXPECT_EQ(LastWindowPosition::loadFromString(stored("wm_FileTransfer")),
              (LastWindowPosition{800.0, 600.0, 10.0, 20.0, false, false}));
}

TEST_F(WindowGeometryTest, RemoteWindowSavesARecordForEachOfItsPeers)
{
    const int id = facility.createWindow("{}");
    // The geometry learns the window's peers by asking it for get_remote_list, whose answer is one
    // text separated by commas.
    facility.setMethodHandler(id, [](QString method, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
        if (method == QLatin1String("get_remote_list"))
            co_return QStringLiteral("p1,p2");
        co_return WindowCallValue{};
    });
    const QString key = QStringLiteral("wm_RemoteDesktop");
    // Peer records are stored under the pair of peer and frame key, so two peers of one window do
    // not share a record.
    const auto peerRecord = [&](const char* peer) {
        return LastWindowPosition::loadFromString(coreState->peerFlutterOptions.value({peer, key}));
    };
    facility.setFrame(id, QRectF(10, 20, 800, 600));
    await(geometry->saveWindowPosition(WindowType::RemoteDesktop, id, true));
    const LastWindowPosition normal{800.0, 600.0, 10.0, 20.0, false, false};
    EXPECT_EQ(peerRecord("p1"), normal);
    EXPECT_EQ(peerRecord("p2"), normal);

    // Maximised: each peer keeps its own normal frame, filled in from the new record where it has none.
    coreState->peerFlutterOptions.insert({"p1", key},
                                         LastWindowPosition{640.0, 480.0, 5.0, 6.0, false, false}.toJson());
    // This record lacks its width and x. They come from the window's frame, 800 and 10, while the
    // height 480 and y 6 stay the peer's own.
    coreState->peerFlutterOptions.insert(
        {"p2", key}, LastWindowPosition{std::nullopt, 480.0, std::nullopt, 6.0, false, false}.toJson());
    facility.maximize(id);
    await(geometry->saveWindowPosition(WindowType::RemoteDesktop, id, true));
    EXPECT_EQ(peerRecord("p1"), (LastWindowPosition{640.0, 480.0, 5.0, 6.0, true, false}));
    EXPECT_EQ(peerRecord("p2"), (LastWindowPosition{800.0, 480.0, 10.0, 6.0, true, false}));
}

TEST_F(WindowGeometryTest, SavesOfDifferentWindowsDoNotReplaceEachOther)
{
    const int first = facility.createWindow("{}");
    const int second = facility.createWindow("{}");
    facility.setFrame(first, QRectF(10, 20, 800, 600));
    // The same frame as the first window on purpose: a record equal to another window's must not
    // count as unchanged.
    facility.setFrame(second, QRectF(10, 20, 800, 600));
    await(geometry->saveWindowPosition(WindowType::Main));
    await(geometry->saveWindowPosition(WindowType::FileTransfer, first, true));
    await(geometry->saveWindowPosition(WindowType::PortForward, second, true));
    // The two flushes for other windows must not drop the main window's waiting save.
    EXPECT_TRUE(geometry->hasPendingSave(WindowType::Main));
    clock.advance(1s);
    drainEvents();
    QStringList keys;
    for (const auto& write : coreState->localFlutterWrites)
        keys.append(write.first);
    // Not sorted, because the order matters here: the flushed saves come first and the main
    // window's follows when its second is over.
    EXPECT_EQ(keys, (QStringList{"wm_FileTransfer", "wm_PortForward", "wm_Main"}));
}

TEST_F(WindowGeometryTest, SubWindowKindWithoutIdIsRefused)
{
    // A sub-window's frame can be read by its id alone, so the call throws instead of falling back
    // to the main window.
    EXPECT_THROW(await(geometry->saveWindowPosition(WindowType::RemoteDesktop)), std::invalid_argument);
}

// The build's mark goes between "wm_" and the window kind, so builds of different kinds do not
// read each other's records.
TEST_F(WindowGeometryTest, FrameKeysFollowTheBuild)
{
    EXPECT_EQ(geometry->frameKey(WindowType::RemoteDesktop), "wm_RemoteDesktop");
    coreState->incomingOnly = true;
    EXPECT_EQ(geometry->frameKey(WindowType::Main), "wm_incoming_Main");
    coreState->incomingOnly = false;
    coreState->outgoingOnly = true;
    EXPECT_EQ(geometry->frameKey(WindowType::FileTransfer), "wm_outgoing_FileTransfer");
}

// One case of the restore table: the stored record, whether the screen list is empty, and the size
// and position expected afterwards.
struct RestoreRow {
    const char* name;
    LastWindowPosition record;
    bool noScreenList;
    QSizeF size;
    std::optional<QPointF> position; // none: centred
};

// The test library finds this by its name and prints the row's name in failures instead of its raw
// bytes.
void PrintTo(const RestoreRow& row, std::ostream* os)
{
    *os << row.name;
}

class MainRestoreTable : public WindowGeometryTest, public testing::WithParamInterface<RestoreRow> {};

TEST_P(MainRestoreTable, ClampsAndChecksTheScreens)
{
    const RestoreRow& row = GetParam();
    // Works although the geometry already exists, since it fetches the list anew for each restore.
    if (row.noScreenList)
        screens.clear();
    store("wm_Main", row.record);
    await(geometry->restoreWindowPosition(WindowType::Main));
    EXPECT_EQ(main.size(), row.size);
    if (row.position) {
        EXPECT_EQ(main.position(), *row.position);
    } else {
        // The centre is taken from the real screen the window is on, not from the list above. The
        // tolerance of 2 leaves room for rounding to whole pixels.
        const QPointF screenCentre = QRectF(main.frame()->screen()->availableGeometry()).center();
        EXPECT_LE((main.bounds().center() - screenCentre).manhattanLength(), 2.0);
    }
}

// Sizes are checked one by one: 10000 x 400 becomes 1280 x 400, while 0.5 x 7000 loses both values
// and becomes 1280 x 720. On the 1920 wide screen, x = 1910 leaves 10 pixels in view and is kept;
// 1915 leaves 5 and the window is centred. Without a screen list fixed limits apply instead: x =
// 3829 is kept and 3835 is not, and a y of -1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, MainRestoreTable,
    testing::Values(
        RestoreRow{"plain", {700.0, 400.0, 30.0, 40.0, false, false}, false, {700, 400}, QPointF(30, 40)},
        RestoreRow{
            "too_wide", {10000.0, 400.0, 30.0, 40.0, false, false}, false, {1280, 400}, QPointF(30, 40)},
        RestoreRow{
            "too_narrow", {0.5, 7000.0, 30.0, 40.0, false, false}, false, {1280, 720}, QPointF(30, 40)},
        RestoreRow{"missing_size",
                   {std::nullopt, std::nullopt, 30.0, 40.0, false, false},
                   false,
                   {1280, 720},
                   QPointF(30, 40)},
        RestoreRow{"barely_on_screen",
                   {700.0, 400.0, 1910.0, 30.0, false, false},
                   false,
                   {700, 400},
                   QPointF(1910, 30)},
        RestoreRow{
            "off_every_screen", {700.0, 400.0, 1915.0, 30.0, false, false}, false, {700, 400}, std::nullopt},
        RestoreRow{"no_screens_right_limit",
                   {700.0, 400.0, 3835.0, 30.0, false, false},
                   true,
                   {700, 400},
                   std::nullopt},
        RestoreRow{"no_screens_inside",
                   {700.0, 400.0, 3829.0, 30.0, false, false},
                   true,
                   {700, 400},
                   QPointF(3829, 30)},
        RestoreRow{"no_screens_negative_y",
                   {700.0, 400.0, 30.0, -1.0, false, false},
                   true,
                   {700, 400},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowGeometryTest, WholeNumberRecordCentresTheMainWindow)
{
    coreState->localFlutterOptions.insert(
        "wm_Main",
        R"({"width":700,"height":400,"offsetWidth":3.0,"offsetHeight":4.0,"isMaximized":false,"isFullscreen":false})");
    await(geometry->restoreWindowPosition(WindowType::Main));
    // The whole numbers make the record unreadable, so the size stays as it was. The offsets are
    // proper reals but are not used either.
    EXPECT_EQ(main.size(), QSizeF(1000, 600));
    EXPECT_NE(main.position(), QPointF(3, 4));
}

TEST_F(WindowGeometryTest, MaximisedRecordPositionsThenMaximises)
{
    store("wm_Main", {700.0, 400.0, 30.0, 40.0, true, false});
    await(geometry->restoreWindowPosition(WindowType::Main));
    EXPECT_TRUE(main.isMaximized());

    // An outgoing-only build reads a key of its own and does not follow the maximised flag of the
    // main window.
    coreState->outgoingOnly = true;
    store("wm_outgoing_Main", {700.0, 400.0, 30.0, 40.0, true, false});
    // Leaves the maximised state of the first half, which would otherwise fail the check below.
    main.restore();
    await(geometry->restoreWindowPosition(WindowType::Main));
    EXPECT_FALSE(main.isMaximized());
}

TEST_F(WindowGeometryTest, IncomingOnlyBuildNeverSizesTheMainWindow)
{
    coreState->incomingOnly = true;
    store("wm_incoming_Main", {700.0, 400.0, 30.0, 40.0, false, false});
    await(geometry->restoreWindowPosition(WindowType::Main));
    // The stored 700 x 400 is ignored, but the position is still applied.
    EXPECT_EQ(main.size(), QSizeF(1000, 600));
    EXPECT_EQ(main.position(), QPointF(30, 40));
}

TEST_F(WindowGeometryTest, DisablingEnvironmentValueStopsEveryRestore)
{
    // With the value set, neither size nor position is applied, although the record is good.
    coreState->restoreDisabled = "1";
    store("wm_Main", {700.0, 400.0, 30.0, 40.0, false, false});
    await(geometry->restoreWindowPosition(WindowType::Main));
    EXPECT_EQ(main.size(), QSizeF(1000, 600));
    EXPECT_EQ(main.position(), QPointF(100, 50));
}

TEST_F(WindowGeometryTest, RemoteWindowsShiftByWindowIdAndDisplayUnlessThePeerHasItsOwnRecord)
{
    // Created just to use up id 1, as the shift depends on the id.
    facility.createWindow("{}");
    const int id = facility.createWindow("{}");
    ASSERT_EQ(id, 2);
    store("wm_RemoteDesktop", {800.0, 600.0, 100.0, 100.0, false, false});

    await(geometry->restoreWindowPosition(WindowType::RemoteDesktop, id, "peer"));
    // The shift is 56 for each id: 100 + 2 * 56 = 212.
    EXPECT_EQ(facility.getFrame(id), QRectF(212, 212, 800, 600));
    await(geometry->restoreWindowPosition(WindowType::RemoteDesktop, id, "peer", 1));
    // The display number adds to the id: 100 + (2 + 1) * 56 = 268.
    EXPECT_EQ(facility.getFrame(id), QRectF(268, 268, 800, 600));

    coreState->peerFlutterOptions.insert({"peer", "wm_RemoteDesktop"},
                                         LastWindowPosition{640.0, 480.0, 5.0, 6.0, false, false}.toJson());
    // The peer's own record wins over the shared one and is used as it stands, without a shift.
    await(geometry->restoreWindowPosition(WindowType::RemoteDesktop, id, "peer"));
    EXPECT_EQ(facility.getFrame(id), QRectF(5, 6, 640, 480));
}

TEST_F(WindowGeometryTest, SubWindowFullscreenRecordGoesThroughTheWindowAfterADelay)
{
    // This geometry acts inside window 1, so it sets its own state for full screen instead of
    // sending a call.
    auto own = makeGeometry(1);
    ASSERT_EQ(facility.createWindow("{}"), 1);
    store("wm_FileTransfer", {800.0, 600.0, 100.0, 100.0, false, true});
    await(own->restoreWindowPosition(WindowType::FileTransfer, 1));
    EXPECT_FALSE(state.fullscreen.value());
    clock.advance(300ms);
    EXPECT_TRUE(state.fullscreen.value());
}

TEST_F(WindowGeometryTest, AnotherWindowIsToldToGoFullScreenOrMaximisedAfterADelay)
{
    const int id = facility.createWindow("{}");
    QStringList received;
    facility.setMethodHandler(
        id, [&received](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
            received.append(method + QLatin1Char(' ') + windowCallText(argument));
            co_return WindowCallValue{};
        });
    store("wm_PortForward", {800.0, 600.0, 100.0, 100.0, false, true});
    await(geometry->restoreWindowPosition(WindowType::PortForward, id));
    EXPECT_EQ(facility.getFrame(id), QRectF(100, 100, 800, 600));
    // The frame is set at once, but the window is told to go full screen only when the delay is
    // over.
    EXPECT_TRUE(received.isEmpty());
    clock.advance(300ms);
    // The timer starts a call to the other window, whose handler may answer in the event loop.
    runUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{"set_fullscreen true"});
    // The geometry belongs to the main window here, whose own state must not change.
    EXPECT_FALSE(state.fullscreen.value());

    store("wm_PortForward", {800.0, 600.0, 100.0, 100.0, true, false});
    await(geometry->restoreWindowPosition(WindowType::PortForward, id));
    EXPECT_FALSE(facility.isMaximized(id));
    clock.advance(300ms);
    // Maximising goes through the facility and takes effect with the timer, so no event loop is
    // needed.
    EXPECT_TRUE(facility.isMaximized(id));
}

TEST_F(WindowGeometryTest, SecondSessionDoesNotMoveARemoteWindow)
{
    const int id = facility.createWindow("{}");
    facility.setFrame(id, QRectF(1, 2, 300, 200));
    store("wm_RemoteDesktop", {800.0, 600.0, 100.0, 100.0, false, false});
    // The third argument is 1 here, and the frame is left alone, because moving the window would
    // disturb the session it already shows.
    await(geometry->setNewConnectWindowFrame(id, "peer", 1, WindowType::RemoteDesktop, std::nullopt,
                                             std::nullopt));
    EXPECT_EQ(facility.getFrame(id), QRectF(1, 2, 300, 200));
    await(geometry->setNewConnectWindowFrame(id, "peer", 0, WindowType::RemoteDesktop, std::nullopt,
                                             std::nullopt));
    // With 0 the shared record is applied with the shift for id 1: 100 + 56 = 156.
    EXPECT_EQ(facility.getFrame(id), QRectF(156, 156, 800, 600));
}

TEST_F(WindowGeometryTest, WindowGivenAScreenMovesOntoItAndGoesFullScreenOnce)
{
    auto own = makeGeometry(1);
    ASSERT_EQ(facility.createWindow("{}"), 1);
    state.windowId = 1;
    facility.setFrame(1, QRectF(0, 0, 300, 200));
    const QRectF screen(1920, 0, 1280, 1024);
    await(own->setNewConnectWindowFrame(1, "peer", 0, WindowType::RemoteDesktop, std::nullopt, screen));
    // The window gets a small frame 30 inside the screen's corner, 1920 + 30 = 1950 and 0 + 30 =
    // 30, which puts it on the right screen before it goes full screen.
    EXPECT_EQ(facility.getFrame(1), QRectF(1950, 30, 600, 400));
    EXPECT_FALSE(state.fullscreen.value());
    clock.advance(300ms);
    EXPECT_TRUE(state.fullscreen.value());

    // Already full screen on that screen: left as it is.
    facility.setFrame(1, QRectF(1920, 0, 1280, 1024));
    // A second move would shrink the window to the small frame again, so the unchanged frame shows
    // that nothing was done.
    own->tryMoveToScreenAndSetFullscreen(screen);
    EXPECT_EQ(facility.getFrame(1), QRectF(1920, 0, 1280, 1024));
}

TEST(ScreenRects, ParsesDisplaysAndScreenRects)
{
    EXPECT_EQ(parseDisplayRects(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0,"w":1280,"h":1024}])"),
              (QList<QRectF>{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)}));
    EXPECT_EQ(parseDisplayRects(""), QList<QRectF>{});
    // A bad entry does not cost the good one before it.
    EXPECT_EQ(parseDisplayRects(R"([{"x":0,"y":0,"w":10,"h":10},{"x":"bad"}])"),
              (QList<QRectF>{QRectF(0, 0, 10, 10)}));
    // The edges become a size: the width is r - l = 1920 and the height b - t = 1080.
    EXPECT_EQ(parseParamScreenRect(nlohmann::ordered_json::parse(
                  R"({"screen_rect":{"l":0.0,"t":0.0,"r":1920.0,"b":1080.0}})")),
              QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(parseParamScreenRect(nlohmann::ordered_json::parse(R"({"id":"1"})")), std::nullopt);
}

} // namespace
