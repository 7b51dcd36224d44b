// The toolbar in remote windows over the stand-in core: what shows for which peer, hiding it from
// the tab menu, and a drop on the right edge that the peer's next session starts from.
#include "remote_window_fixture.h"

#include "core/platform_ffi.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_handle.h"
#include "desktop/widgets/toolbar_state.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/system_clipboard.h"
#include "widgets/toolbar/toolbar_icon_buttons.h"
#include "widgets/vesk_windows_login_paste_button.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMouseEvent>

namespace {

using namespace remote_testing;

class ToolbarWindow : public RemoteWindow {
protected:
    void SetUp() override
    {
        // The base comes first: the file goes into the home folder it provides. The file is
        // flushed when config is destroyed at the end of SetUp.
        RemoteWindow::SetUp();
        QFile config(QDir(home.path()).filePath("standin-config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(R"({"remote_peers": {
            "*": {"fps": 0, "displays": [{"x": 0, "y": 0, "width": 64, "height": 32}]},
            "100000001": {"platform": "Windows", "version": "1.4.8",
                          "displays": [{"x": 0, "y": 0, "width": 64, "height": 32},
                                       {"x": 64, "y": 0, "width": 64, "height": 32}]},
            "100000003": {"platform": "Linux", "platform_additions": {"is_wayland": true}}}})");
    }

    // Null as long as the page's layer holds no toolbar, so callers poll it.
    static RemoteToolbar* toolbarOf(RemotePage& page)
    {
        return page.toolbarLayer()->findChild<RemoteToolbar*>();
    }
    // The page's toolbar once shown.
    RemoteToolbar* shownToolbar(WindowInstance& remote, const QString& peer)
    {
        RemotePage* page = pageOf(remote, peer);
        // ASSERT_NE can't be used in a function that returns a value, so the failure is noted here
        // and null goes back for the caller to assert on.
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        firstFrame(*page);
        RemoteToolbar* toolbar = nullptr;
        // The toolbar is looked up again on every pass, since the widget, its view and its
        // measured size may each come later than the one before. If the wait runs out, the failure
        // is recorded and the last pointer found is still returned.
        EXPECT_TRUE(runUntil([&] {
            toolbar = toolbarOf(*page);
            return toolbar && toolbar->toolbarView() && toolbar->toolbarSize();
        }));
        return toolbar;
    }
    // A remote window with the peer's tab, and the tab's toolbar once shown.
    RemoteToolbar* openToolbar(WindowInstance& main, const QString& peer, WindowInstance** remote = nullptr)
    {
        WindowInstance* window = openRemote(main, peer);
        if (remote)
            *remote = window;
        return window ? shownToolbar(*window, peer) : nullptr;
    }
    // Takes a point in toolbar coordinates and sends the event straight to the grip, wherever the
    // point lies. A drag can thus go on far outside the grip, as with a real grabbed mouse. A
    // release reports no buttons held, because Qt gives the state after the event.
    static void mouse(RemoteToolbar& toolbar, QEvent::Type type, QPointF at)
    {
        QWidget* grip = toolbar.handleBar()->grip();
        const QPointF global = toolbar.mapToGlobal(at);
        const QPointF local = grip->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QCoreApplication::sendEvent(grip, &event);
    }
};

TEST_F(ToolbarWindow, AWindowsPeerShowsPinAndPasteAtTheTopCentreAndTheTabMenuHidesIt)
{
    WindowInstance* remote = nullptr;
    RemoteToolbar* toolbar = openToolbar(*startMain(), "100000001", &remote);
    ASSERT_NE(toolbar, nullptr);
    RemotePage* page = pageOf(*remote, "100000001");
    EXPECT_NE(toolbar->rowItem("pinMenu"), nullptr);
    EXPECT_NE(toolbar->rowItem("windowsLoginPasteButton"), nullptr);
    QWidget* view = toolbar->toolbarView();
    EXPECT_EQ(view->y(), 0);
    // One pixel of slack covers the rounding of QRect::center(), which is a whole number.
    EXPECT_NEAR(view->geometry().center().x(), toolbar->width() / 2.0, 1);
    EXPECT_EQ(toolbar->geometry(), page->toolbarLayer()->rect()) << "the layer is the page under the tab bar";
    // Only the toolbar takes the pointer: the layer's empty area lets it through.
    QWidget* layer = page->toolbarLayer();
    EXPECT_EQ(layer->childAt(view->geometry().center()) != nullptr, true);
    EXPECT_EQ(page->childAt(layer->mapTo(page, QPoint(5, layer->height() - 5))) == layer, false);

    for (const auto& item : tabs(*remote).tabMenuItems("100000001")) {
        if (item.text == "Hide Toolbar")
            item.action();
    }
    // The view is gone as soon as the action has run, while the core's call is waited for below.
    EXPECT_EQ(toolbar->toolbarView(), nullptr) << "hidden, handle bar included";
    ASSERT_TRUE(runUntil([&] { return !callsOf("session_toggle_option").empty(); }));
    EXPECT_EQ(callsOf("session_toggle_option").back().at("value"), "hide-toolbar");
    // The menu is asked for again, as the earlier items carry the text from before the switch.
    QStringList texts;
    for (const auto& item : tabs(*remote).tabMenuItems("100000001"))
        texts.append(item.text);
    EXPECT_TRUE(texts.contains("Show Toolbar"));
}

TEST_F(ToolbarWindow, OverTheImageItCollapsesAfterFiveSecondsThenPinsAndGoesFullScreen)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = nullptr;
    RemoteToolbar* toolbar = openToolbar(*main, "100000001", &remote);
    ASSERT_NE(toolbar, nullptr);
    QElapsedTimer waited;
    // Started before the pointer enters, so the measured time can't come out shorter than the real
    // delay.
    waited.start();
    pageOf(*remote, "100000001")->state()->enterView(); // the pointer enters the image
    // The missing pin button is the sign of the collapse. The wait has to allow for more than five
    // seconds.
    ASSERT_TRUE(runUntil([&] { return toolbar->rowItem("pinMenu") == nullptr; }));
    EXPECT_GE(waited.elapsed(), 4500) << "about 5 s: the window's coarse timers may fire a little early";
    EXPECT_NE(toolbar->handleBar(), nullptr) << "the handle bar stays";

    // The same button that collapses the toolbar opens it again here.
    toolbar->handleBar()->collapseButton()->click();
    ASSERT_TRUE(runUntil([&] { return toolbar->rowItem("pinMenu") != nullptr; }));
    // Looked up afresh, since the row was taken away by the collapse and then rebuilt.
    auto* pin = qobject_cast<toolbar::IconMenuButton*>(toolbar->rowItem("pinMenu"));
    ASSERT_NE(pin, nullptr);
    const QPointF centre = QRectF(pin->face()->rect()).center();
    // A click is a press followed by a release, both sent to the button's face, the widget that
    // handles the pointer.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, pin->face()->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(pin->face(), &click);
    }
    // Read through the main window although the click was in the remote one: the pin is stored for
    // both.
    ASSERT_TRUE(runUntil([&] {
        return main->core().platformFFI()->ffiBind().getLocalFlutterOption("remoteMenubarState") ==
               R"({"pin":true})";
    }));

