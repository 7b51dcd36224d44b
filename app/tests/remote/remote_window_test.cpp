// Remote-desktop windows over the stand-in core: the calls they answer, their tabs' close paths,
// the remote pages' session lifecycle and the painted frames.
#include "remote_window_fixture.h"

#include "desktop/widgets/close_confirm_dialog.h"
#include "widgets/overlay_dialog_manager.h"

#include <QPainter>
#include <QPushButton>

namespace {

using namespace remote_testing;

// Each test opens a main window and mostly a remote window with id 1, drives it through window
// calls or its tab state, and compares answers, tab counts and the core calls recorded for a
// session. Closing, moving and painting finish in the event loop, so tests wait for a visible
// effect before checking, above all before claiming that something did not happen. Answers of the
// core that differ from the default are set before the session starts. Session ids are copied
// before a tab closes, because its page goes with it.
TEST_F(RemoteWindow, ListsItsTabsAndSessionsAndOpensOneTabPerPeer)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(call(1, "get_remote_list", {}), WindowCallValue(QString("peer1")));

    EXPECT_EQ(call(1, "new_remote_desktop", newRemote({{"id", "peer2"}})), WindowCallValue{});
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer2") != nullptr; }));
    EXPECT_EQ(call(1, "get_remote_list", {}), WindowCallValue(QString("peer1,peer2")));
    const QString first = pageOf(*remote, "peer1")->ffi()->sessionId().toString(QUuid::WithoutBraces);
    const QString second = pageOf(*remote, "peer2")->ffi()->sessionId().toString(QUuid::WithoutBraces);
    // The ids are compared without braces, which QUuid adds by default. Entries are separated by
    // semicolons, peer and session by a comma.
    EXPECT_EQ(call(1, "get_session_id_list", {}), WindowCallValue("peer1," + first + ";peer2," + second));
    EXPECT_EQ(RemoteCountState::find(remote->objects()).value(), 2);

    // The peer of a live tab: that tab is selected, its page and shared states are left as they are.
    RemotePage* live = pageOf(*remote, "peer1");
    // A marker: if the second request rebuilt the peer's states, this value would be lost.
    KeyboardEnabledState::find(remote->objects(), "peer1").set(false);
    EXPECT_EQ(call(1, "new_remote_desktop", newRemote({{"id", "peer1"}})), WindowCallValue{});
    testing_support::drainEvents();
    EXPECT_EQ(tabs(*remote).controller()->length(), 2);
    EXPECT_EQ(pageOf(*remote, "peer1"), live);
    // The tab of peer2 was opened last, so index 0 shows that the request selected the tab of
    // peer1.
    EXPECT_EQ(tabs(*remote).controller()->state().selected, 0);
    EXPECT_FALSE(KeyboardEnabledState::find(remote->objects(), "peer1").value()) << "not reset";

    EXPECT_EQ(call(1, "active_session", QString("peer2")), WindowCallValue(true));
    EXPECT_EQ(call(1, "active_session", QString("nobody")), WindowCallValue(false));
    // The peer alone is not enough for this call: the tab of peer2 answers for display 0 and
    // refuses display 1.
    EXPECT_EQ(call(1, "active_display_session", newRemote({{"id", "peer2"}, {"display", 0}})),
              WindowCallValue(true));
    EXPECT_EQ(call(1, "active_display_session", newRemote({{"id", "peer2"}, {"display", 1}})),
              WindowCallValue(false));
}

TEST_F(RemoteWindow, RefusesMalformedNewConnectionsWithoutATab)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    // One argument for each way to fail: text that is not JSON, a missing id, an id of the wrong
    // type, a session id that is no UUID, and one that is not text.
    const std::vector<WindowCallValue> bad = {JsonText{"not json"}, newRemote({{"password", "x"}}),
                                              newRemote({{"id", 7}}),
                                              newRemote({{"id", "peer3"}, {"session_id", "not-a-uuid"}}),
                                              newRemote({{"id", "peer3"}, {"session_id", 5}})};
    for (const WindowCallValue& argument : bad) {
        EXPECT_ANY_THROW(call(1, "new_remote_desktop", argument))
            << windowCallValueToString(argument).toStdString();
    }
    // The arguments are checked before a tab is added, so a refused call leaves only the first
    // tab.
    EXPECT_EQ(tabs(*remote).controller()->length(), 1);
    EXPECT_ANY_THROW(call(1, "get_cached_session_data", newRemote({{"id", "peer1"}})))
        << "\"close\" is required";
    // A complete request for an unknown peer is no error; it gets an empty answer and leaves the
    // tabs alone.
    EXPECT_EQ(call(1, "get_cached_session_data", newRemote({{"id", "nobody"}, {"close", true}})),
              WindowCallValue{});
    EXPECT_EQ(tabs(*remote).controller()->length(), 1);
}

