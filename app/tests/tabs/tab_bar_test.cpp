/*
 * Drives the tab bar and its pages in real widgets with mouse, key, wheel and window events, then
 * checks the tab controller, the widgets and what the fake core has stored. The page factories in
 * `pages`, and the core values a window needs from its start, are set before startProcess makes
 * the main window; sub-windows are opened afterwards through the manager. Closing, menus and
 * dialogs finish on later turns of the event loop, so steps wait with runUntil, drainEvents or
 * settle before they look at the result.
 */
#include "manual_clock.h"
#include "window_test_fixture.h"

#include "common/state_global.h"
#include "common/window_option_keys.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/add_button.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_item.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/hidden_tab_menu.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/window_action_panel.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"
#include "widgets/close_connection.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_layer.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/popup_menu.h"
#include "widgets/popup_menu_list.h"
#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <iostream>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

using namespace std::chrono_literals;

// The key is also the label, so texts read from the bar can be compared with keys directly.
TabInfo plainTab(const QString& key, bool closable = true)
{
    TabInfo tab;
    tab.key = key;
    tab.label = key;
    tab.closable = closable;
    tab.page = TabPage(new QLabel(key));
    return tab;
}

// A window process with the tab framework installed in its pages. Tests adjust core or pages
// first, then call startProcess, and reach the main window's bar through tabPage and its tabs
// through mainController.
class TabFrameworkTest : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        installTabFramework(pages);
        // Assigned after installTabFramework, so this factory is the one in force whatever that
        // call puts into pages. It makes no widget of its own and only notes the page asked for,
        // which shows how often Settings is really built.
        pages.settingsPage = [this](WindowContext&, const QString& initialPage) -> QWidget* {
            settingsPagesMade.append(initialPage);
            return nullptr;
        };
    }

    // Searched anew at each call, because rebuilding the window replaces the page and a stored
    // pointer would go stale.
    DesktopTabPage* tabPage() const { return main->frame()->findChild<DesktopTabPage*>(); }
    DesktopTabController& mainController() { return main->objects().find<DesktopTabController>(); }
    QStringList keys(const DesktopTabController& controller) const
    {
        QStringList result;
        for (const TabInfo& tab : controller.state().tabs)
            result.append(tab.key);
        return result;
    }
    QStringList stripKeys(const DesktopTab& bar) const
    {
        QStringList result;
        for (DesktopTabItem* item : bar.strip()->items())
            result.append(item->key());
        return result;
    }
    // Waits in real time with the event loop running, which animations and timers on the system
    // clock need; drainEvents alone would not let that time pass.
    void settle(std::chrono::milliseconds wait = 150ms)
    {
        QTest::qWait(static_cast<int>(wait.count()));
        drainEvents();
    }

    QStringList settingsPagesMade;
};

TEST_F(TabFrameworkTest, MainWindowShowsHomeAndOpensSettingsOnDemand)
{
    startProcess();
    ASSERT_TRUE(tabPage());
    DesktopTab& bar = *tabPage()->tabBar();
    // The tab bar draws the title bar now.
    EXPECT_TRUE(main->frame()->titleBarHidden());
    EXPECT_EQ(keys(mainController()), QStringList{"Home"});
    // The controller already holds Home here, but a lone Home tab is not drawn in the strip. Once
    // Settings is added, both appear.
    EXPECT_TRUE(stripKeys(bar).isEmpty());
    EXPECT_EQ(bar.barArea()->height(), DesktopTab::kBarHeight);
    EXPECT_TRUE(tabPage()->settingsButton()->isVisibleTo(main->frame()));

    DesktopTabServices& services = tabServices(*main);
    DesktopTabPage::onAddSetting(services, "general");
    EXPECT_EQ(keys(mainController()), (QStringList{"Home", "Settings"}));
    EXPECT_EQ(mainController().state().selected, 1);
    EXPECT_EQ(stripKeys(bar), (QStringList{"Home", "Settings"}));
    settle();
    EXPECT_EQ(bar.pageArea()->currentWidget()->objectName(), "Settings");

    // Opening again with another page only selects the tab.
    mainController().jumpToByKey("Home");
    ActionIcon* settingsButton = qobject_cast<ActionIcon*>(tabPage()->settingsButton());
    ASSERT_TRUE(settingsButton);
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    EXPECT_EQ(mainController().state().selected, 1);
    // Still a single entry: the button passed through the same open step without calling the
    // factory again, so the page of "general" was reused.
    EXPECT_EQ(settingsPagesMade, QStringList{"general"});
    EXPECT_EQ(mainController().length(), 2);

    // The Settings tab's close button (shown on hover) closes it and selects Home.
    DesktopTabItem* settings = tabPage()->tabBar()->strip()->items().value(1);
    ASSERT_TRUE(settings);
    // Taken before the hover: the close button that appears has to fit into the width the tab
    // already has, or the tabs beside it would move.
    const int width = settings->width();
    EXPECT_FALSE(settings->closeVisible());
    // The enter event is sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(settings, &enter);
    EXPECT_TRUE(settings->closeVisible());
    EXPECT_EQ(settings->width(), width);
    QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
    // The tab goes only after its close question is answered, so its removal is waited for rather
    // than expected right after the click.
    runUntil([&] { return mainController().length() == 1; });
    EXPECT_EQ(mainController().state().selected, 0);
    EXPECT_TRUE(isInHomePage(main->objects()));
}

