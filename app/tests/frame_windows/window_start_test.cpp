/*
 * Starts whole window processes against a fake core and checks what ends up on screen, which calls
 * reach the core and which window ids count as active. Showing, registering and opening windows
 * can finish after the call that triggers them, so the tests pump events with runUntil before
 * checking. The main window has id 0 and the first sub-window id 1. Tests that loop over
 * configurations build a fresh core and drop the process at the end of each round. A few tests
 * drive StateGlobal and WindowFrame directly, without a process.
 */
#include "window_test_fixture.h"

#include "common/state_global.h"
#include "common/window_option_keys.h"
#include "platform/link_channel.h"
#include "platform/window_border.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QUuid>
#include <QWindow>

#include <iostream>

namespace {

class MainWindowStart : public WindowProcessTest {};

TEST_F(MainWindowStart, ShowsTheMainWindowAndRegistersItActive)
{
    startProcess();
    EXPECT_TRUE(main->frame()->isVisible());
    EXPECT_EQ(main->frame()->windowTitle(), "Veskara");
    EXPECT_TRUE(main->frame()->preventClose());
    // No tab page yet: the system title bar stays so the bare frame can be moved and closed.
    EXPECT_FALSE(main->frame()->titleBarHidden());
    runUntil([&] { return manager().activeWindowIds().count(0) == 1; });
    // Only the first three core calls and their order are pinned, so calls made later in the start
    // do not matter here.
    EXPECT_EQ(core->calls.mid(0, 3),
              (QStringList{"checkConnectStatus", "pluginSyncUi main", "pluginListReload"}));

    main->frame()->resize(640, 400);
    const QPixmap picture = main->frame()->grab();
    // A pixmap's size is in device pixels, so it equals the widget size at a scale factor of 1.
    EXPECT_EQ(picture.size(), QSize(640, 400));
    // For a person to look at: VESKARA_SCREENSHOT_DIR names where the picture goes.
    if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const QString path = QDir(dir).filePath(QStringLiteral("main_window.png"));
        EXPECT_TRUE(picture.save(path));
        std::cout << "main window picture: " << path.toStdString() << std::endl;
    }
}

TEST_F(MainWindowStart, AFirstStartWithoutAStoredPositionTakesTheDefaultRestoreSize)
{
    startProcess();
    runUntil([&] { return main->frame()->isVisible(); });
    EXPECT_EQ(main->frame()->size(), QSize(1280, 720));
}

TEST_F(MainWindowStart, StaysHiddenWhenAStartUpLinkWasHandled)
{
    startProcess({"--file-transfer", "55"});
    EXPECT_FALSE(main->frame()->isVisible());
    runUntil([&] { return manager().windowsOf(WindowType::FileTransfer).size() == 1; });
    // A main window that was not shown is not registered either, so id 0 is missing from the
    // active set.
    EXPECT_EQ(manager().activeWindowIds().count(0), 0u);
}

TEST_F(MainWindowStart, StartUpLinkThatOnlyAsksForTheProgramLeavesItShown)
{
    // The link has a scheme but names no action or peer, so nothing counts as handled and the main
    // window shows as in a plain start.
    startProcess({"veskara://"});
    EXPECT_TRUE(main->frame()->isVisible());
    EXPECT_EQ(manager().activeWindowIds().count(0), 1u);
    EXPECT_TRUE(manager().windowsOf(WindowType::RemoteDesktop).isEmpty());
}

