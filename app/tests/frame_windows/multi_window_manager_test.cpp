/*
 * Tests how the window manager picks between a new window, a tab in an open window and a hidden
 * window, and when the program ends. Requests start at the main window's manager, which may ask
 * open windows "active_session" before it sends "new_remote_desktop" or creates a window. The
 * fixture's pages record the calls they get in `received` by window and in `log` across windows,
 * so a test can check who was asked and in what order. Ids count up from 1 for sub-windows, and 0
 * is the main window.
 */
#include "window_test_fixture.h"

#include "common/window_option_keys.h"
#include "utils/connection_requests.h"
#include "utils/last_window_position.h"
#include "utils/tavrix_multi_window_manager.h"

namespace {

using Json = nlohmann::ordered_json;

class ManagerTest : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        startProcess();
    }

    // The setting takes effect with the next request, so a test can open separate windows with
    // tabs off and then turn tabs on.
    void setTabs(bool on)
    {
        core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = on ? "" : "N";
    }

    // A page is waited for just when the window count grew, since a peer that goes into an
    // existing window creates none. The result is the last window in the list, which need not be
    // the one that took the peer, or -1 when there is none.
    int openRemote(const QString& peer)
    {
        const auto before = manager().windowsOf(WindowType::RemoteDesktop).size();
        await(manager().newRemoteDesktop(peer));
        const auto windows = manager().windowsOf(WindowType::RemoteDesktop);
        if (windows.size() > before)
            waitForPage(windows.last());
        drainEvents();
        return windows.isEmpty() ? -1 : windows.last();
    }
};

TEST(SubWindowArguments, KeepTheirKeyOrderAndOmitWhatWasNotGiven)
{
    NewSessionOptions options;
    options.password = "pw";
    options.connToken = "tok";
    // Comparing the dumped text checks the key order as well. forceRelay is written as null when
    // it was not given, while switch_uuid, isRDP and isSharedPassword are left out.
    EXPECT_EQ(buildSubWindowArguments(WindowType::FileTransfer, "42", options).dump(),
              R"({"type":2,"id":"42","password":"pw","forceRelay":null,"connToken":"tok"})");
    options = {};
    options.forceRelay = true;
    options.switchUuid = "u";
    options.isRDP = false;
    options.isSharedPassword = true;
    EXPECT_EQ(
        buildSubWindowArguments(WindowType::RemoteDesktop, "1", options).dump(),
        R"({"type":1,"id":"1","password":null,"forceRelay":true,"switch_uuid":"u","isRDP":false,"isSharedPassword":true})");
    // Unlike the general builder, the terminal one also writes isSharedPassword and connToken as
    // null when they were not given.
    EXPECT_EQ(
        buildTerminalArguments("7", {}, "", false).dump(),
        R"({"type":5,"terminalShell":"","terminalAdmin":false,"id":"7","password":null,"forceRelay":null,"isSharedPassword":null,"connToken":null})");
}

TEST_F(ManagerTest, WithTabsAndOneWindowASecondPeerOpensAsATabWithoutAsking)
{
    const int window = openRemote("111");
    ASSERT_EQ(window, 1);
    EXPECT_EQ(openRemote("222"), 1);
    // The first peer comes with the window's launch parameters and not by a call, so one entry is
    // left. No active_session is sent before it.
    EXPECT_EQ(received[1], QStringList{"new_remote_desktop"});
    EXPECT_EQ(peers[1], (QSet<QString>{"111", "222"}));
}

TEST_F(ManagerTest, AWindowClosedWithoutTheManagerIsListedNoMore)
{
    setTabs(false);
    const int first = openRemote("111");
    const int second = openRemote("222");
    ASSERT_EQ(manager().windowsOf(WindowType::RemoteDesktop), (QList<int>{first, second}));
    // Lifts the block on closing first, so that the close below can go through.
    facility().setPreventClose(first, false);
    facility().close(first); // the window system's close, not the manager's
    ASSERT_TRUE(runUntil([&] { return !facility().hasWindow(first); }));
    EXPECT_EQ(manager().windowsOf(WindowType::RemoteDesktop), QList<int>{second});
    EXPECT_FALSE(manager().activeWindowIds().count(first));
    // A closed window must leave both sets: an id left among the inactive ones could be picked for
    // reuse.
    EXPECT_FALSE(manager().inactiveWindowIds().count(first));
    EXPECT_FALSE(ended) << "the main window and the other one are still shown";
}