TEST_F(TabFrameworkTest, RebuildingTheWindowKeepsItsTabsAndPages)
{
    startProcess();
    DesktopTabPage::onAddSetting(tabServices(*main));
    // Becomes null if the page is deleted, which is how the assertion after the rebuild tells that
    // the same page was carried over.
    QPointer<QWidget> settingsPage = mainController().pageOf("Settings");
    // Kept only to compare addresses; the page behind it is gone after the deferred deletions
    // below.
    DesktopTabPage* before = tabPage();
    // Counts with one bar alive. If the rebuild left the old bar's listeners behind, the counts
    // afterwards would be higher.
    const std::size_t barListeners = main->stateGlobal().showTabBar.listenerCount();
    const std::size_t maximizedListeners = main->stateGlobal().maximized.listenerCount();
    main->reloadCurrentWindow();
    // Outside a running event loop, widgets given to deleteLater stay until this call, and the old
    // bar would still be listening.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    DesktopTabPage* after = main->frame()->findChild<DesktopTabPage*>();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(keys(mainController()), (QStringList{"Home", "Settings"}));
    ASSERT_TRUE(settingsPage);
    EXPECT_EQ(after->tabBar()->pageArea()->indexOf(settingsPage), 1);
    // The window's object registry has to name the new bar, or code that looks the bar up there
    // would reach the deleted one.
    EXPECT_EQ(main->objects().tryFind<DesktopTab>(), after->tabBar());
    EXPECT_EQ(settingsPagesMade.size(), 1);
    // The old bar's listeners went with it.
    EXPECT_EQ(main->stateGlobal().showTabBar.listenerCount(), barListeners);
    EXPECT_EQ(main->stateGlobal().maximized.listenerCount(), maximizedListeners);
}

TEST_F(TabFrameworkTest, SettingsCloseAsksTheDraftFirst)
{
    bool answer = false;
    int asked = 0;
    // The answer is read at the time of the question, so one callback first refuses and later
    // agrees.
    pages.settingsConfirmClose = [&](WindowContext&) -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    };
    startProcess();
    DesktopTabServices& services = tabServices(*main);
    DesktopTabPage::onAddSetting(services);
    // A copy, not a reference: a close that succeeds takes the tab out of the list, and the
    // onClose being called must not go with it.
    const TabInfo settings = mainController().state().tabs.at(1);
    settings.onClose();
    runUntil([&] { return asked == 1; });
    // The question was counted before its answer was delivered. This lets the answer arrive, so a
    // tab closed in spite of the refusal would be noticed.
    drainEvents();
    EXPECT_EQ(mainController().length(), 2);
    answer = true;
    settings.onClose();
    runUntil([&] { return mainController().length() == 1; });
}

TEST_F(TabFrameworkTest, IncomingOnlyBuildHidesSettingsAndSizesTheWindowPerTab)
{
    // Set before the window starts, since the settings button is expected to be absent from the
    // first look.
    core->incomingOnly = true;
    startProcess();
    EXPECT_FALSE(tabPage()->settingsButton()->isVisibleTo(main->frame()));
    DesktopTabPage::onAddSetting(tabServices(*main));
    // Each selected tab brings its own size: Settings gives 768 by 600 and a resizable window,
    // Home a computed size that the user cannot change.
    EXPECT_EQ(main->frame()->size(), QSize(768, 600));
    EXPECT_TRUE(main->windowManager().isResizable());
    mainController().jumpToByKey("Home");
    EXPECT_EQ(main->frame()->size(), WindowGeometry::getIncomingOnlyHomeSize().toSize());
    EXPECT_FALSE(main->windowManager().isResizable());
    // With the home tab selected the maximise button is disabled and taps on the bar do nothing.
    DesktopTab& bar = *tabPage()->tabBar();
    EXPECT_FALSE(bar.actionPanel()->maximizeButton()->isEnabledAction());
    bar.onDragAreaTap();
    bar.onDragAreaTap();
    EXPECT_FALSE(main->stateGlobal().maximized.value());
    // The home size is the window's own value, which its home page follows.
    main->stateGlobal().incomingOnlyHomeSize.set(QSizeF(300, 420));
    // Leaves Home and comes back so the size is applied anew. The frame is 11 wider and 38 higher
    // than the value set: 300 by 420 becomes 311 by 458.
    mainController().jumpToByKey("Settings");
    mainController().jumpToByKey("Home");
    EXPECT_EQ(main->frame()->size(), QSize(311, 458));
}