    toolbar->handleBar()->fullscreenButton()->click();
    EXPECT_TRUE(remote->stateGlobal().fullscreen.value());
    // The full screen flag is set at once but the button may follow later. The handle bar is
    // fetched on each pass, as it may be replaced meanwhile.
    ASSERT_TRUE(runUntil([&] { return toolbar->handleBar() && toolbar->handleBar()->minimizeButton(); }))
        << "minimise is offered in full screen";
    EXPECT_EQ(toolbar->handleBar()->fullscreenButton()->toolTip(), "Exit Fullscreen");
}

TEST_F(ToolbarWindow, ThePasteButtonSendsTheClipboardWholeAndNothingLogsIt)
{
    WindowInstance* remote = nullptr;
    RemoteToolbar* toolbar = openToolbar(*startMain(), "100000001", &remote);
    ASSERT_NE(toolbar, nullptr);
    auto* paste = qobject_cast<VeskWindowsLoginPasteButton*>(toolbar->rowItem("windowsLoginPasteButton"));
    ASSERT_NE(paste, nullptr);
    // Mixed case, a digit, a hyphen, a letter outside ASCII and a space: lost characters, changed
    // case or a wrong encoding would all show in the comparison.
    const QString secret = QStringLiteral("Pa55-w\u00F6rd x");
    putOnSystemClipboard(secret);
    // Capturing starts before the send, so anything logged on the way is caught.
    LogCapture log;
    await(paste->send());
    ASSERT_TRUE(runUntil([&] { return !callsOf("session_input_string").empty(); }));
    EXPECT_EQ(callsOf("session_input_string").back().at("value"), secret.toStdString());
    // Late log lines get time to arrive before the search.
    settle();
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

TEST_F(ToolbarWindow, ADropOnTheRightEdgeIsWhereTheNextSessionStarts)
{
    WindowInstance* main = startMain();
    // Awaited before the remote window opens, so that its toolbar starts with docking on other
    // edges allowed.
    await(main->core().platformFFI()->ffiBind().mainSetLocalOption("allow-multi-edge-toolbar-dock", "Y"));
    WindowInstance* remote = nullptr;
    RemoteToolbar* toolbar = openToolbar(*main, "100000001", &remote);
    ASSERT_NE(toolbar, nullptr);
    QWidget* grip = toolbar->handleBar()->grip();
    const QPointF start = grip->mapTo(toolbar, QPointF(grip->rect().center()));
    // Five pixels from the right side at half height, where the right edge is clearly the nearest.
    const QPointF right(toolbar->width() - 5, toolbar->height() / 2.0);
    mouse(*toolbar, QEvent::MouseButtonPress, start);
    // As a real drag would, the pointer makes a small step before it travels to the edge.
    mouse(*toolbar, QEvent::MouseMove, start + QPointF(20, 20));
    mouse(*toolbar, QEvent::MouseMove, right);
    mouse(*toolbar, QEvent::MouseButtonRelease, right);
    // The toolbar's own edge changes with the release; the option sent to the core comes after and
    // is waited for.
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::right);
    ASSERT_TRUE(runUntil([&] {
        // All recorded calls are searched, because other peer options may be stored after the
        // edge.
        for (const Json& args : callsOf("session_peer_option")) {
            if (args.at("name") == "remote-menubar-edge" && args.at("value") == "right")
                return true;
        }
        return false;
    }));

    // Closing the tab ends the first session. The toolbar found above must not be used from here
    // on.
    tabs(*remote).controller()->closeBy(QString("100000001"));
    settle();
    await(main->tavrixWinManager().newRemoteDesktop("100000001"));
    ASSERT_TRUE(runUntil([&] {
        // The window is fetched from the process again instead of trusting the earlier pointer,
        // which may not outlive its last tab.
        WindowInstance* window = process->instance(1);
        return window && pageOf(*window, "100000001");
    }));
    RemoteToolbar* again = shownToolbar(*process->instance(1), "100000001");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->dockEdge(), ToolbarEdge::right);
    // The last column inside the toolbar's width is width - 1, so the view lies flush with the
    // right side.
    EXPECT_EQ(again->toolbarView()->geometry().right(), again->width() - 1);
}

TEST_F(ToolbarWindow, ALinuxPeerInASecondTabHasNoPasteButton)
{
    WindowInstance* main = startMain();
    WindowInstance* remote = nullptr;
    ASSERT_NE(openToolbar(*main, "100000001", &remote), nullptr);
    // A second tab in the same window, with a toolbar of its own.
    await(main->tavrixWinManager().newRemoteDesktop("100000003"));
    // The page is looked for in the first tab's window, which proves that the new tab joined it
    // rather than opening another.
    ASSERT_TRUE(runUntil([&] { return pageOf(*remote, "100000003") != nullptr; }));
    RemoteToolbar* toolbar = shownToolbar(*remote, "100000003");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_NE(toolbar->rowItem("pinMenu"), nullptr);
    EXPECT_EQ(toolbar->rowItem("windowsLoginPasteButton"), nullptr);
    // The first tab keeps its paste button, so the choice is made for each peer and not for the
    // whole window.
    EXPECT_NE(toolbarOf(*pageOf(*remote, "100000001"))->rowItem("windowsLoginPasteButton"), nullptr);
}

} // namespace
