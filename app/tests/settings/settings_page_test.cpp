// The settings page in a real main window over the stand-in core.
#include "id_api_test_server.h"
#include "standin_window_fixture.h"

#include "common/object_registry.h"
#include "common/state_global.h"
#include "desktop/pages/desktop_setting_cards.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "instance/main_home_page.h"
#include "instance/settings_window.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/my_theme.h"
#include "models/settings_draft.h"
#include "models/settings_draft_native.h"
#include "models/user_model.h"
#include "widgets/avatar_widget.h"
#include "widgets/dialog_layer.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/set_password_dialog.h"
#include "widgets/setting_widgets.h"
#include "widgets/settings_save_bar.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <iostream>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;
using Key = SettingsTabKey;
using Json = nlohmann::ordered_json;
using namespace settings_texts;

class SettingsWindow : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        installTabFramework(pages);
        installSettings(pages);
    }

    // Starts the main window with `config` as the stand-in's configuration.
    void start(const QByteArray& config = "{}")
    {
        writeConfig(config);
        main = startMain();
        // FFI is looked up with tryFind() because it may not be there yet while polling; tabs()
        // and ffi() use find(), so both objects must exist before a test touches them.
        ASSERT_TRUE(runUntil([this] {
            return main->objects().isRegistered<DesktopTabController>() && main->objects().tryFind<FFI>();
        }));
        main->frame()->resize(1000, 640);
    }
    DesktopTabServices& services() { return tabServices(*main); }
    DesktopTabController& tabs() { return main->objects().find<DesktopTabController>(); }
    SettingsOptions& options() { return *settingsOptions(*main); }
    SettingsDraft& draft() { return options().draft(); }
    FFI& ffi() { return main->objects().find<FFI>(); }

    // Adds the tab by its key name, lets the queued calls run and then searches for the page, so
    // the result is null if no page was built.
    DesktopSettingPage* open(Key key = Key::general)
    {
        DesktopTabPage::onAddSetting(services(), settingsTabKeyName(key));
        drainEvents();
        return page();
    }
    // Searches the frame on each call instead of keeping a pointer, so it turns null once a closed
    // page is really destroyed and finds the new one after reopening.
    DesktopSettingPage* page() const { return main->frame()->findChild<DesktopSettingPage*>(); }
    // Hands over the list of tabs this build shows together with the wanted key; a key outside
    // that list leaves the page where it is.
    void switchTo(Key key)
    {
        await(DesktopSettingPage::switch2page(
            services(), DesktopSettingPage::tabKeys(main->objects(), *ffi().homeCoreCalls()), key));
        drainEvents();
    }
    // Turns the pager's index back into a key through the same list of shown tabs, so the pager's
    // pages must stand in the order of tabKeys(). Index 0, for example, is Key::general.
    Key shownTab(DesktopSettingPage* shown) const
    {
        return DesktopSettingPage::tabKeys(main->objects(), *main->objects().find<FFI>().homeCoreCalls())
            .at(shown->pager()->currentIndex());
    }
    // Presses the middle of the widget, so a 100 by 30 button is hit at (50, 15). A null widget
    // fails the test and returns before it is dereferenced.
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        drainEvents();
    }
    // Matches the object name, not the caption, and looks only inside dialog layers, so a button
    // of the page itself is not picked up. Hidden buttons are skipped, and null means not shown
    // yet, which lets callers poll with it.
    QPushButton* dialogButton(const QString& name)
    {
        for (auto* layer : main->frame()->findChildren<DialogLayer*>())
            for (auto* button : layer->findChildren<QPushButton*>(name))
                if (button->isVisible())
                    return button;
        return nullptr;
    }
    bool confirmShown() { return main->dialogManager().existing(QString::fromLatin1(kConfirmTag)); }
    // Puts exactly one value into the draft without writing it to the core; saving or discarding
    // is left to the test.
    void stage() { await(options().setLocal("settings-test", "Y")); }
    // Does nothing unless the environment variable names a directory, so ordinary runs skip the
    // wait as well. The directory has to exist already, since saving a pixmap does not create it;
    // a failed save fails the test but lets it go on.
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // The tab's page is shown after the controller's jump delay.
        QTest::qWait(int(DesktopTabController::kPageJumpDelay.count()) * 2);
        const QString path = QDir(dir).filePath(name + ".png");
        EXPECT_TRUE(main->frame()->grab().save(path));
        std::cout << "picture: " << path.toStdString() << std::endl;
    }

    WindowInstance* main = nullptr;
};