TEST_F(RemoteWindow, FullScreenOnlyForTheTextTrue)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    StateGlobal& state = remote->stateGlobal();
    // The rows run in order on one window. "true" comes before both "True" and the boolean true,
    // so each of these has to switch full screen off, not merely leave it off.
    const std::vector<std::pair<WindowCallValue, bool>> cases = {{QString("true"), true},
                                                                 {QString("True"), false},
                                                                 {QString("true"), true},
                                                                 {true, false},
                                                                 {QString("false"), false}};
    for (const auto& [argument, expected] : cases) {
        call(1, "set_fullscreen", argument);
        EXPECT_EQ(state.fullscreen.value(), expected) << windowCallValueToString(argument).toStdString();
    }
}

TEST_F(RemoteWindow, TheCallLogMasksThePassword)
{
    // Only the value of the password is replaced; the other fields stay readable in the log.
    const QString line = ConnectionTabPageState::callLogLine(
        "new_remote_desktop", JsonText{R"({"id":"peer1","password":"hunter2"})"}, 3);
    EXPECT_EQ(
        line,
        R"([Remote Page] call new_remote_desktop with args {"id":"peer1","password":"***"} from window 3)");
    // The password must not appear either when the argument is a map instead of JSON text.
    EXPECT_FALSE(ConnectionTabPageState::callLogLine("x", QVariantMap{{"password", "hunter2"}}, 0)
                     .contains("hunter2"));
}

TEST_F(RemoteWindow, TheCountFollowsEveryCallButTheQueries)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    Observable<int>& count = RemoteCountState::find(remote->objects());
    ASSERT_EQ(count.value(), 1);
    // Removed all at once: no removal hook, so the count waits for the next counting call.
    call(1, "onDestroy", {});
    EXPECT_EQ(tabs(*remote).controller()->length(), 0);
    EXPECT_EQ(count.value(), 0) << "onDestroy counts after it ran";
    EXPECT_TRUE(remote->objects().isRegistered<ConnectionType>(ConnectionTypeState::tag("peer1")))
        << "no removal hook ran";
    // A value no real count has here: with no tabs left, a recount would set 0, so a remaining 5
    // proves that none took place.
    count.set(5);
    call(1, "get_remote_list", {});
    call(1, "active_session", QString("peer1"));
    EXPECT_EQ(count.value(), 5) << "queries do not count";
    // Any call that is not a query will do; its recount replaces the 5 by the true number of tabs.
    call(1, "disable_grab_keyboard", {});
    EXPECT_EQ(count.value(), 0);
}

TEST_F(RemoteWindow, CloseButtonPaths)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    RemoteWindowServices& services = remote->objects().find<RemoteWindowServices>();
    QStringList notes;
    bool cancel = true;
    // The hook reads cancel when it is called, so changing the variable later switches its answer.
    // The lambda is a coroutine and its captures live in the stored function, so the hook must not
    // be replaced while a call is suspended.
    services.auditNoteCancelled = [&](QString peerId) -> QCoro::Task<bool> {
        notes.append(peerId);
        co_return cancel;
    };
    ConnectionTabPageState& state = tabs(*remote);
    // With a single tab the note is asked for first. The answer false means that the window must
    // not close.
    EXPECT_EQ(await(state.handleWindowCloseButton()), std::optional<bool>(false));
    EXPECT_EQ(notes, QStringList{"peer1"});
    EXPECT_EQ(state.controller()->length(), 1) << "a cancelled note keeps the tab";

    // A tab's close button after a cancelled note keeps it too.
    await(state.closeTabAfterNote("peer1"));
    EXPECT_EQ(state.controller()->length(), 1);

    cancel = false;
    // With several tabs the question before closing depends on this option. Switched off, the
    // close button clears them at once.
    await(remote->core().calls().setLocalOption("enable-confirm-closing-tabs", "N"));
    call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
    call(1, "new_remote_desktop", newRemote({{"id", "peer3"}}));
    ASSERT_EQ(state.controller()->length(), 3);
    notes.clear();
    // The answer true lets the window close. The tabs are already gone when it arrives.
    EXPECT_EQ(await(state.handleWindowCloseButton()), std::optional<bool>(true));
    EXPECT_EQ(state.controller()->length(), 0) << "cleared without a question";
    EXPECT_TRUE(notes.isEmpty()) << "no note for several tabs";
    EXPECT_FALSE(remote->dialogManager().existing(close_confirm::kTag));
}