TEST_F(MainWindowStart, SystemLinkFromTheChannelIsHandledFirst)
{
    // The random suffix keeps this channel's name apart from other runs on the same machine.
    LinkChannel channel(QStringLiteral("veskara-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    channel.setInitialLink(QStringLiteral("veskara://view-camera/66"));
    links = &channel;
    // The same link comes both from the channel and as an argument, yet the wait below looks for a
    // single camera window.
    startProcess({"veskara://view-camera/66"});
    EXPECT_FALSE(main->frame()->isVisible());
    runUntil([&] { return manager().windowsOf(WindowType::ViewCamera).size() == 1; });
    // Links delivered later go to the running main window.
    emit channel.linkReceived(QStringLiteral("veskara://port-forward/67"));
    runUntil([&] { return manager().windowsOf(WindowType::PortForward).size() == 1; });
    // The channel is a local, so the pointer to it is cleared and the process destroyed while it
    // still exists.
    links = nullptr;
    process.reset();
}

TEST_F(MainWindowStart, SubWindowWithItsPageHidesTheSystemTitleBarExceptOnWindowsSeven)
{
    for (const auto& [build, hidden] : {std::pair{22631u, true}, std::pair{7601u, false}}) {
        SCOPED_TRACE(build);
        core = std::make_shared<FakeCoreState>();
        core->windowsBuild = build;
        // Ids start again at 1 in each round's process, so what was noted about the previous
        // window 1 has to go first.
        ready.clear();
        startProcess();
        await(manager().newFileTransfer("1"));
        waitForPage(1);
        runUntil([&] { return facility().frame(1)->isVisible(); });
        EXPECT_EQ(facility().frame(1)->titleBarHidden(), hidden);
        process.reset();
    }
}

TEST_F(MainWindowStart, SubWindowOfUnknownKindStaysWindowless)
{
    startProcess();
    // Type 0 maps to no window kind: the instance is still created, but its launch plan is
    // NoWindow, its frame stays hidden and it reports no app type to the core.
    const int id = facility().createWindow(R"({"type":0})");
    runUntil([&] { return process->instance(id) != nullptr; });
    drainEvents();
    EXPECT_EQ(process->instance(id)->launchPlan().kind, LaunchPlan::Kind::NoWindow);
    EXPECT_FALSE(facility().frame(id)->isVisible());
    EXPECT_EQ(core->appTypes, QStringList{"main"});

    // A start with an id the facility never gave leaves the main window alone.
    process->startInstance({"multi_window", "x", R"({"type":1})"});
    drainEvents();
    EXPECT_EQ(process->instance(0), main);
    EXPECT_TRUE(main->frame()->isVisible());
}

TEST_F(MainWindowStart, FrameOnlyCloseHidesAndEndsWhenNothingElseIsShown)
{
    startProcess();
    // Wait for id 0 to be registered before closing; otherwise the later wait for its absence
    // could succeed at once, before the close had any effect.
    runUntil([&] { return manager().activeWindowIds().count(0) == 1; });
    core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = "N";
    await(manager().newPortForward("3", false));
    waitForPage(1);
    runUntil([&] { return facility().frame(1)->isVisible(); });

    main->frame()->close();
    runUntil([&] { return !manager().activeWindowIds().count(0); });
    EXPECT_FALSE(main->frame()->isVisible());
    EXPECT_TRUE(core->localFlutterOptions.contains("wm_Main"));
    // The port forward window is still shown, so closing the main window saves its frame and hides
    // it without ending the program.
    EXPECT_FALSE(ended);

    // The sub-window hides, saves its frame and reports itself to the main window, which ends the program.
    facility().frame(1)->close();
    runUntil([&] { return ended; });
    EXPECT_TRUE(core->localFlutterOptions.contains("wm_PortForward"));
}

class OtherStarts : public WindowProcessTest {};

TEST_F(OtherStarts, ConnectionManagerStartsHiddenWhenConfigured)
{
    struct Row {
        const char* hideCm;
        const char* background;
        bool shown;
    };
    // Either option alone is enough to start hidden; only the row with both empty shows the
    // window.
    for (const Row& row : {Row{"", "", true}, Row{"true", "", false}, Row{"", "true", false}}) {
        SCOPED_TRACE(std::string(row.hideCm) + "/" + row.background);
        core = std::make_shared<FakeCoreState>();
        core->cmConfig[WindowOptionKey::kHideCm] = row.hideCm;
        core->cmConfig[WindowOptionKey::kBackgroundTerminal] = row.background;
        process = std::make_unique<WindowProcess>(pages, fakeCoreFactory(core), nullptr);
        WindowInstance* cm = process->startInstance({"--cm"});
        // Waits for readiness rather than visibility, because two of the three rows never become
        // visible.
        runUntil([&] { return cm->cmWindowReady(); });
        EXPECT_EQ(cm->frame()->isVisible(), row.shown);
        EXPECT_EQ(core->appTypes, QStringList{"cm"});
        EXPECT_FALSE(cm->windowManager().isResizable());
        if (row.shown) {
            EXPECT_EQ(cm->frame()->size(), QSize(300, 490));
            await(cm->hideCmWindow());
            EXPECT_FALSE(cm->frame()->isVisible());
            // Hiding also drops the opacity to 0, so a later show has to do more than make the
            // frame visible.
            EXPECT_EQ(cm->windowManager().opacity(), 0.0);
            await(cm->showCmWindow());
            EXPECT_TRUE(cm->frame()->isVisible());
            EXPECT_TRUE(cm->tavrixWinManager().activeWindowIds().count(0));
        }
        process.reset();
    }
}

TEST_F(OtherStarts, InstallPageOpensAt800By600)
{
    process = std::make_unique<WindowProcess>(pages, fakeCoreFactory(core), nullptr);
    // The switch is recognised although it is not the first argument.
    WindowInstance* install = process->startInstance({"--x", "--install"});
    runUntil([&] { return install->frame()->isVisible(); });
    EXPECT_EQ(install->frame()->size(), QSize(800, 600));
    // The install page has no desktop type of its own, yet the core is told the app type "main".
    EXPECT_EQ(install->currentDesktopType(), std::nullopt);
    EXPECT_EQ(core->appTypes, QStringList{"main"});
}

TEST(StateGlobalRules, FullscreenMaximisedAndInputSource)
{
    auto coreState = std::make_shared<FakeCoreState>();
    FakeCore core(coreState);
    QList<bool> native;
    // The callback stands in for the native fullscreen switch; the list records each value passed
    // to it.
    StateGlobal state(&core, [&](int, bool on) { native.append(on); });
    EXPECT_EQ(state.tabBarHeight(), 28);
    state.setFullscreen(true);
    // Setting the value it already has must not switch the native window again, so the list still
    // holds one entry.
    state.setFullscreen(true);
    EXPECT_EQ(native, QList<bool>{true});
    EXPECT_EQ(state.tabBarHeight(), 0);
    EXPECT_FALSE(state.showTabBar.value());
    EXPECT_EQ(state.resizeEdgeSize.value(), 0.0);
    // Ignored while fullscreen is on: the maximised flag stays false.
    state.setMaximized(true);
    EXPECT_FALSE(state.maximized.value());
    // With false as the second argument only the state changes. The native callback is not called,
    // so the list keeps its single entry, while the edge size returns from 0 to 5.
    state.setFullscreen(false, false);
    EXPECT_EQ(native, QList<bool>{true});
    EXPECT_EQ(state.resizeEdgeSize.value(), 5.0);
    state.setMaximized(true);
    EXPECT_EQ(state.resizeEdgeSize.value(), 0.0);

    state.getInputSource();
    // The second call is answered from the cached value, so the core sees one request; passing
    // true asks the core again and makes it two.
    state.getInputSource();
    EXPECT_EQ(coreState->calls.count("getInputSource"), 1);
    state.getInputSource(true);
    EXPECT_EQ(coreState->calls.count("getInputSource"), 2);
    EXPECT_FALSE(state.isInputSourceToolkit());

    EXPECT_EQ(state.getLastResolutionGroupValue("p", 0), std::nullopt);
    state.setLastResolutionGroupValue("p", 0, QString("1920x1080"));
    EXPECT_EQ(state.getLastResolutionGroupValue("p", 0), QString("1920x1080"));
    state.resetLastResolutionGroupValues("p");
    EXPECT_EQ(state.getLastResolutionGroupValue("p", 0), std::nullopt);
}

TEST(WindowFrameEdges, OnlyTheTopBandResizes)
{
    WindowFrame frame;
    frame.resize(400, 300);
    // The band is 5 pixels high by default. In a 400 by 300 frame, (2, 2) is near the top and left
    // edges, and (398, 4) is 2 pixels from the right edge and still inside the band, while y = 6
    // lies below it.
    EXPECT_EQ(frame.resizeEdgesAt({2, 2}), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(frame.resizeEdgesAt({200, 2}), Qt::TopEdge);
    EXPECT_EQ(frame.resizeEdgesAt({398, 4}), Qt::TopEdge | Qt::RightEdge);
    EXPECT_EQ(frame.resizeEdgesAt({200, 6}), Qt::Edges{});
    frame.setResizeEdgeSize(0);
    EXPECT_EQ(frame.resizeEdgesAt({200, 0}), Qt::Edges{});
}

TEST(WindowFrameEdges, TheBandLiesOverTheContentWhichStartsAtTheTop)
{
    WindowFrame frame;
    auto* content = new QWidget;
    frame.setContent(content);
    frame.resize(400, 300);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 300)) << "no margin above the content";
    // The band covers rows 0 to 4, so row 2 hits the band and row 5 is the first that belongs to
    // the content.
    EXPECT_EQ(frame.childAt(200, 2), frame.resizeBand());
    EXPECT_EQ(frame.childAt(200, 5), content);
    frame.resize(500, 300);
    EXPECT_EQ(frame.resizeBand()->geometry(), QRect(0, 0, 500, 5)) << "it follows the width";
    frame.setResizeEdgeSize(0);
    // With an edge size of 0 the band no longer covers anything, and the same point now reaches
    // the content.
    EXPECT_EQ(frame.childAt(200, 2), content);
    EXPECT_EQ(content->geometry().top(), 0);
}

// A press in the band that is not a left-button resize reaches what lies under it (the tab bar).
TEST(WindowFrameEdges, OtherPressesInTheBandReachTheContentBelow)
{
    // Notes presses with their local position, and releases. The handlers do not call the base
    // class, which would ignore the event and let it travel on to the parent.
    class Recording : public QWidget {
    public:
        using QWidget::QWidget;
        QStringList events;

    protected:
        void mousePressEvent(QMouseEvent* event) override
        {
            events.append(
                QStringLiteral("press %1,%2").arg(event->position().x()).arg(event->position().y()));
        }
        void mouseReleaseEvent(QMouseEvent*) override { events.append("release"); }
    };
    WindowFrame frame;
    auto* content = new QWidget;
    auto* bar = new Recording(content);
    bar->setGeometry(100, 0, 200, 30);
    frame.setContent(content);
    frame.resize(400, 300);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The band starts at the frame's left edge and the bar at x = 100, so a press at x = 150 must
    // arrive as 150 - 100 = 50 in the bar's own coordinates.
    QTest::mousePress(frame.resizeBand(), Qt::RightButton, {}, QPoint(150, 2));
    QTest::mouseRelease(frame.resizeBand(), Qt::RightButton, {}, QPoint(150, 2));
    EXPECT_EQ(bar->events, (QStringList{"press 50,2", "release"}));
}

} // namespace