TEST_F(ManagerTest, WithTwoWindowsBothAreAskedFirst)
{
    // Tabs stay off while the two windows open; otherwise the second peer would land in the first
    // window.
    setTabs(false);
    openRemote("111");
    openRemote("222");
    ASSERT_EQ(manager().windowsOf(WindowType::RemoteDesktop), (QList<int>{1, 2}));
    received.clear();
    setTabs(true);
    openRemote("333");
    // Neither window shows "333", so both are asked, and then window 1 takes it as a tab.
    EXPECT_EQ(received[1], (QStringList{"active_session", "new_remote_desktop"}));
    EXPECT_EQ(received[2], QStringList{"active_session"});
}

TEST_F(ManagerTest, WithTabsOffAPeerAlreadyShownIsBroughtForwardAndNothingOpens)
{
    setTabs(false);
    openRemote("111");
    received.clear();
    openRemote("111");
    EXPECT_EQ(manager().windowsOf(WindowType::RemoteDesktop).size(), 1);
    // Window 1 answered that it shows the peer, so no new_remote_desktop follows.
    EXPECT_EQ(received[1], QStringList{"active_session"});
}

TEST_F(ManagerTest, HiddenWindowIsReusedWithThePeersFrame)
{
    setTabs(false);
    const int window = openRemote("111");
    // Two steps are needed: this hides the frame, and the next line moves the id to the manager's
    // inactive set.
    facility().hide(window);
    await(manager().unregisterActiveWindow(window));
    EXPECT_EQ(manager().inactiveWindowIds(), std::set<int>{window});
    // The record belongs to peer 222, not to 111 that the window showed before.
    core->peerFlutterOptions.insert({"222", "wm_RemoteDesktop"},
                                    LastWindowPosition{640.0, 480.0, 5.0, 6.0, false, false}.toJson());
    received.clear();
    core->calls.clear();

    openRemote("222");
    EXPECT_EQ(manager().windowsOf(WindowType::RemoteDesktop), QList<int>{window});
    // The hidden window is first asked whether it shows the peer already and is then given the
    // session.
    EXPECT_EQ(received[window], (QStringList{"active_session", "new_remote_desktop"}));
    EXPECT_TRUE(core->calls.contains("getPeerFlutterOption 222"));
    // The record holds width, height, x, y, and the rectangle x, y, width, height: 640, 480, 5, 6
    // becomes (5, 6, 640, 480).
    EXPECT_EQ(facility().getFrame(window), QRectF(5, 6, 640, 480));
    // A remote window shows itself when its tab page takes the session.
    EXPECT_FALSE(facility().frame(window)->isVisible());
    EXPECT_TRUE(manager().activeWindowIds().count(window));
    EXPECT_TRUE(manager().inactiveWindowIds().empty());
}

TEST_F(ManagerTest, NewWindowsGetAGrowingCentredDefaultFrame)
{
    setTabs(false);
    openRemote("1");
    openRemote("2");
    const int third = openRemote("3");
    ASSERT_EQ(third, 3);
    const QRectF frame = facility().getFrame(third);
    // The size fits 1280 x 720 plus 20 for each window id: 1280 + 3 * 20 = 1340 and 720 + 3 * 20 =
    // 780. The fourth window would get 1360 x 800 by the same rule, which is the size ruled out
    // below.
    EXPECT_EQ(frame.size(), QSizeF(1340, 780));
    EXPECT_EQ(facility().frame(third)->windowTitle(), "3 - Remote Desktop - Veskara");
    EXPECT_EQ(facility().frame(third)->backgroundColor(), QColor(Qt::black));

    // A display opened for a given screen skips the default frame and goes onto that screen.
    await(manager().openMonitorSession(3, "3", 1, 2, QRectF(0, 0, 1920, 1080), 1));
    const int fourth = manager().windowsOf(WindowType::RemoteDesktop).last();
    ASSERT_EQ(fourth, 4);
    waitForPage(fourth);
    EXPECT_NE(facility().getFrame(fourth).size(), QSizeF(1360, 800));
}

TEST_F(ManagerTest, MonitorSessionForAllDisplaysListsEachDisplay)
{
    // Display -1 with a count of 3 stands for all displays, so the parameters list 0, 1 and 2.
    await(manager().openMonitorSession(5, "9", -1, 3, std::nullopt, 1));
    const int window = manager().windowsOf(WindowType::RemoteDesktop).last();
    waitForPage(window);
    const Json params = Json::parse(main->tavrixWinManager().windowsOf(WindowType::RemoteDesktop).isEmpty()
                                        ? "{}"
                                        : process->instance(window)->launchPlan().params.dump());
    EXPECT_EQ(params.at("displays").dump(), "[0,1,2]");
    // The sender's id 5 is passed through as given, although no window 5 is open.
    EXPECT_EQ(params.at("tab_window_id"), 5);
    EXPECT_EQ(params.at("windowId"), window);
}