TEST_F(SettingsWindow, TheBuildDecidesTheTabsAndAHiddenTabOpensNothing)
{
    // The option hides the safety tab, which leaves the seven keys checked below and a pager count
    // of 7.
    start(R"({"buildin_options": {"hide-security-settings": "Y"}, "build": {"plugin_feature": true}})");
    DesktopSettingPage* shown = open(Key::safety);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shownTab(shown), Key::general) << "a hidden initial tab opens the first";
    EXPECT_EQ(shown->selectedTab().value(), Key::general);
    EXPECT_EQ(shown->tabEntry(Key::safety), nullptr);
    for (Key key :
         {Key::general, Key::network, Key::display, Key::plugin, Key::account, Key::printer, Key::about})
        EXPECT_NE(shown->tabEntry(key), nullptr) << settingsTabKeyName(key).toStdString();
    EXPECT_EQ(shown->pager()->count(), 7);
    shot("settings-page-light");

    // Moving to display first tells two behaviours apart: opening with a hidden key falls back to
    // general, while switching to a hidden key stays on the current tab.
    switchTo(Key::display);
    switchTo(Key::safety);
    EXPECT_EQ(shownTab(shown), Key::display) << "a hidden tab does nothing";
    // With seven pages the valid positions are 0 to 6, so 99 must leave the selection alone.
    shown->pager()->jumpToPage(99);
    EXPECT_EQ(shown->selectedTab().value(), Key::display) << "a position past the end";
    EXPECT_EQ(settingsTabKeyText(Key::safety), "SettingsTabKey.safety");
}

TEST_F(SettingsWindow, Switch2pageSelectsAndMovesTheOpenPageAndAReopenedOne)
{
    start();
    DesktopSettingPage* first = open(Key::about);
    EXPECT_EQ(shownTab(first), Key::about);
    // Leaves the settings tab, so the next switch has to select it again as well as move its
    // pager.
    tabs().jumpTo(0);
    switchTo(Key::display);
    EXPECT_EQ(tabs().state().selected, tabs().indexOf("Settings"));
    EXPECT_EQ(page(), first) << "the open page is moved, not made again";
    EXPECT_EQ(shownTab(first), Key::display);
    EXPECT_EQ(first->selectedTab().value(), Key::display);

    tabs().closeBy(QStringLiteral("Settings"));
    // Qt holds back deferred deletes while processEvents() is called from the test body outside a
    // running loop, so they are sent by hand here; otherwise the closed page could linger and the
    // wait would run into its bound.
    ASSERT_TRUE(runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page() == nullptr;
    }));
    // The pager's registration must go with the page, because the reopened page below has to be
    // steered through its own pager.
    EXPECT_FALSE(main->objects().isRegistered<SettingsPager>(DesktopSettingPage::kControllerTag));
    // With no settings page open, the same call has to create one and start it at the wanted tab.
    switchTo(Key::account);
    DesktopSettingPage* second = page();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shownTab(second), Key::account);
    switchTo(Key::general);
    EXPECT_EQ(shownTab(second), Key::general) << "the reopened page moves";
}