TEST_F(TabFrameworkTest, TwoTapsWithinTheDoubleClickTimeToggleMaximising)
{
    core->doubleClickTime = 500;
    startProcess();
    DesktopTabServices& services = tabServices(*main);
    qint64 now = 10'000;
    // Taps are timed with this function, so the gaps are exact. Taps at 10000 and 10200 are 200
    // apart, under the 500 allowed, and maximise. The one at 10400 follows 10200 closely enough to
    // toggle back, so a tap that ends one pair can begin the next. The tap at 12400 comes 2000
    // later and does nothing.
    services.nowMs = [&] { return now; };
    DesktopTab& bar = *tabPage()->tabBar();
    bar.onDragAreaTap();
    EXPECT_FALSE(main->windowManager().isMaximized());
    now += 200;
    bar.onDragAreaTap();
    EXPECT_TRUE(main->windowManager().isMaximized());
    EXPECT_TRUE(main->stateGlobal().maximized.value());
    now += 200;
    bar.onDragAreaTap();
    EXPECT_FALSE(main->windowManager().isMaximized());
    now += 2000;
    bar.onDragAreaTap();
    EXPECT_FALSE(main->windowManager().isMaximized());
    EXPECT_EQ(bar.actionPanel()->maximizeButton()->message(), "Maximize");
}

TEST_F(TabFrameworkTest, MainWindowCloseAsksTheDraftSavesAndLeavesTheActiveSet)
{
    bool answer = false;
    int asked = 0;
    pages.settingsConfirmClose = [&](WindowContext&) -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    };
    startProcess();
    // The main window has id 0. The close is tried only once the manager counts it as active.
    runUntil([&] { return manager().activeWindowIds().count(0) == 1; });
    main->frame()->close();
    runUntil([&] { return asked == 1; });
    drainEvents();
    EXPECT_TRUE(main->frame()->isVisible());
    // A refused close must not store the window's position either; the option appears only with
    // the close that is accepted.
    EXPECT_FALSE(core->localFlutterOptions.contains("wm_Main"));

    answer = true;
    main->frame()->close();
    runUntil([&] { return ended; });
    EXPECT_TRUE(core->localFlutterOptions.contains("wm_Main"));
}

// A remote-desktop window whose screen is a tab bar with the session tabs of its arguments.
class SubWindowTabsTest : public TabFrameworkTest {
protected:
    void SetUp() override
    {
        TabFrameworkTest::SetUp();
        pages.remoteScreen = [this](WindowContext& window, const nlohmann::ordered_json&) -> QWidget* {
            installPage(window);
            DesktopTabServices& services = tabServices(window);
            auto controller =
                std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, services.clock);
            // Registered in the window's own objects, where closeConnection and the tests look for
            // the controller of this window.
            window.objects().put(controller);
            for (const char* key : {"A", "B", "C"})
                controller->add(plainTab(key));
            DesktopTabOptions options;
            options.selectedBorderColor = QColor(0xFF0071FF);
            options.onWindowCloseButton = [this]() -> QCoro::Task<std::optional<bool>> {
                ++closeQuestions;
                co_return closeAnswer;
            };
            return new DesktopTab(services, controller, options);
        };
    }

    // Starts the process and opens one remote window, whose id is 1 as the first sub-window. The
    // page and the frame's visibility are waited for separately, since the frame may be shown
    // later than its page is installed.
    WindowInstance* openRemote()
    {
        startProcess();
        // Has to be stored before the request, which reads it to choose between a window of its
        // own and a tab.
        core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = "N";
        await(manager().newRemoteDesktop("peer"));
        waitForPage(1);
        runUntil([&] { return facility().frame(1)->isVisible(); });
        return process->instance(1);
    }
    DesktopTab& remoteBar(WindowInstance& window) { return *window.frame()->findChild<DesktopTab*>(); }

    int closeQuestions = 0;
    // The reply to the window's close question. In the closing test false keeps the window and its
    // tabs, while no value lets the close go on.
    std::optional<bool> closeAnswer;
};