TEST_F(RemoteWindow, TheLastTabLoopStopsAtANewTabOrAHiddenWindow)
{
    HandClock clock;
    int closes = 0;
    bool hasTab = false;
    bool hidden = false;
    QObject owner;
    // The hand clock moves only when told to. The first close happens before it has moved, each
    // further one after 100 ms.
    auto loop = ConnectionTabPageState::loopCloseWindow(
        clock, [&] { return hasTab; }, [&] { return hidden; }, [&] { ++closes; }, &owner);
    testing_support::drainEvents();
    EXPECT_EQ(closes, 1);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(closes, 2);
    hasTab = true; // another window's new_remote_desktop arrived
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(closes, 2);
    // Not calling close again is not enough: the loop itself has to end, or it would keep using
    // its captured conditions.
    EXPECT_TRUE(loop.isReady());

    hasTab = false;
    int bounded = 0;
    auto stubborn = ConnectionTabPageState::loopCloseWindow(
        clock, [] { return false; }, [] { return false; }, [&] { ++bounded; }, &owner);
    // 30 steps of 100 ms for a window that never hides and never gets a tab. Only the loop's own
    // limit can end it, so the number of calls must equal that limit exactly.
    for (int i = 0; i < 30; ++i)
        clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(bounded, ConnectionTabPageState::kLoopCloseWindowPasses);
    EXPECT_TRUE(stubborn.isReady());

    int untilHidden = 0;
    // The window counts as hidden after the first close. 500 ms leave time for more passes, so a
    // count of 1 shows that the loop checks before closing again.
    auto hides = ConnectionTabPageState::loopCloseWindow(
        clock, [] { return false; }, [&] { return untilHidden >= 1; }, [&] { ++untilHidden; }, &owner);
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(untilHidden, 1);
    EXPECT_TRUE(hides.isReady());
}

TEST_F(RemoteWindow, TheLastTabHidesTheWindowWhichANewConnectionReuses)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(runUntil([&] { return remote->frame()->isVisible(); }));
    // Copied now, because the page and its bundle go with the tab.
    const QUuid session = pageOf(*remote, "peer1")->ffi()->sessionId();
    tabs(*remote).controller()->closeBy(QString("peer1"));
    ASSERT_TRUE(runUntil([&] { return !remote->frame()->isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return closesOf(session) == 1; })) << "closing the tab closes its session";
    EXPECT_EQ(process->instance(1), remote) << "hidden, not closed";

    // The main window does not know of a free window through this test; the request itself has to
    // find the hidden one.
    await(main->tavrixWinManager().newRemoteDesktop("peer2"));
    ASSERT_TRUE(
        runUntil([&] { return pageOf(*remote, "peer2") != nullptr && remote->frame()->isVisible(); }));
    // Still only id 1: the hidden window was shown again and no second one was made.
    EXPECT_EQ(process->facility().getAllSubWindowIds(), QList<int>{1});
}