namespace {

TEST_F(MainWindowStart, WindowsTenGetsATopBorderLineThatHidesWhenMaximised)
{
    core->windowsBuild = 19045;
    startProcess();
    const auto lines = main->frame()->findChildren<WindowBorderLine*>();
    ASSERT_EQ(lines.size(), 1);
    // isHidden looks at the line's own hidden flag, so the result does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(lines[0]->isHidden());
    // Over the page's top edge, not above it: the page starts at the container's top.
    QWidget* container = lines[0]->parentWidget();
    // Direct children only: widgets nested inside the page have their own smaller geometry and
    // would fail the comparison.
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != lines[0]) {
            EXPECT_EQ(child->geometry(), container->rect()) << "the page fills its container";
        }
    }
    EXPECT_EQ(lines[0]->geometry(), QRect(0, 0, container->width(), 1));
    EXPECT_EQ(main->frame()->resizeEdgeSize(), 5.0);
    // One state change drives both results: the line disappears and the resize edge shrinks from 5
    // to 0.
    main->stateGlobal().setMaximized(true);
    EXPECT_TRUE(lines[0]->isHidden());
    EXPECT_EQ(main->frame()->resizeEdgeSize(), 0.0);
}

TEST_F(MainWindowStart, OtherWindowsVersionsHaveNoBorderLine)
{
    startProcess();
    EXPECT_TRUE(main->frame()->findChildren<WindowBorderLine*>().isEmpty());
}

} // namespace