TEST_F(SettingsWindow, ATabClickAsksTheDraftAndRebuildsThePages)
{
    start();
    DesktopSettingPage* shown = open();
    click(shown->tabEntry(Key::general));
    EXPECT_FALSE(confirmShown()) << "the selected entry asks nothing";
    EXPECT_EQ(shown->rebuildCount(), 0);

    stage();
    // Kept only to compare addresses after the rebuild; it must not be dereferenced then, as the
    // pages have been replaced.
    QWidget* before = shown->pager()->currentWidget();
    click(shown->tabEntry(Key::display));
    ASSERT_TRUE(runUntil([&] { return confirmShown(); }));
    shot("settings-confirm-dialog");
    // Back cancels the move: the tab, the staged value and the existing pages all stay as they
    // were.
    click(dialogButton(kBack));
    ASSERT_TRUE(runUntil([&] { return !confirmShown(); }));
    EXPECT_EQ(shownTab(shown), Key::general);
    EXPECT_EQ(draft().count(), 1) << "staged values stay";
    EXPECT_EQ(shown->rebuildCount(), 0);

    click(shown->tabEntry(Key::display));
    ASSERT_TRUE(runUntil([&] { return confirmShown(); }));
    click(dialogButton(kDiscard));
    ASSERT_TRUE(runUntil([&] { return shownTab(shown) == Key::display; }));
    EXPECT_FALSE(draft().dirty());
    EXPECT_EQ(shown->rebuildCount(), 1);
    EXPECT_EQ(shown->selectedTab().value(), Key::display);
    // Index 0 is the general page, the same tab `before` was taken from, so the comparison is
    // between the old and new widget of one tab.
    shown->pager()->setCurrentIndex(0);
    EXPECT_NE(shown->pager()->currentWidget(), before) << "every tab page is new";
}

TEST_F(SettingsWindow, TheSettingsTabAndTheMainWindowCloseOnlyAfterTheDraftAgrees)
{
    start();
    open();
    stage();
    // Looks the tab up afresh on each call, because its position and the reference into the list
    // hold only for the current state. The tab must still be open, as a negative index is no valid
    // position.
    const auto settingsTab = [this]() -> const TabInfo& {
        return tabs().state().tabs.at(tabs().indexOf("Settings"));
    };
    settingsTab().onClose();
    ASSERT_TRUE(runUntil([&] { return confirmShown(); }));
    click(dialogButton(kBack));
    ASSERT_TRUE(runUntil([&] { return !confirmShown(); }));
    EXPECT_GE(tabs().indexOf("Settings"), 0);

    // The value staged at the top is still there after Back, so the window close has to ask too,
    // without staging again.
    requestWindowClose(*main);
    ASSERT_TRUE(runUntil([&] { return confirmShown(); }));
    click(dialogButton(kBack));
    ASSERT_TRUE(runUntil([&] { return !confirmShown(); }));
    EXPECT_TRUE(main->frame()->isVisible()) << "the window stays";

    settingsTab().onClose();
    ASSERT_TRUE(runUntil([&] { return confirmShown(); }));
    click(dialogButton(kDiscard));
    // indexOf() turns negative once the tab is gone, which here happens only after Discard has
    // emptied the draft.
    ASSERT_TRUE(runUntil([&] { return tabs().indexOf("Settings") < 0; }));
    EXPECT_FALSE(draft().dirty());
}

TEST_F(SettingsWindow, AWindowClosingWhileASaveWaitsEndsQuietly)
{
    start();
    DesktopSettingPage* shown = open();
    standin_set_write_lag("settings-test", -1);
    stage();
    // The click starts the save without waiting for it; draining the queue is enough to reach the
    // saving state, and waiting for the end would defeat the test.
    shown->saveBar()->saveButton()->click();
    drainEvents();
    ASSERT_TRUE(draft().saving());
    EXPECT_EQ(shown->saveBar()->saveButton()->text(), kSaving);
    shot("settings-save-bar-saving");
    // The tear-down closes the window while the save waits on its clock.
}