TEST_F(RemoteWindow, APageStoresAdaptiveAtItsFirstImageAndClosesItsSessionWhenDisposed)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    RemotePage* page = pageOf(*remote, "peer1");
    // The test holds the bundle itself from here on. The later check on the registry thus concerns
    // its entry, not the end of the object.
    const auto ffi = page->ffi();
    EXPECT_EQ(remote->objects().tryFind<FFI>("peer1"), ffi.get()) << "registered under the peer id";
    firstFrame(*page);
    // The style is stored some time after the image arrives, and other styles or sessions may be
    // recorded as well, so all calls are searched until one matches both values.
    ASSERT_TRUE(runUntil([&] {
        for (const Json& args : callsOf("session_set_view_style"))
            if (args.at("sessionId") == idText(ffi->sessionId()) && args.at("value") == "adaptive")
                return true;
        return false;
    }));
    ASSERT_TRUE(runUntil([&] { return page->blockableOverlay() != nullptr; }))
        << "the body moves under the blockable overlay after the first frame";
    EXPECT_NE(page->imagePaint(), nullptr);

    const std::weak_ptr<FFI> weak = ffi;
    const QUuid session = ffi->sessionId();
    tabs(*remote).controller()->closeBy(QString("peer1"));
    ASSERT_TRUE(runUntil([&] { return closesOf(session) == 1; }));
    // The page is disposed after its tab has gone, so the entry is polled and not read at once.
    ASSERT_TRUE(runUntil([&] { return !remote->objects().isRegistered<FFI>("peer1"); }));
    EXPECT_FALSE(remote->objects().isRegistered<SharedStateEntry<shared_state_traits::KeyboardEnabled>>(
        KeyboardEnabledState::tag("peer1")))
        << "the peer's states go after the bundle's entry";
}

TEST_F(RemoteWindow, AMarkedPageKeepsItsSessionAndTheMarkGoes)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    RemotePage* page = pageOf(*remote, "peer1");
    // The first frame also means that the peer's information has arrived, which the cached data
    // has to contain.
    firstFrame(*page);
    const QUuid session = page->ffi()->sessionId();
    const WindowCallValue data =
        call(1, "get_cached_session_data", newRemote({{"id", "peer1"}, {"close", true}}));
    // With close set, the call both returns the data and removes the tab, marking its session to
    // be kept when the page is disposed.
    ASSERT_TRUE(std::holds_alternative<QString>(data));
    EXPECT_TRUE(std::get<QString>(data).contains("peer_info")) << windowCallValueToString(data).toStdString();
    EXPECT_EQ(tabs(*remote).controller()->length(), 0);
    // Wait for the page's disposal first. Counting earlier would give 0 even if the disposal went
    // on to close the session.
    ASSERT_TRUE(runUntil([&] { return !remote->objects().isRegistered<FFI>("peer1"); }));
    EXPECT_EQ(closesOf(session), 0u) << "the core session stays for the window that took the tab";
    EXPECT_TRUE(remote->objects().find<CloseSessionOnDispose>().entries.isEmpty()) << "the mark is gone";
}

TEST_F(RemoteWindow, ARefusedStartShowsTheCoresTextAndItsOkClosesTheTab)
{
    WindowInstance* main = startMain();
    // Set before the connection is made, since the page starts its session while it is built. The
    // answer is JSON, hence the inner quotes around the text.
    standin_set_answer("session_add_sync", R"("Wrong peer")");
    await(main->tavrixWinManager().newRemoteDesktop("peer9"));
    ASSERT_TRUE(runUntil([&] {
        WindowInstance* sub = process->instance(1);
        return sub && pageOf(*sub, "peer9");
    }));
    WindowInstance* remote = process->instance(1);
    RemotePage* page = pageOf(*remote, "peer9");
    EXPECT_EQ(page->state()->startError(), std::optional<QString>("Wrong peer"));
    testing_support::drainEvents();
    // Exactly one dialog: the error box must not lie over a waiting box that nobody would remove.
    const QStringList tags = page->state()->dialogs().tags();
    ASSERT_EQ(tags.size(), 1) << "the box and no \"Connecting...\"";
    EXPECT_TRUE(tags.first().contains("-error-Connection Error-Wrong peer"));
    // The button is searched by its object name below the page, so a box shown in another window
    // would not be found.
    auto* ok = page->findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr) << "the box lies in the page";
    ok->click();
    testing_support::drainEvents();
    EXPECT_EQ(tabs(*remote).controller()->indexOf("peer9"), -1) << "its OK closes that tab";
}