namespace {

TEST_F(MainWindowStart, EventHandlersPerInstanceKind)
{
    QStringList modes;
    pages.changeDarkMode = [&](WindowContext&, QString mode) -> QCoro::Task<> {
        modes.append(mode);
        co_return;
    };
    startProcess();
    EXPECT_EQ(core->registered, QStringList{"native_ui/native_ui"});

    await(manager().newFileTransfer("1"));
    waitForPage(1);
    // The main window registers only the native_ui handler; the sub-window adds theme, language
    // and its own native_ui, in that order.
    EXPECT_EQ(core->registered, (QStringList{"native_ui/native_ui", "theme/theme", "language/language",
                                             "native_ui/native_ui"}));
    // "dark" is passed on as it is, the unknown value "x" falls back to "system", and an event
    // without the field changes nothing, so three events give two modes.
    for (const char* dark :
         {R"({"name":"theme","dark":"dark"})", R"({"name":"theme","dark":"x"})", R"({"name":"theme"})"})
        await(core->handlers.value("theme/theme")(nlohmann::ordered_json::parse(dark)));
    EXPECT_EQ(modes, (QStringList{"dark", "system"}));

    // "language" rebuilds this window and asks every sub-window to rebuild.
    received.clear();
    await(core->handlers.value("language/language")(nlohmann::ordered_json::parse(R"({"name":"language"})")));
    runUntil([&] { return received[1].contains("rebuild"); });
}

TEST_F(MainWindowStart, LeftShiftInTheMainWindowReachesThePeerLists)
{
    QList<bool> shift;
    pages.setShiftDown = [&](WindowContext&, bool down) { shift.append(down); };
    startProcess();
    // Events go to the native window handle instead of a widget, so no particular widget needs the
    // focus.
    QWindow* window = main->frame()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Shift);
    // Another key typed while Shift is held must not add a report, so the list holds just the
    // press and the release.
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyRelease(window, Qt::Key_Shift);
    EXPECT_EQ(shift, (QList<bool>{true, false}));

    // With this platform's native codes: the left key is reported, the right one is not.
    shift.clear();
    const struct {
        quint32 scanCode;
        quint32 keySym;
        bool left;
    } keys[] = {{50, 0xFFE1, true}, {62, 0xFFE2, false}};
    for (const auto& key : keys) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // Both keys carry the same Qt::Key_Shift, so only the native scan code and key symbol
            // can tell left from right.
            QKeyEvent event(type, Qt::Key_Shift,
                            type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier, key.scanCode,
                            key.keySym, 0);
            // sendEvent delivers synchronously, so the list is complete when the loop ends and
            // needs no waiting.
            QCoreApplication::sendEvent(window, &event);
        }
    }
    EXPECT_EQ(shift, (QList<bool>{true, false}));
}

} // namespace