TEST_F(SettingsWindow, SavingFromTheBarWritesAndShowsTheNotice)
{
    start();
    DesktopSettingPage* shown = open();
    stage();
    EXPECT_EQ(shown->saveBar()->text()->text(), "1 ungespeicherte Aenderungen");
    shot("settings-save-bar-unsaved");
    shown->saveBar()->saveButton()->click();
    // The rebuild marks the end of the save. The option is then read from the core itself, which
    // shows that the value was written and not merely staged.
    ASSERT_TRUE(runUntil([&] { return shown->rebuildCount() == 1; }));
    EXPECT_EQ(options().core().mainGetLocalOption("settings-test"), "Y");
    EXPECT_EQ(shown->saveBar()->text()->text(), kIdle);
    ASSERT_TRUE(runUntil([&] { return !callsOf("main_change_language").empty(); }));
    shot("settings-saved");
}

TEST_F(SettingsWindow, ThePageLocksWhileAViewingPeerMayNotChangeIt)
{
    start();
    DesktopSettingPage* shown = open();
    standin_set_answer("main_get_common", R"("")");
    // Dimming needs two things at once: an access mode that locks and at least one video
    // connection. With "view" the page is clear at count 0, dimmed at 1 and clear again at 0; with
    // "full" a count of 1 changes nothing.
    for (const char* mode : {"view", "full"}) {
        SCOPED_TRACE(mode);
        await(options().core().mainSetOption("access-mode", mode));
        const bool locks = std::string(mode) == "view";
        ASSERT_TRUE(runUntil([&] { return shown->canBlock() == locks; }));
        EXPECT_FALSE(shown->dimmed()) << "no video connection yet";
        main->stateGlobal().videoConnCount.set(1);
        EXPECT_EQ(shown->dimmed(), locks);
        EXPECT_EQ(shown->findChild<QWidget*>("settingsDimMask")->isVisible(), locks);
        if (locks)
            shot("settings-locked");
        // Going back to 0 also gives the next mode its starting point, as each round first expects
        // an undimmed page without a connection.
        main->stateGlobal().videoConnCount.set(0);
        EXPECT_FALSE(shown->dimmed());
    }
}