TEST_F(ManagerTest, TerminalWithAShellAlwaysOpensANewWindowAndWithoutAsksTheNewestFirst)
{
    await(manager().newTerminal("7"));
    waitForPage(1);
    await(manager().newTerminal("7", {}, "powershell"));
    waitForPage(2);
    EXPECT_EQ(manager().windowsOf(WindowType::Terminal), (QList<int>{1, 2}));
    // With a shell given, the open terminal is not even asked, although it shows the same peer.
    EXPECT_TRUE(received[1].isEmpty());

    log.clear();
    await(manager().newTerminal("8"));
    // Both windows show "7" and say no to "8", so a third one opens.
    EXPECT_EQ(log, (QStringList{"2:active_session", "1:active_session"}));
    EXPECT_EQ(manager().windowsOf(WindowType::Terminal).size(), 3);

    log.clear();
    await(manager().newTerminal("7"));
    // Window 3 shows "8" and says no; window 2 shows "7" and says yes. The search stops there, so
    // window 1 is not asked.
    EXPECT_EQ(log, (QStringList{"3:active_session", "2:active_session"}));
    EXPECT_EQ(manager().windowsOf(WindowType::Terminal).size(), 3);
}

TEST_F(ManagerTest, CallFromASubWindowReachesTheMainWindow)
{
    openRemote("111");
    WindowInstance* sub = process->instance(1);
    ASSERT_NE(sub, nullptr);
    // The lookup uses the id without its space: "55 5/r" is found as "555/r" and gives "555". The
    // relay form also sets forceRelay to true in the parameters below.
    core->relayIds.insert("555/r", "555");
    // "connect" in a sub-window asks the main window, which opens the session.
    await(sub->connectionRequests().connect("55 5/r", ConnectRequest{.isFileTransfer = true}));
    // The sub-window's own manager stays empty, since the window list is kept by the main window.
    ASSERT_EQ(sub->tavrixWinManager().windowsOf(WindowType::FileTransfer), QList<int>{});
    ASSERT_EQ(manager().windowsOf(WindowType::FileTransfer).size(), 1);
    const int transfer = manager().windowsOf(WindowType::FileTransfer).first();
    waitForPage(transfer);
    EXPECT_EQ(process->instance(transfer)->launchPlan().params.dump(),
              QStringLiteral(R"({"type":2,"id":"555","password":null,"forceRelay":true,"windowId":%1})")
                  .arg(transfer)
                  .toStdString());
}

TEST_F(ManagerTest, CallsCarryOnlyPlainData)
{
    // A pointer to an object cannot cross between windows, so the call throws. So does a call to
    // window 42, which does not exist.
    QVariantMap map{{"object", QVariant::fromValue(static_cast<QObject*>(main))}};
    EXPECT_THROW(await(facility().invokeMethod(0, "show", map, 1)), MultiWindowError);
    EXPECT_THROW(await(facility().invokeMethod(42, "show", {}, 1)), MultiWindowError);
}

TEST_F(ManagerTest, ProgramEndsWhenTheLastShownWindowHides)
{
    setTabs(false);
    const int window = openRemote("111");
    // Taking the main window out of the active set does not end the program while the remote
    // window is active.
    await(manager().unregisterActiveWindow(0));
    EXPECT_FALSE(ended);
    // The main instance is deleted soon after the end: read its manager while it is still there.
    QObject context;
    // Stays unset if the signal never came, which tells that case from a list that was read and
    // found empty.
    std::optional<QList<int>> remoteWindowsAtEnd;
    // The lambda refers to locals of this test; the context object drops the connection when the
    // test's scope ends.
    QObject::connect(process.get(), &WindowProcess::programEnded, &context,
                     [&] { remoteWindowsAtEnd = manager().windowsOf(WindowType::RemoteDesktop); });
    // The sub-window reports its hiding to the main window.
    await(process->instance(window)->tavrixWinManager().call(WindowType::Main, "hide",
                                                             windowIdArgument(window)));
    runUntil([this] { return ended; });
    EXPECT_FALSE(facility().hasWindow(window));
    ASSERT_TRUE(remoteWindowsAtEnd);
    // The list is already empty when the end is signalled, so the sub-windows are closed before
    // it.
    EXPECT_TRUE(remoteWindowsAtEnd->isEmpty());
}