TEST_F(SubWindowTabsTest, ClosingFromTheTaskbarAsksTheWindowAndReportsItToTheMainWindow)
{
    WindowInstance* remote = openRemote();
    ASSERT_TRUE(remote);
    DesktopTabController& tabs = remote->objects().find<DesktopTabController>();
    runUntil([&] { return manager().activeWindowIds().count(1) == 1; });

    closeAnswer = false;
    // Hidden first, so that finding it visible after the close request can only come from the
    // request itself.
    remote->frame()->hide();
    remote->frame()->close();
    runUntil([&] { return closeQuestions == 1; });
    drainEvents();
    // Brought to the front first; a refusal leaves the window and its tabs.
    EXPECT_TRUE(remote->frame()->isVisible());
    EXPECT_EQ(tabs.length(), 3);

    closeAnswer = std::nullopt;
    remote->frame()->close();
    // An accepted close hides the window and lists its id as inactive instead of destroying it, so
    // `remote` and its tabs can still be read below.
    runUntil([&] { return manager().inactiveWindowIds().count(1) == 1; });
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_FALSE(remote->frame()->isVisible());
    EXPECT_TRUE(core->localFlutterOptions.contains("wm_RemoteDesktop"));
    EXPECT_EQ(manager().activeWindowIds().count(1), 0u);
}

TEST_F(SubWindowTabsTest, StripSeparatorsPagesAndTheDropDownOfHiddenTabs)
{
    WindowInstance* remote = openRemote();
    DesktopTab& bar = remoteBar(*remote);
    DesktopTabController& tabs = bar.controller();
    // With B selected, neither B nor the tab before it shows a separator; the tab after it does.
    tabs.jumpTo(1, false);
    const QList<DesktopTabItem*> items = bar.strip()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->separatorVisible());
    EXPECT_FALSE(items[1]->separatorVisible());
    EXPECT_TRUE(items[2]->separatorVisible());
    settle();
    EXPECT_EQ(bar.pageArea()->currentWidget(), tabs.pageOf("B"));

    // A narrow window hides tabs; the drop-down lists them in strip order.
    remote->frame()->resize(230, 300);
    settle();
    // Asked for directly, so the list of hidden tabs matches the new width before it is read.
    bar.strip()->updateVisibility();
    ASSERT_FALSE(bar.strip()->invisibleTabKeys().isEmpty());
    EXPECT_TRUE(bar.actionPanel()->dropDown()->isVisibleTo(remote->frame()));
    const auto entries = bar.actionPanel()->hiddenTabEntries();
    ASSERT_FALSE(entries.empty());
    // The number is the tab's place in the whole strip counted from 1, not its place in the menu:
    // C has index 2 and reads "3. C".
    EXPECT_EQ(entries.back().text, "3. C");
    if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const QString path = QDir(dir).filePath(QStringLiteral("remote_window_tabs.png"));
        EXPECT_TRUE(remote->frame()->grab().save(path));
        std::cout << "remote window picture: " << path.toStdString() << std::endl;
    }

    // The drop-down opens the program's popup menu: one entry per hidden tab, in strip order; picking
    // one selects it and closes the menu.
    QTest::mouseClick(bar.actionPanel()->dropDown(), Qt::LeftButton);
    // A null pointer here means that no popup is open or that the open one is of another kind.
    auto* menu = qobject_cast<PopupMenuWindow*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    QList<HiddenTabRow*> rows;
    for (QWidget* row : menu->surface()->list()->rows()) {
        auto* hidden = row->findChild<HiddenTabRow*>();
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(row->height(), HiddenTabRow::kRowHeight);
        rows.append(hidden);
        shown.append(hidden->text());
    }
    QStringList expected;
    for (const TabMenuEntry& entry : entries)
        expected.append(entry.text);
    EXPECT_EQ(shown, expected);
    // Drops the number in front: "3. C" becomes "C", which is also the key, as plainTab uses one
    // text for both.
    const QString picked = entries.front().text.section(". ", 1);
    // If the tab to be picked were already selected, the click would prove nothing.
    ASSERT_NE(tabs.state().tabs[std::size_t(tabs.state().selected)].key, picked);
    QTest::mouseClick(rows.front(), Qt::LeftButton, {}, QPoint(5, HiddenTabRow::kRowHeight / 2));
    runUntil([&] { return QApplication::activePopupWidget() == nullptr; });
    // The menu's task ends on the next turn.
    drainEvents();
    EXPECT_EQ(tabs.state().tabs[std::size_t(tabs.state().selected)].key, picked);
}