TEST_F(SettingsWindow, TheAccountCardFollowsTheUser)
{
    // Avatars at web addresses are asked of a closed local port.
    start(R"({"api_server": "http://127.0.0.1:9"})");
    DesktopSettingPage* shown = open(Key::account);
    UserModel& user = ffi().userModel();
    // Searched anew each time, since the card's content changes with the user and an earlier
    // button may be gone.
    const auto action = [&] { return shown->findChild<QPushButton*>("accountAction"); };
    ASSERT_TRUE(runUntil([&] { return action() != nullptr; }));
    EXPECT_EQ(action()->text(), "Login");
    EXPECT_EQ(shown->findChild<QFrame*>("accountUserBox"), nullptr);
    shot("settings-account-signed-out");

    // The rows cover the naming rule: a display name that differs from the user name is shown with
    // the handle, a blank one falls back to the user name, and one equal to it is not repeated. A
    // picture widget is expected for both a server path and an inline image, but not for an empty
    // avatar.
    const struct {
        const char* user;
        const char* display;
        const char* avatar;
        const char* label;
        const char* shownName;
        bool picture;
    } rows[] = {
        {"demo", "Demo User", "/avatars/demo.png", "Logout (Demo User (@demo))", "Demo User", true},
        {"demo", "   ", "", "Logout (demo)", "demo", false},
        {"demo", "demo", "data:image/png;base64,AAAA", "Logout (demo)", "demo", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        user.displayName().set(row.display);
        user.avatar().set(row.avatar);
        // Set last, so the display name and avatar are already in place when the user name makes
        // the card show a signed-in user.
        user.userName().set(row.user);
        drainEvents();
        ASSERT_TRUE(runUntil([&] { return action() && action()->text() == row.label; }));
        auto* box = shown->findChild<QFrame*>("accountUserBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findChild<QLabel*>("accountHandle")->text(), "@demo");
        EXPECT_EQ(box->findChild<QLabel*>("accountDisplayName")->text(), row.shownName);
        auto* avatar = box->findChild<AvatarWidget*>("accountAvatar");
        EXPECT_EQ(avatar != nullptr, row.picture);
        if (avatar && QString(row.avatar).startsWith('/')) {
            EXPECT_EQ(avatar->requestedUrl().toString(), "http://127.0.0.1:9/avatars/demo.png");
        }
        if (row.picture && QString(row.avatar).startsWith('/'))
            shot("settings-account-signed-in");
        // Signs out between rows. The last two rows share the label "Logout (demo)", so without
        // this the wait for the third could be met by the second row's card.
        user.userName().set("");
    }
}

TEST_F(SettingsWindow, TheAboutCardWaitsForAllThreeAnswers)
{
    start(R"({"version": "9.8.7"})");
    DesktopSettingPage* shown = open(Key::about);
    auto* card = shown->findChild<AboutCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(runUntil([&] { return card->loaded(); }));
    EXPECT_EQ(card->findChild<QLabel*>("aboutVersion")->text(), "Version: 9.8.7");
    EXPECT_TRUE(card->findChild<QLabel*>("aboutFingerprint")->text().startsWith("Fingerprint: "));
    EXPECT_TRUE(
        card->findChild<QLabel*>("aboutOwner")->text().contains(QDate::currentDate().toString("yyyy")));
    shot("settings-about");

    // Only the fingerprint request fails, and only from here on; rebuilding the pages makes a new
    // card that has to ask again.
    standin_set_failure("main_get_fingerprint", "E", "no key", nullptr);
    shown->rebuildPages();
    drainEvents();
    auto* fresh = shown->findChild<AboutCard*>();
    ASSERT_NE(fresh, nullptr);
    // That something stays unloaded cannot be polled for, so pending work is given time to finish
    // before the card is checked.
    settle();
    EXPECT_FALSE(fresh->loaded()) << "a failing answer leaves the card empty";
    EXPECT_EQ(fresh->findChild<QLabel*>("aboutVersion"), nullptr);
}

TEST_F(SettingsWindow, TheWaylandCardClearsTheSelectionOrShowsTheFailure)
{
    start(R"({"wayland_restore_token": "token-1"})");
    const SettingsContext context{main->dialogServices(), &options(), &myTheme(*main)};
    // The card is made directly and put on the window's overlay, so the test does not depend on
    // the settings page offering it.
    auto* card = new WaylandCard(context, options().core(), main->dialogManager());
    main->rootOverlay()->insert(card);
    const auto button = [&] { return card->findChild<QPushButton*>("waylandClear"); };
    ASSERT_TRUE(runUntil([&] { return button() != nullptr; }));
    EXPECT_NE(card->findChild<QLabel*>("settingCardTitle"), nullptr);
    card->confirmClear();
    ASSERT_TRUE(runUntil([&] { return dialogButton("Cancel") != nullptr; }));
    // Cancelling must not reach the core: the single call counted below is the read the card made
    // when it loaded.
    click(dialogButton("Cancel"));
    ASSERT_TRUE(runUntil([&] { return main->dialogManager().tags().isEmpty(); }));
    EXPECT_TRUE(callsOf("main_handle_wayland_screencast_restore_token").size() == 1) << "get only";

    card->confirmClear();
    ASSERT_TRUE(runUntil([&] { return dialogButton("OK") != nullptr; }));
    click(dialogButton("OK"));
    // After a successful clear the card empties itself, title included, rather than just losing
    // its button.
    ASSERT_TRUE(runUntil(
        [&] { return button() == nullptr && card->findChild<QLabel*>("settingCardTitle") == nullptr; }));
    const auto calls = callsOf("main_handle_wayland_screencast_restore_token");
    // The three calls are the read at loading, the clear at index 1 and one more after it; the
    // cancelled attempt adds none.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].at("value"), "clear");
    EXPECT_EQ(calls[1].at("key"), "wayland-restore-token");
}

TEST_F(SettingsWindow, AFailedWaylandClearKeepsTheCardAndShowsTheCoresText)
{
    start(R"({"wayland_restore_token": "token-1", "wayland_clear_error": "no portal"})");
    const SettingsContext context{main->dialogServices(), &options(), &myTheme(*main)};
    auto* card = new WaylandCard(context, options().core(), main->dialogManager());
    main->rootOverlay()->insert(card);
    ASSERT_TRUE(runUntil([&] { return card->findChild<QPushButton*>("waylandClear") != nullptr; }));
    // Calls clear() directly and so bypasses the confirmation, which means the one dialog counted
    // at the end is the one reporting the failure.
    await(card->clear());
    drainEvents();
    EXPECT_NE(card->findChild<QPushButton*>("waylandClear"), nullptr);
    bool shownText = false;
    // Searches the whole frame and not the card, because the message appears in a dialog; only a
    // visible label with the core's exact text counts.
    for (auto* label : main->frame()->findChildren<QLabel*>())
        shownText = shownText || (label->isVisible() && label->text() == "no portal");
    EXPECT_TRUE(shownText);
    EXPECT_EQ(main->dialogManager().tags().size(), 1);
}

TEST_F(SettingsWindow, TheSubButtonOpensThePermanentPasswordDialog)
{
    start();
    const SettingsContext context{main->dialogServices(), &options(), &myTheme(*main)};
    // The button is given no parent here, so the test owns it. Being declared after `context`, it
    // is destroyed before it.
    std::unique_ptr<QPushButton> button(
        setting::SubButton(context, main->dialogManager(), *ffi().peerCoreCalls(), true));
    button->click();
    ASSERT_TRUE(runUntil([&] { return main->frame()->findChild<SetPasswordForm*>() != nullptr; }));
    std::unique_ptr<QPushButton> off(
        setting::SubButton(context, main->dialogManager(), *ffi().peerCoreCalls(), false));
    EXPECT_FALSE(off->isEnabled());
    // Closes the password dialog while the objects it was opened with are still alive.
    main->dialogManager().dismissAll();
}

TEST_F(SettingsWindow, TheDarkThemeShowsThePage)
{
    start();
    open(Key::about);
    await(pages.changeDarkMode(*main, "dark"));
    drainEvents();
    EXPECT_TRUE(myTheme(*main).isDark());
    shot("settings-page-dark");
}

// As scripts/run starts it: the demo configuration and the demo accounts of the test server.
TEST_F(SettingsWindow, TheDemoShowsItsUserAndTheStandinsVersion)
{
    // start() is not used, as it would write its own configuration; the copied file must be in
    // place before startMain().
    copyConfig(QString::fromUtf8(VESKARA_DEMO_CONFIG));
    QFile fixture(QString::fromUtf8(VESKARA_DEMO_API_FIXTURE));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    IdApiTestServer server;
    server.setFixture(Json::parse(fixture.readAll().toStdString()));
    ASSERT_NE(server.start(), 0);
    // The address is known only once the server runs, and it must be in the environment before the
    // window starts.
    qputenv("VESKARA_API_SERVER", server.baseUrl().toUtf8());
    // These hooks have to be set before the window starts too; the wait for isLogin() below relies
    // on the user being fetched from the test server.
    pages.homePage = makeMainHomePage;
    pages.refreshCurrentUser = refreshMainUser;
    main = startMain();
    ASSERT_TRUE(runUntil([&] { return main->objects().tryFind<FFI>() && ffi().userModel().isLogin(); }));
    main->frame()->resize(1000, 640);
    DesktopSettingPage* shown = open(Key::account);
    ASSERT_TRUE(runUntil([&] {
        auto* action = shown->findChild<QPushButton*>("accountAction");
        return action && action->text().startsWith("Logout (");
    }));
    shot("settings-demo-account");
    switchTo(Key::about);
    auto* about = shown->findChild<AboutCard*>();
    ASSERT_TRUE(runUntil([&] { return about->loaded(); }));
    const QString version = await(options().core().mainGetVersion());
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(about->findChild<QLabel*>("aboutVersion")->text(), "Version: " + version);
    shot("settings-demo-about");
    qunsetenv("VESKARA_API_SERVER");
}

} // namespace