TEST_F(RemoteWindow, TheFramePaintsAtTheCanvasOffsetAndScale)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    RemotePage* page = pageOf(*remote, "peer1");
    firstFrame(*page);
    ImagePaint* paint = page->imagePaint();
    ASSERT_NE(paint, nullptr);
    // The canvas's own computation comes with its work; here its values are given.
    paint->setLayoutInputsSource([](const FFI&) {
        ImagePaintLayout::Inputs in;
        in.canvasX = 10.8;
        // The offset has a fraction on purpose: painting at 10.8 directly would differ from
        // painting at 5 whole peer pixels, which is 10 view pixels.
        in.canvasY = 4;
        in.scale = 2;
        in.viewSize = QSizeF(200, 100);
        return in;
    });
    page->resize(200, 100);
    testing_support::drainEvents();
    // The expected picture is drawn in view pixels, so the paint widget has to fill the page
    // exactly.
    ASSERT_EQ(paint->size(), QSize(200, 100));
    const QImage frame = *page->ffi()->imageModel().image();
    const QImage shot = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The same frame drawn directly: scaled by 2 at 10.8 / 2 = 5.4 -> 5 and 4 / 2 = 2, smoothly.
    QImage expected(200, 100, QImage::Format_RGB32);
    // Black is the background the page shows around the frame. Both images use the same pixel
    // format, since QImage compares the format too.
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.scale(2, 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPointF(5, 2), frame);
    }
    EXPECT_EQ(shot, expected);
    // Three points just outside the frame: it starts at x = 10 and y = 4, and it ends at x = 10 +
    // 128 = 138.
    EXPECT_EQ(shot.pixel(9, 50), qRgb(0, 0, 0)) << "black left of the frame";
    EXPECT_EQ(shot.pixel(100, 2), qRgb(0, 0, 0)) << "black above the frame";
    EXPECT_EQ(shot.pixel(150, 50), qRgb(0, 0, 0)) << "black right of the frame (10 + 128 wide)";
    EXPECT_NE(expected, QImage(200, 100, QImage::Format_RGB32)) << "the frame has colours to compare";
}

TEST_F(RemoteWindow, AMovedTabKeepsItsSessionInTheNewWindow)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    // A second tab stays behind, so the old window does not lose its last tab when peer1 moves.
    call(1, "new_remote_desktop", newRemote({{"id", "peer2"}}));
    RemotePage* page = pageOf(*remote, "peer1");
    firstFrame(*page);
    const QUuid session = page->ffi()->sessionId();
    // The connection type is known once the peer reports it; the menu waits for it.
    ConnectionTypeState::find(remote->objects(), "peer1").setSecure(true);
    ConnectionTypeState::find(remote->objects(), "peer1").setDirect(true);
    ConnectionTypeState::find(remote->objects(), "peer1").setStreamType("TCP");
    const auto menu = tabs(*remote).tabMenuItems("peer1");
    // The entry is found by its text, so its position in the menu does not matter.
    auto move = std::find_if(menu.begin(), menu.end(),
                             [](const auto& item) { return item.text == "Move tab to new window"; });
    ASSERT_NE(move, menu.end());
    move->action();
    ASSERT_TRUE(runUntil([&] {
        WindowInstance* taken = process->instance(2);
        RemotePage* moved = taken ? pageOf(*taken, "peer1") : nullptr;
        if (!moved)
            return false;
        // The page in the new window receives its own image. A frame made before it listens may be
        // missed, so one is requested on each turn until an image is there.
        if (!moved->ffi()->imageModel().image())
            standin_make_frame(idText(session).c_str(), 0);
        return moved->ffi()->imageModel().image().has_value();
    }));
    WindowInstance* taken = process->instance(2);
    EXPECT_EQ(pageOf(*taken, "peer1")->ffi()->sessionId(), session);
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "peer1") == nullptr; })) << "the old tab goes";
    // Lets late work finish before counting: a close sent by the old page's disposal would
    // otherwise be missed.
    settle();
    EXPECT_EQ(closesOf(session), 0u);
}

} // namespace