TEST_F(ManagerTest, WindowOnTopShowsTheWindowAndMarksItActive)
{
    setTabs(false);
    const int window = openRemote("111");
    facility().hide(window);
    await(manager().unregisterActiveWindow(window));
    // A sub-window shows itself and reports it to the main window.
    await(process->instance(window)->tavrixWinManager().windowOnTop(window));
    EXPECT_TRUE(facility().frame(window)->isVisible());
    // The report to the main window may arrive after the awaited call, so the set is polled.
    runUntil([&] { return manager().activeWindowIds().count(window) == 1; });
    EXPECT_EQ(manager().inactiveWindowIds().count(window), 0u);

    // The own window comes back from minimised as window 0.
    await(manager().unregisterActiveWindow(0));
    main->windowManager().minimize();
    main->windowManager().hide();
    // The state's flag is set by hand beside the real window's state, so that both say minimised
    // before the call.
    main->stateGlobal().isMinimized = true;
    await(manager().windowOnTop(std::nullopt));
    EXPECT_TRUE(main->frame()->isVisible());
    EXPECT_FALSE(main->windowManager().isMinimized());
    EXPECT_EQ(manager().activeWindowIds().count(0), 1u);
}

TEST_F(ManagerTest, ProgramEndsAtOnceWhenTheMainWindowHidesAlone)
{
    await(manager().unregisterActiveWindow(0));
    EXPECT_TRUE(runUntil([this] { return ended; }));
    // Here the main window itself goes too, as no other window keeps the program alive.
    EXPECT_FALSE(facility().hasWindow(MultiWindowFacility::kMainWindowId));
}

TEST_F(ManagerTest, ClosingAllSubWindowsFlushesPositionsAndOnlyTheLastTerminalSaves)
{
    for (int i = 0; i < 3; ++i) {
        // Giving a shell forces a new window each time, so three terminals exist for one peer.
        await(manager().newTerminal("7", {}, "sh"));
        waitForPage(manager().windowsOf(WindowType::Terminal).last());
    }
    await(manager().newFileTransfer("8"));
    const QList<int> terminals = manager().windowsOf(WindowType::Terminal);
    // A frame of its own for the last terminal shows below whose position was saved.
    facility().setFrame(terminals.last(), QRectF(11, 12, 700, 500));
    core->localFlutterWrites.clear();

    await(manager().closeAllSubWindows());
    QStringList keys;
    for (const auto& write : core->localFlutterWrites)
        keys.append(write.first);
    // Sorted because the order of the writes is not part of the check. Repeats are kept, so a
    // second terminal's write would show up as another wm_Terminal.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"wm_FileTransfer", "wm_Terminal"}));
    EXPECT_EQ(LastWindowPosition::loadFromString(core->localFlutterOptions.value("wm_Terminal")),
              (LastWindowPosition{700.0, 500.0, 11.0, 12.0, false, false}));
    EXPECT_TRUE(facility().getAllSubWindowIds().isEmpty());
    EXPECT_TRUE(manager().windowsOf(WindowType::Terminal).isEmpty());
}

TEST_F(ManagerTest, ActiveSessionAnswerThatIsNotABooleanFailsTheRequest)
{
    setTabs(false);
    const int window = openRemote("111");
    // Replaces the page's handler with one that answers text. The manager must not read "yes" as
    // true or false, so the request throws.
    facility().setMethodHandler(window, [](QString, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
        co_return QStringLiteral("yes");
    });
    EXPECT_THROW(await(manager().newRemoteDesktop("111")), std::runtime_error);
}

TEST_F(ManagerTest, MovedTabGoesIntoAHiddenWindowOrANewOne)
{
    await(manager().moveTabToNewWindow(1, "42", "uuid-1", WindowType::ViewCamera));
    const int camera = manager().windowsOf(WindowType::ViewCamera).last();
    waitForPage(camera);
    EXPECT_EQ(process->instance(camera)->launchPlan().params.dump(),
              QStringLiteral(R"({"type":3,"id":"42","tab_window_id":1,"session_id":"uuid-1","windowId":%1})")
                  .arg(camera)
                  .toStdString());
    // A file transfer cannot be moved this way: the call returns without an error and opens
    // nothing.
    await(manager().moveTabToNewWindow(1, "42", "uuid-1", WindowType::FileTransfer));
    EXPECT_TRUE(manager().windowsOf(WindowType::FileTransfer).isEmpty());
}

} // namespace