TEST_F(TabFrameworkTest, HiddenTabEntriesCloseTheirTabWithTheRedCloseIconWithoutSelectingIt)
{
    startProcess();
    bool closed = false;
    bool tapped = false;
    // The first entry can be closed, the second has an empty close function. The flags tell which
    // of its two functions a click on the first row ran.
    std::vector<TabMenuEntry> entries{TabMenuEntry{"3. C", [&] { tapped = true; }, [&] { closed = true; }},
                                      TabMenuEntry{"4. D", [] {}, {}}};
    bool menuClosed = false;
    // The menu task and the flag are passed as parameters rather than captured. The lambda is a
    // temporary that is gone after this statement, while the coroutine's frame keeps its
    // parameters until it ends.
    QCoro::Task<> menuTask = [](QCoro::Task<> menu, bool& flag) -> QCoro::Task<> {
        co_await std::move(menu);
        flag = true;
    }(showMenu(main->frame(), hiddenTabMenuItems(entries), RelativeRect{10, 10, 300, 200}), menuClosed);
    auto* menu = qobject_cast<PopupMenuWindow*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QList<HiddenTabRow*> rows = menu->findChildren<HiddenTabRow*>();
    ASSERT_EQ(rows.size(), 2);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // A tab without onClose shows no close icon.
    QCoreApplication::sendEvent(rows[1], &enter);
    EXPECT_FALSE(rows[1]->closeShown());
    HiddenTabRow* row = rows[0];
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->closeShown());
    EXPECT_FALSE(row->closeHot());
    const QPoint closeSpot = row->closeRect().center();
    // Entering the row shows the icon but does not light it; only a move over the icon's own
    // rectangle makes it hot.
    QMouseEvent move(QEvent::MouseMove, closeSpot, row->mapToGlobal(closeSpot), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(row, &move);
    EXPECT_TRUE(row->closeHot());
    QTest::mouseClick(row, Qt::LeftButton, {}, closeSpot);
    EXPECT_TRUE(closed);
    // The icon lies within the row, so a click on it must not also count as a pick of the tab.
    EXPECT_FALSE(tapped);
    runUntil([&] { return menuClosed; });
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(SubWindowTabsTest, CloseConnectionClosesTheRemoteWindowsTabThroughItsController)
{
    WindowInstance* remote = openRemote();
    DesktopTabController& tabs = remote->objects().find<DesktopTabController>();
    tabs.jumpTo(1, false);
    // Without a key the selected tab is closed, here B at index 1, leaving A and C. With a key, as
    // below, that tab is closed.
    closeConnection(remote->dialogServices());
    EXPECT_EQ(keys(tabs), (QStringList{"A", "C"}));
    closeConnection(remote->dialogServices(), QStringLiteral("C"));
    EXPECT_EQ(keys(tabs), QStringList{"A"});
    // The main window's own controller is not the remote window's.
    EXPECT_EQ(keys(mainController()), QStringList{"Home"});
}

TEST_F(SubWindowTabsTest, CloseConnectionInATerminalWindowRunsItsCloseWindowHook)
{
    int hookRuns = 0;
    pages.terminalScreen = [&](WindowContext& window, const nlohmann::ordered_json&) -> QWidget* {
        installPage(window);
        DesktopTabServices& services = tabServices(window);
        auto controller = std::make_shared<DesktopTabController>(DesktopTabType::terminal, services.clock);
        window.objects().put(controller);
        for (const char* key : {"t1", "t2"})
            controller->add(plainTab(key));
        // With this hook set, closing the connection runs the hook in place of removing a tab, so
        // both tabs are still there at the end.
        controller->onCloseWindowFromConnection = [&] { ++hookRuns; };
        return new DesktopTab(services, controller);
    };
    startProcess();
    await(manager().newTerminal("peer"));
    waitForPage(1);
    WindowInstance* terminal = process->instance(1);
    ASSERT_TRUE(terminal);
    DesktopTabController& tabs = terminal->objects().find<DesktopTabController>();
    closeConnection(terminal->dialogServices());
    runUntil([&] { return hookRuns == 1; });
    EXPECT_EQ(tabs.length(), 2);
}

TEST_F(SubWindowTabsTest, AddButtonBringsTheMainWindowToTheFront)
{
    WindowInstance* remote = openRemote();
    main->windowManager().hide();
    // The button is given no parent here, so the test owns it and deletes it.
    std::unique_ptr<ActionIcon> add(makeAddButton(tabServices(*remote)));
    EXPECT_EQ(add->message(), "New Connection");
    // No layout sizes the button, so it gets a size by hand; the click goes to its centre.
    add->resize(27, 27);
    QTest::mouseClick(add.get(), Qt::LeftButton);
    runUntil([&] { return main->frame()->isVisible(); });
}

TEST_F(SubWindowTabsTest, ThemeEventsReachOtherWindowsAndUnknownValuesFollowTheSystem)
{
    WindowInstance* remote = openRemote();
    MyTheme& theme = myTheme(*remote);
    // The handler the window registered with the core under this name; calling it does what an
    // event from the core would do.
    const FrameEventHandler handler = core->handlers.value("theme/theme");
    ASSERT_TRUE(handler);
    await(handler({{"name", "theme"}, {"dark", "dark"}}));
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
    EXPECT_EQ(remote->frame()->styleSheet(), MyTheme::darkTheme().styleSheet());
    // An event without the "dark" field changes nothing, unlike the 7 below, which is present but
    // no known mode and so falls back to the system's.
    await(handler({{"name", "theme"}}));
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
    await(handler({{"name", "theme"}, {"dark", 7}}));
    EXPECT_EQ(theme.themeMode(), ThemeMode::system);
    // Only the main window stores and passes the choice on.
    EXPECT_TRUE(core->themeChanges.isEmpty());
}

TEST_F(TabFrameworkTest, CloseConfirmDialogIsAnAlertInTheWindowsOverlayAndStoresTheCheckBoxOnlyOnOk)
{
    startProcess();
    DesktopTabServices& services = tabServices(*main);
    OverlayDialogManager& dialogs = main->dialogManager();
    const QString tag = close_confirm::kTag;
    enum class Answer { okButton, enter, cancelButton, escape };
    struct Row {
        const char* name;
        Answer answer;
        bool keepChecked;
        bool result;
        // No value means that the option must not be stored at all, which differs from the empty
        // text stored for the default.
        std::optional<QString> stored;
    };
    // An "enable-" key stores its default (on) as the empty text.
    for (const Row& row : {Row{"ok-checked", Answer::okButton, true, true, QString("")},
                           Row{"ok-unchecked", Answer::okButton, false, true, QString("N")},
                           Row{"enter", Answer::enter, true, true, QString("")},
                           Row{"cancel", Answer::cancelButton, false, false, std::nullopt},
                           Row{"escape", Answer::escape, true, false, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // The rows share one core. Without this, the empty text stored by an earlier row would
        // still be there when the cancel row expects none.
        core->localOptions.remove("enable-confirm-closing-tabs");
        std::optional<bool> answer;
        // Starts at once and runs up to the open question, so the dialog can be looked up right
        // after this statement; the parameters live in the coroutine's frame after the temporary
        // lambda is gone.
        QCoro::Task<> asking = [](QCoro::Task<bool> question, std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await std::move(question);
        }(closeConfirmDialog(services), answer);

        ASSERT_TRUE(dialogs.existing(tag));
        // The entry added last is the topmost one, which is the dialog just opened.
        auto* layer = qobject_cast<DialogLayer*>(main->rootOverlay()->entries().last());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->window(), main->frame());
        auto* alert = qobject_cast<CustomAlertDialog*>(layer->control());
        ASSERT_NE(alert, nullptr);
        auto* box = alert->findChild<QCheckBox*>(close_confirm::kConfirmBoxName);
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->parentWidget()->maximumWidth(), close_confirm::kMaxWidth);
        // Each row begins with a checked box because the option was removed above and its default
        // is on.
        EXPECT_TRUE(box->isChecked());
        box->setChecked(row.keepChecked);
        switch (row.answer) {
        case Answer::okButton:
            QTest::mouseClick(alert->findChild<QPushButton*>("OK"), Qt::LeftButton);
            break;
        case Answer::cancelButton:
            QTest::mouseClick(alert->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
            break;
        case Answer::enter:
            // The key goes to the check box, not to a button, so the dialog has to answer Enter
            // and Escape while one of its inner widgets receives them.
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Answer::escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        }
        runUntil([&] { return answer.has_value(); });
        EXPECT_EQ(answer, row.result);
        EXPECT_FALSE(dialogs.existing(tag));
        if (row.stored) {
            EXPECT_TRUE(core->localOptions.contains("enable-confirm-closing-tabs"));
            EXPECT_EQ(core->localOptions.value("enable-confirm-closing-tabs"), *row.stored);
        } else
            EXPECT_FALSE(core->localOptions.contains("enable-confirm-closing-tabs"));
    }
}

TEST(TabLabels, PeerLabelAppendsTheStoredHostName)
{
    auto state = std::make_shared<FakeCoreState>();
    FakeCore core(state);
    state->peers["123"] = R"({"id":"123","info":{"hostname":"PC1"}})";
    state->peers["456"] = R"({"id":"456","info":{"hostname":""}})";
    state->peers["789"] = "not json";
    struct Row {
        const char* name;
        QString id;
        QString alias;
        QString label;
    };
    // The host name PC1 is added after an @ unless the shown name already holds it, letter case
    // aside: "my pc1 box" stays as it is. An empty host name, an unreadable record or no record
    // leaves the alias, or the id when there is no alias.
    for (const Row& row :
         {Row{"id-and-host", "123", "", "123@PC1"}, Row{"alias-and-host", "123", "Office", "Office@PC1"},
          Row{"alias-holds-host", "123", "my pc1 box", "my pc1 box"}, Row{"empty-host", "456", "", "456"},
          Row{"unreadable-record", "789", "Lab", "Lab"}, Row{"no-record", "000", "", "000"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(getDesktopTabLabel(core, row.id, row.alias), row.label);
    }
    // tablabelGetter takes the alias from the peer's options, so the label starts with "Desk" and
    // not with the id.
    state->peerOptions[{"123", "alias"}] = "Desk";
    EXPECT_EQ(tablabelGetter(core, "123"), "Desk@PC1");
}

TEST_F(TabFrameworkTest, CompatibleUiModeKeepsTheSystemBarAndDropsTheWindowButtons)
{
    core->windowsBuild = 7601;
    startProcess();
    DesktopTab& bar = *tabPage()->tabBar();
    EXPECT_FALSE(main->frame()->titleBarHidden());
    // The pointers themselves are null in this mode, not merely hidden buttons, so code that uses
    // them has to test for null.
    EXPECT_EQ(bar.actionPanel()->minimizeButton(), nullptr);
    EXPECT_EQ(bar.actionPanel()->maximizeButton(), nullptr);
    EXPECT_EQ(bar.actionPanel()->closeButton(), nullptr);
    // With only Home the whole bar is hidden; with Settings it shows.
    EXPECT_FALSE(bar.barArea()->isVisibleTo(main->frame()));
    DesktopTabPage::onAddSetting(tabServices(*main));
    EXPECT_TRUE(bar.barArea()->isVisibleTo(main->frame()));
}

TEST_F(TabFrameworkTest, WindowEventsKeepTheSharedState)
{
    startProcess();
    StateGlobal& state = main->stateGlobal();
    main->windowManager().maximize();
    drainEvents();
    EXPECT_TRUE(state.maximized.value());
    EXPECT_FALSE(state.isMinimized);
    main->windowManager().minimize();
    drainEvents();
    EXPECT_TRUE(state.isMinimized);
    // The window was maximised just before, yet minimising clears that flag: the shared state
    // describes what the window is now, not what it will return to.
    EXPECT_FALSE(state.maximized.value());
    main->windowManager().restore();
    drainEvents();
    EXPECT_FALSE(state.isMinimized);
    // Focus events are sent by hand, so the check does not depend on the platform really
    // activating a window.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(main->frame(), &activate);
    EXPECT_TRUE(state.isFocused.value());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(main->frame(), &deactivate);
    EXPECT_FALSE(state.isFocused.value());
    // Full screen hides the bar.
    state.setFullscreen(true, false);
    EXPECT_FALSE(tabPage()->tabBar()->barArea()->isVisibleTo(main->frame()));
}

TEST_F(TabFrameworkTest, AMarkupLabelShowsAsTextAndTheTabsPartsTakeTheHover)
{
    startProcess();
    DesktopTabServices& services = tabServices(*main);
    auto controller = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, services.clock);
    controller->add(plainTab("<img src=x>host"));
    DesktopTabOptions options;
    // As the remote window does: the label's row with a badge of its own.
    options.tabBuilder = [](const QString&, QWidget* icon, QWidget* label, TabThemeConf) -> QWidget* {
        // Adding the icon and the label to this layout makes them children of the row. The icon
        // may be null, so it is tested first.
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* badge = new QLabel("b");
        badge->setObjectName("badge");
        badge->setToolTip("fingerprint");
        if (icon)
            layout->addWidget(icon);
        layout->addWidget(badge);
        layout->addWidget(label);
        return row;
    };
    DesktopTab bar(services, controller, options);
    bar.resize(400, 100);
    bar.show();
    settle();
    DesktopTabItem* item = bar.strip()->items().value(0);
    ASSERT_TRUE(item);
    QLabel* label = nullptr;
    // The badge is a QLabel inside the item too, so the tab's label is picked out by its text.
    for (QLabel* candidate : item->findChildren<QLabel*>()) {
        if (candidate->text().contains("host"))
            label = candidate;
    }
    ASSERT_NE(label, nullptr);
    // A QLabel left to guess the format would take this text for rich text and try to show an
    // image instead of the characters.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<img src=x>host");
    auto* badge = item->findChild<QLabel*>("badge");
    ASSERT_NE(badge, nullptr);
    // childAt gives the widget that would receive the pointer, so nothing of the tab may lie over
    // the badge.
    EXPECT_EQ(item->childAt(badge->mapTo(item, badge->rect().center())), badge) << "its tooltip can show";
    // A press on the label still selects the tab.
    controller->add(plainTab("second"));
    settle();
    // Looked up again because the strip has changed since the first lookup.
    item = bar.strip()->items().value(0);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(12, item->height() / 2));
    EXPECT_EQ(controller->state().selected, 0);
}

TEST_F(TabFrameworkTest, RightClickOpensTheTabMenuAndTheWheelScrollsOnceAfterItsDebounce)
{
    startProcess();
    DesktopTabServices& services = tabServices(*main);
    auto controller = std::make_shared<DesktopTabController>(DesktopTabType::terminal, services.clock);
    // Twelve tabs are far wider than the 300 pixels given to the bar below, so the strip has
    // something to scroll.
    for (int i = 0; i < 12; ++i)
        controller->add(plainTab(QStringLiteral("terminal-%1").arg(i)));
    QStringList menus;
    QStringList picked;
    DesktopTabOptions options;
    // As the tab pages do: the program's popup menu in place.
    options.tabMenuBuilder = [&](const QString& key) -> QWidget* {
        menus.append(key);
        PopupMenuItem item;
        item.child = new QLabel(key);
        // The key is captured by value, since the tap comes long after this builder has returned.
        item.onTap = [&picked, key] { picked.append(key); };
        return new PopupMenu({item}, nullptr);
    };
    // The wheel's debounce runs on a clock of the test's.
    ManualClock wheelClock;
    // The fields are filled by position, so their order must follow the struct. All are the main
    // window's own services except the clock, which is declared before the bar and so outlives it.
    DesktopTabServices barServices{services.core,
                                   services.state,
                                   services.theme,
                                   services.objects,
                                   services.dialogManager,
                                   wheelClock,
                                   services.manager,
                                   services.geometry,
                                   services.window,
                                   services.frame,
                                   services.windowId,
                                   services.windowType,
                                   services.compatibleUiMode,
                                   services.confirmClose,
                                   services.lastTapTimeMs,
                                   services.nowMs};
    DesktopTab bar(barServices, controller, options);
    bar.resize(300, 200);
    bar.show();
    settle();
    DesktopTabItem* first = bar.strip()->items().value(0);
    ASSERT_TRUE(first);
    // A press without a release is enough: the menu opens on the press.
    QTest::mousePress(first, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(menus, QStringList{"terminal-0"});
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    // Picking an item closes the menu.
    auto* menuItems = popup->findChild<PopupMenuList*>();
    ASSERT_NE(menuItems, nullptr);
    QTest::mouseClick(menuItems->rows().value(0), Qt::LeftButton);
    EXPECT_EQ(picked, QStringList{"terminal-0"});
    runUntil([&] { return QApplication::activePopupWidget() == nullptr; });
    // Terminal windows have no drop-down.
    EXPECT_FALSE(bar.actionPanel()->dropDown()->isVisibleTo(&bar));

    ASSERT_TRUE(bar.strip()->canScroll());
    QScrollBar* scroll = bar.strip()->horizontalScrollBar();
    // Selecting brings the tab into view: the last one added, then the first again.
    EXPECT_GT(scroll->value(), 0);
    controller->jumpTo(0);
    // Long enough for the animated scroll back to the first tab to finish, so the wheel test
    // begins at 0.
    settle(500ms);
    EXPECT_EQ(scroll->value(), 0);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(5, 5), bar.strip()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the viewport, the widget through which a scroll area receives its wheel events.
        QCoreApplication::sendEvent(bar.strip()->viewport(), &wheel);
    }
    EXPECT_EQ(wheelClock.pendingCount(), 1u) << "one debounce for the three events";
    // One millisecond short of the delay: the timer must still be pending and the strip must not
    // have moved.
    wheelClock.advance(std::chrono::milliseconds(TabStrip::kWheelDebounceMs - 1));
    drainEvents();
    EXPECT_EQ(wheelClock.pendingCount(), 1u) << "not before the debounce";
    EXPECT_EQ(scroll->value(), 0);
    wheelClock.advance(1ms);
    // One step of the last event: 2.5 times its 100 pixels, animated.
    const int target = std::min(250, scroll->maximum());
    ASSERT_GT(target, 0);
    EXPECT_TRUE(runUntil([&] { return scroll->value() == target; }));
    EXPECT_EQ(wheelClock.pendingCount(), 0u);
}

// Runs its picture test once for each theme name in the list at the end.
class MainWindowPictures : public TabFrameworkTest, public testing::WithParamInterface<const char*> {};

TEST_P(MainWindowPictures, MainWindowWithHomeAndSettingsTabs)
{
    // Stored before the start, so the window is built in this theme from the beginning.
    core->localOptions["theme"] = GetParam();
    startProcess();
    DesktopTabPage::onAddSetting(tabServices(*main));
    main->frame()->resize(800, 500);
    settle(400ms);
    const QPixmap picture = main->frame()->grab();
    // grab measures its picture in device pixels, so this equality holds at a device pixel ratio
    // of 1.
    EXPECT_EQ(picture.size(), QSize(800, 500));
    const bool dark = QString(GetParam()) == "dark";
    // A point in the page area, well below the bar, where only the page's background is expected.
    const QColor background = picture.toImage().pixelColor(400, 300);
    EXPECT_EQ(background.rgb(), dark ? QColor(0xFF18191E).rgb() : QColor(Qt::white).rgb());
    // The picture is written only when this variable names a folder; an ordinary run leaves no
    // files behind.
    if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const QString path = QDir(dir).filePath(QStringLiteral("main_window_tabs_%1.png").arg(GetParam()));
        EXPECT_TRUE(picture.save(path));
        std::cout << "main window picture: " << path.toStdString() << std::endl;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, MainWindowPictures, testing::Values("light", "dark"));

} // namespace