namespace {

using namespace remote_testing;

TEST_F(RemoteWindow, ConnectOpensARemoteWindowAndClosingItLastEndsTheSessionFirst)
{
    // The connection is opened by the start arguments alone, without a request from the test.
    WindowInstance* main = process->startInstance({"--connect", "123456789"});
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(runUntil([&] {
        WindowInstance* remote = process->instance(1);
        return remote && pageOf(*remote, "123456789");
    }));
    WindowInstance* remote = process->instance(1);
    RemotePage* page = pageOf(*remote, "123456789");
    firstFrame(*page);
    ASSERT_TRUE(runUntil([&] { return remote->frame()->isVisible(); }));
    // Copied because window, page and bundle are gone when the count is taken.
    const QUuid session = page->ffi()->sessionId();
    // The main window was hidden by the link; the remote window is the program's last one.
    if (main->frame()->isVisible())
        await(main->tavrixWinManager().unregisterActiveWindow(MultiWindowFacility::kMainWindowId));

    // The main instance may be destroyed while the program ends. The QPointer then becomes null,
    // where the plain pointer would dangle.
    const QPointer<WindowInstance> mainAlive = main;
    process->facility().close(1); // from the window manager
    ASSERT_TRUE(runUntil([&] {
        // Deferred deletions are not run by a nested event loop, and the end of the program
        // depends on them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return mainAlive.isNull() || !process->facility().hasWindow(MultiWindowFacility::kMainWindowId);
    })) << "the program ends";
    // Exactly one close: the way out must neither skip the session nor end it twice.
    EXPECT_EQ(closesOf(session), 1u) << "the session ended before the program";
}

} // namespace

namespace {

using namespace remote_testing;

TEST_F(RemoteWindow, TheShownWindowHoldsTheFrameAtTheCanvasOwnOffsetAndScale)
{
    // The stored view style as the core answers it once the page stored "adaptive".
    standin_set_answer("session_get_view_style", R"("adaptive")");
    WindowInstance* main = startMain();
    WindowInstance* remote = openRemote(*main);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(runUntil([&] { return remote->frame()->isVisible(); }));
    RemotePage* page = pageOf(*remote, "peer1");
    firstFrame(*page);
    const auto ffi = page->ffi();
    const CanvasModel& canvas = ffi->canvasModel();
    // The first frame alone is not enough: the canvas needs a size and the layout has to leave its
    // earlier modes. The long message is built only on failure and shows which part was missing.
    ASSERT_TRUE(runUntil(
        [&] {
            return canvas.size().width() > 0 && page->imagePaint() &&
                   page->imagePaint()->layout().mode == ImagePaintLayout::Mode::fit;
        },
        std::chrono::seconds(3)))
        << canvas.size().width() << "x" << canvas.size().height() << " scale " << canvas.scale() << " style "
        << canvas.lastViewStyle().style.toStdString() << " mode "
        << (page->imagePaint() ? int(page->imagePaint()->layout().mode) : -1) << " frame "
        << remote->frame()->width() << "x" << remote->frame()->height();
    // The picture and the canvas values are read one after the other, so pending layout work has
    // to finish first.
    settle();
    ImagePaint* paint = page->imagePaint();
    const QImage shot = paint->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double s = canvas.scale();
    QImage expected(shot.size(), QImage::Format_RGB32);
    expected.fill(paint->palette().color(QPalette::Window));
    {
        QPainter painter(&expected);
        // The drawing repeats the painter's rules by hand: clipped to the canvas, offset cut to
        // whole peer pixels, filtering only when the scale is more than 0.001 away from 1. At
        // scale 2 an offset of 10.8 becomes trunc(5.4) = 5.
        painter.setClipRect(QRectF(QPointF(0, 0), canvas.size()));
        painter.scale(s, s);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(s - 1) > 0.001);
        painter.drawImage(QPointF(std::trunc(canvas.x() / s), std::trunc(canvas.y() / s)),
                          *ffi->imageModel().image());
    }
    // Inside the frame's area the pixels match the frame drawn at the canvas's values.
    const QRect frameArea =
        QRectF(std::trunc(canvas.x() / s) * s, std::trunc(canvas.y() / s) * s, 64 * s, 32 * s)
            .toAlignedRect()
            .adjusted(1, 1, -1, -1)
            .intersected(shot.rect());
    // The area is the 64 x 32 frame at its scaled place, one pixel smaller on each side, because
    // at a fractional scale the outermost pixels mix with the background. An empty area would make
    // the comparison below meaningless.
    ASSERT_FALSE(frameArea.isEmpty()) << canvas.x() << "," << canvas.y() << " x" << s;
    EXPECT_EQ(shot.copy(frameArea), expected.copy(frameArea));
}

} // namespace
