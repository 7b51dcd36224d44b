/*
 * Tests the desktop home page against a fake core and a clock that the tests move by hand. The
 * HomePage fixture builds the page from service callbacks that record what the page asks for. A
 * test sets fields of the fake, builds the page with makePage(), calls advance() so that the polls
 * see the change, and then compares widgets, records and the fake's list of calls. Tray reuses the
 * fixture but starts real host processes, so it waits on the event loop as well as on the clock.
 */
#include "fake_home_core.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "window_test_fixture.h"

#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/home_left_pane.h"
#include "desktop/pages/home_page_dialogs.h"
#include "desktop/pages/overlay_home_page_dialogs.h"
#include "desktop/pages/vesk_portal_page.h"
#include "desktop/pages/vesk_update_page.h"
#include "desktop/widgets/online_status_widget.h"
#include "models/my_theme.h"
#include "models/server_model.h"
#include "platform/overlay.h"
#include "utils/detached_task.h"
#include "widgets/animated_rotation_widget.h"
#include "widgets/prevent_mouse_key.h"
#include "widgets/remote_block.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Writes each request into one list, so a test checks both what was shown and in which order. A
// message leaves its bare title, while toasts and bars carry a prefix; the bar also keeps its
// duration in milliseconds.
class RecordingDialogs final : public HomePageDialogs {
public:
    QCoro::Task<> showMessage(QString title, QString) override
    {
        shown << title;
        // Finishes at once, so a caller that awaits the message goes on as if it had been closed.
        co_return;
    }
    void showToast(const QString& text) override { shown << "toast " + text; }
    void showBar(const QString& text, std::chrono::milliseconds duration) override
    {
        shown << QStringLiteral("bar %1 %2").arg(text).arg(duration.count());
    }
    QStringList shown;
};

class HomePage : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        startProcess();
        server = std::make_unique<ServerModel>(home, clock);
    }
    void TearDown() override
    {
        // Both go before the fixture's members do, since the page works on home, clock and server.
        // A test whose page is already gone must set page to null, or it would be deleted twice
        // here.
        delete page;
        delete fullPage;
    }

    // Replaces the page of an earlier call, which is destroyed before the new one is built;
    // pointers to its widgets are dead afterwards. The services are collected anew each time, so a
    // changed hostExecutable reaches the page only through another makePage().
    DesktopHomePage* makePage()
    {
        delete page;
        HomePageServices services{*main, home, clock, *server, {}};
        services.dialogs = &dialogs;
        services.registerObject = [this](const QString& tag, Observable<bool>*) { registry << "+" + tag; };
        services.unregisterObject = [this](const QString& tag, Observable<bool>*) { registry << "-" + tag; };
        // The fixture takes over the opened page and deletes the one before it, so a test must not
        // use an earlier full page after opening another.
        services.openFullPage = [this](QWidget* shown) {
            delete fullPage;
            fullPage = shown;
        };
        services.settingsTabKeys = [this] { return settingsKeys; };
        services.switchSettingsPage = [this](const QString& key) { settingsOpened << key; };
        services.exitProcess = [this](int code) { exitCodes << code; };
        services.plugins = &plugins;
        services.hostExecutable = hostExecutable;
        page = new DesktopHomePage(std::move(services));
        // The tests that measure text rely on the product's fonts and margins, so the theme is
        // applied at every build.
        applyTheme(false);
        page->resize(760, 520);
        return page;
    }

    // Runs the page's timers for `span` and lets their tasks finish.
    void advance(std::chrono::milliseconds span)
    {
        // Firing the timers only starts their tasks; draining the event queue lets them finish
        // before the test looks. advance(0ms) runs what is already due, such as the first poll of
        // a new page.
        clock.advance(span);
        drainEvents();
    }

    template <typename T = QWidget> T* find(const char* name) const
    {
        // Gives null when there is no such widget, which tests use to check that something is
        // absent.
        return page->findChild<T*>(QLatin1String(name));
    }
    QString helpCardText() const
    {
        auto* content = find<QLabel>("helpCardContent");
        // An absent card reads as an empty string, so the tables can write "" for no card.
        return content ? content->text() : QString();
    }

    // The product's theme over the page, as the tab framework gives it to the window.
    void applyTheme(bool dark)
    {
        const ThemeData& theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
        page->setPalette(theme.palette());
        page->setStyleSheet(theme.styleSheet());
    }

    void screenshot(const QString& name)
    {
        // For a person to look at: VESKARA_SCREENSHOT_DIR names where the pictures go.
        if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            // The page is shown here only when pictures are wanted, so a test that needs a visible
            // page has to call show() itself.
            page->show();
            drainEvents();
            EXPECT_TRUE(page->grab().save(QDir(dir).filePath(name + ".png")));
        }
    }

    FakeHomeCore home;
    ManualClock clock;
    std::unique_ptr<ServerModel> server;
    RecordingDialogs dialogs;
    DesktopHomePage* page = nullptr;
    QWidget* fullPage = nullptr;
    QStringList registry;
    QStringList settingsKeys{"general", "safety"};
    QStringList settingsOpened;
    QList<int> exitCodes;
    // Belongs to the fixture and not to the page, so registered entries outlast each page that
    // reads them.
    PluginUiManager plugins;
    QString hostExecutable = QString::fromUtf8(VESKARA_TEST_HOST);
};

TEST_F(HomePage, RefreshesIdErrorAndPausedServiceEverySecond)
{
    makePage();
    EXPECT_EQ(registry, QStringList{"+stop-service"});
    advance(0ms);
    EXPECT_EQ(find<QLineEdit>("idField")->text(), "123 456 789");
    EXPECT_EQ(home.calls.count("mainGetError"), 1) << "the first tick runs at once";
    // A double click copies the ID as displayed, with its spaces, and confirms it with a toast.
    QTest::mouseDClick(find<QLineEdit>("idField"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "123 456 789");
    EXPECT_EQ(dialogs.shown, QStringList{"toast Copied"});
    advance(3000ms);
    // One call at 0 ms and one in each of the three seconds after it.
    EXPECT_EQ(home.calls.count("mainGetError"), 4);

    // Changes in the core show on the page only after the next tick, hence the advance before the
    // checks.
    home.error = "Failed to start";
    home.options["stop-service"] = "Y";
    advance(1000ms);
    EXPECT_EQ(page->startupErrorText(), "Failed to start");
    EXPECT_EQ(helpCardText(), "Failed to start");
    EXPECT_TRUE(page->serviceStopped().value());
    EXPECT_EQ(page->statusLine()->message(), "Fernzugriff pausiert");
    screenshot("home-paused-error");

    // A failing tick changes nothing; the next one runs as usual.
    home.failErrorCalls = 1;
    // Already cleared in the core, but the call that would report it fails. So the first tick
    // keeps the old text and the second one empties it.
    home.error.clear();
    advance(1000ms);
    EXPECT_EQ(page->startupErrorText(), "Failed to start");
    advance(1000ms);
    EXPECT_EQ(page->startupErrorText(), "");

    // Deleted by hand to look at what remains afterwards. The pointer is cleared so that
    // TearDown() does not delete it again.
    delete page;
    page = nullptr;
    EXPECT_EQ(registry.last(), "-stop-service");
    const int ticks = int(home.calls.count("mainGetError"));
    advance(3000ms);
    EXPECT_EQ(home.calls.count("mainGetError"), ticks) << "a gone page ticks no more";
}

TEST_F(HomePage, ARebuiltPageKeepsOneActiveWindowListenerAndAnswersCalls)
{
    makePage();
    // Replaces the first page, whose window listener has to go with it.
    makePage();
    // One listener: hiding the main window ends the program once, and calls are answered.
    LogCapture log;
    const auto answer = await(facility().invokeMethod(0, "no_such_method", QString(), 1));
    // A call to an unknown method still gets an answer, an empty one, and is not left waiting.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(answer));
    // The task is kept in a variable, not awaited, while the loop below waits for the program's
    // end.
    auto hide = facility().invokeMethod(0, "hide", windowIdArgument(0), 0);
    EXPECT_TRUE(runUntil([this] { return ended; }));
    drainEvents();
    // The line is logged once for each listener that handles the hide, so a second one would mean
    // that the first page's listener is still there.
    EXPECT_EQ(log.lines().filter("Start closing Tavrix...").size(), 1) << "each listener ends the program";
    page = nullptr; // went with the window
}

TEST_F(HomePage, StatusLineFollowsThePoll)
{
    makePage();
    OnlineStatusWidget* status = page->statusLine();
    // The rows run on one page and build on each other: the two that keep the last state pass only
    // because the row with number 2 left the status at not ready. Do not reorder them or make a
    // new page in between.
    const struct {
        const char* name;
        const char* status;
        bool publicServer;
        QRgb dot;
        const char* message;
        bool hint;
    } rows[] = {
        {"ready on the public server", R"({"status_num":1})", true, 0xFF32BEA6, "Ready", true},
        {"ready on an own server", R"({"status_num":1})", false, 0xFF32BEA6, "Ready", false},
        {"connecting", R"({"status_num":0})", true, 0xFFF5853B, "connecting_status", false},
        {"not ready", R"({"status_num":-1})", true, 0xFFE04F5F, "not_ready_status", false},
        {"unknown number", R"({"status_num":2})", true, 0xFFE04F5F, "not_ready_status", false},
        {"no number keeps the last", R"({"status":1})", true, 0xFFE04F5F, "not_ready_status", false},
        {"not an object keeps the last", R"([1])", true, 0xFFE04F5F, "not_ready_status", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        home.connectStatus = row.status;
        home.publicServer = row.publicServer;
        advance(1000ms);
        EXPECT_EQ(status->dotColor().rgba(), row.dot);
        EXPECT_EQ(status->message(), row.message);
        // The set-up hint needs both a ready status and the public server; either one alone leaves
        // it hidden.
        EXPECT_EQ(status->setupHintShown(), row.hint);
    }

    StateGlobal& state = main->stateGlobal();
    home.connectStatus = R"({"status_num":1,"video_conn_count":2})";
    advance(1000ms);
    EXPECT_EQ(state.videoConnCount.value(), 2);
    home.connectStatus = R"({"status_num":1})";
    advance(1000ms);
    EXPECT_EQ(state.videoConnCount.value(), 2) << "a missing count keeps the last";

    // The core still reports ready on the public server, which would show the hint. The pause wins
    // over it and gives the dot the same color as connecting.
    home.options["stop-service"] = "Y";
    advance(1000ms);
    EXPECT_EQ(status->dotColor().rgba(), 0xFFF5853B);
    EXPECT_FALSE(status->setupHintShown());
}

TEST_F(HomePage, HelpCardsShowTheFirstThatApplies)
{
    // Each row is a state of the core and the one card expected for it. An error comes before the
    // install card. The quit button of an incoming-only build stays away while the program is not
    // installed, even if the card itself is hidden, and shows again once it is installed.
    const struct {
        const char* name;
        std::function<void(FakeHomeCore&)> setup;
        const char* card;
        bool quit;
        const char* pressed;
    } rows[] = {
        {"installed, up to date", [](FakeHomeCore&) {}, "", false, ""},
        {"error wins over install",
         [](FakeHomeCore& c) {
             c.error = "boom";
             c.installed = false;
         },
         "boom", false, ""},
        {"not installed", [](FakeHomeCore& c) { c.installed = false; }, "install_tip", false,
         "mainGotoInstall"},
        {"installation disabled",
         [](FakeHomeCore& c) {
             c.installed = false;
             c.disableInstallation = true;
         },
         "", false, ""},
        {"lower version", [](FakeHomeCore& c) { c.lowerVersion = true; },
         "Your installation is lower version.", false, "mainUpdateMe"},
        {"incoming-only quits", [](FakeHomeCore& c) { c.incomingOnly = true; }, "", true, ""},
        {"hidden cards",
         [](FakeHomeCore& c) {
             c.installed = false;
             c.buildinOptions["hide-help-cards"] = "Y";
         },
         "", false, ""},
        {"hidden cards keep quit away",
         [](FakeHomeCore& c) {
             c.installed = false;
             c.incomingOnly = true;
             c.buildinOptions["hide-help-cards"] = "Y";
         },
         "", false, ""},
        {"hidden cards leave the quit button",
         [](FakeHomeCore& c) {
             c.incomingOnly = true;
             c.buildinOptions["hide-help-cards"] = "Y";
         },
         "", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Assigned in place, because the server model and the services refer to this very object.
        home = FakeHomeCore();
        exitCodes.clear();
        row.setup(home);
        makePage();
        advance(0ms);
        EXPECT_EQ(helpCardText(), row.card);
        EXPECT_EQ(find("quitButton") != nullptr, row.quit);
        // An empty string in pressed means that the row has no card button to click.
        if (*row.pressed) {
            find<QPushButton>("helpCardButton")->click();
            drainEvents();
            EXPECT_TRUE(home.calls.contains(row.pressed));
        }
        if (row.quit) {
            find<QPushButton>("quitButton")->click();
            EXPECT_EQ(exitCodes, QList<int>{0});
        }
    }
}

TEST_F(HomePage, OneTimeActionsOnlyWhileThePasswordIsUsable)
{
    const struct {
        const char* name;
        const char* option;
        const char* value;
        bool allowed;
    } rows[] = {
        {"both passwords", "verification-method", "use-both-passwords", true},
        {"approve by click", "approve-mode", "click", false},
        {"permanent only", "verification-method", "use-permanent-password", false},
        {"paused", "stop-service", "Y", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Options set by the row before would otherwise still apply.
        home.options.clear();
        home.options[row.option] = row.value;
        makePage();
        // Refreshes the password model directly, so that the field has its text without waiting
        // for a poll.
        await(server->updatePasswordModel());
        drainEvents();
        EXPECT_EQ(find("refreshPassword") != nullptr, row.allowed);
        auto* field = find<QLineEdit>("passwordField");
        // A password that cannot be used shows as a dash, and the dash cannot be copied either.
        EXPECT_EQ(field->text(), row.allowed ? "abc123" : "-");
        // A marker, so that a double click that copies nothing can be told from one that does.
        QApplication::clipboard()->setText("before");
        dialogs.shown.clear();
        QTest::mouseDClick(field, Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), row.allowed ? "abc123" : "before");
        EXPECT_EQ(dialogs.shown, row.allowed ? QStringList{"toast Copied"} : QStringList{});
        if (row.allowed) {
            auto* refresh = find<AnimatedRotationWidget>("refreshPassword");
            QTest::mouseClick(refresh, Qt::LeftButton);
            drainEvents();
            EXPECT_TRUE(home.calls.contains("mainUpdateTemporaryPassword"));
            // One click asks the core for a new password and turns the icon once, by 360 degrees.
            EXPECT_EQ(refresh->turns(), 1);
            EXPECT_EQ(refresh->animation().endValue().toDouble(), 360.0);
            screenshot("home-light");
        }
    }
    // Runs on the page of the last row, the paused one: the settings stay reachable although the
    // password is not usable. The edit button opens the safety tab, the settings button the
    // general one.
    find<QToolButton>("editPassword")->click();
    EXPECT_EQ(settingsOpened, QStringList{"safety"});
    find<QPushButton>("settingsButton")->click();
    EXPECT_EQ(settingsOpened, (QStringList{"safety", "general"}));
    settingsKeys.clear();
    find<QPushButton>("settingsButton")->click();
    EXPECT_EQ(settingsOpened.size(), 2) << "no keys, nothing to open";
}

TEST_F(HomePage, PluginEntriesShowAtTheNextBuildAndOutliveARebuiltPage)
{
    // Looks the entries up again through page on each call, so it also serves the page made later
    // in the test.
    const auto entries = [this] {
        QStringList texts;
        for (auto* entry : page->findChildren<QPushButton*>("pluginEntry"))
            texts << entry->text();
        return texts;
    };
    makePage();
    EXPECT_TRUE(entries().isEmpty());
    plugins.onRegisterUiEntry("Drucker");
    plugins.onRegisterUiEntry("Kamera");
    // Registered a second time on purpose: the name still gets one entry, in the place of its
    // first registration.
    plugins.onRegisterUiEntry("Drucker");
    EXPECT_TRUE(entries().isEmpty()) << "read at each build";
    page->rebuild();
    drainEvents();
    EXPECT_EQ(entries(), (QStringList{"Drucker  ›", "Kamera  ›"}));
    // A new page shows the entries at once, since it reads them from the same manager while it is
    // built.
    makePage();
    EXPECT_EQ(entries(), (QStringList{"Drucker  ›", "Kamera  ›"}));
}

TEST_F(HomePage, TheBlockedPageTakesNoInput)
{
    makePage();
    auto* block = page->findChild<RemoteBlock*>();
    ASSERT_NE(block, nullptr);
    // The block has to contain the pane, as it can only keep input from what lies inside it.
    EXPECT_TRUE(block->isAncestorOf(page->leftPane()));
    page->remoteBlocked().set(true);
    EXPECT_TRUE(block->holder()->blocked());
    // isHidden() and not isVisible(), because the page is not shown here and isVisible() would be
    // false either way.
    EXPECT_FALSE(block->maskLayer()->isHidden());
    page->remoteBlocked().set(false);
    EXPECT_FALSE(block->holder()->blocked());
}

TEST_F(HomePage, AnOutgoingOnlyPaneHasNoBoardsButItsSettingsIcon)
{
    home.outgoingOnly = true;
    makePage();
    // With both boards gone, the settings icon is what the test uses to open the settings; with no
    // tab keys it opens nothing, as the settings button does on the full pane.
    EXPECT_EQ(find("idBoard"), nullptr);
    EXPECT_EQ(find("passwordBoard"), nullptr);
    EXPECT_EQ(find<QLabel>("tip")->text(), "outgoing_only_desk_tip");
    find<QToolButton>("settingsIcon")->click();
    EXPECT_EQ(settingsOpened, QStringList{"general"});
    settingsKeys.clear();
    find<QToolButton>("settingsIcon")->click();
    EXPECT_EQ(settingsOpened.size(), 1);
}

TEST_F(HomePage, UpdateCallbacksJoinKeyAndArgument)
{
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        home.installed = installed;
        makePage();
        find<QPushButton>("updateButton")->click();
        auto* update = qobject_cast<VeskUpdatePage*>(fullPage);
        ASSERT_NE(update, nullptr);
        // A reference into the update page, valid until the next click opens another page and the
        // fixture deletes this one.
        const VeskUpdatePage::Callbacks& callbacks = update->callbacks();
        // The start callback is left empty when the program is not installed, so it must be tested
        // before it is called.
        EXPECT_EQ(bool(callbacks.start), installed);
        // Drops the calls made while the page was built, so that the list below holds only those
        // of the callbacks.
        home.calls.clear();
        EXPECT_EQ(await(callbacks.verify("ENV")), "{\"answer\":true}");
        await(callbacks.prepare(R"({"envelope":"E","archive":"/a"})"));
        await(callbacks.installationStatus());
        await(callbacks.updateResult());
        if (installed)
            await(callbacks.start("S"));
        // A key with an argument is sent as key:argument, with the argument unchanged even when it
        // is JSON with colons of its own. A key without an argument has no trailing colon.
        QStringList expected{"mainGetCommon vxn-verify-update:ENV",
                             R"(mainGetCommon vxn-prepare-update:{"envelope":"E","archive":"/a"})",
                             "mainGetCommon vxn-installation-status", "mainGetCommon vxn-update-result"};
        if (installed)
            expected << "mainGetCommon vxn-start-update:S";
        EXPECT_EQ(home.calls, expected);
        await(callbacks.exit());
    }
    // One exit for each round of the loop, both with code 0.
    EXPECT_EQ(exitCodes, (QList<int>{0, 0}));
}

TEST_F(HomePage, IncomingOnlyWindowFollowsTheLeftPane)
{
    home.incomingOnly = true;
    makePage();
    advance(0ms);
    drainEvents();
    StateGlobal& state = main->stateGlobal();
    // The size before the error card, as the measure for the growth below.
    const QSizeF first = state.incomingOnlyHomeSize.value();
    EXPECT_EQ(page->findChild<OnlineStatusWidget*>("statusLine") != nullptr, true);
    // The status line exists, since it was found by name just above, but statusLine() covers the
    // right pane, which this build does not have.
    EXPECT_EQ(page->statusLine(), nullptr) << "no right pane";
    screenshot("home-incoming-only");

    home.error = "A long start-up error that takes a few lines in the card";
    // The first step lets the poll fetch the error and lay out the card; the second gives the
    // window size time to follow the pane.
    advance(1000ms);
    advance(300ms);
    EXPECT_GT(state.incomingOnlyHomeSize.value().height(), first.height());
    // The getter adds 11 to the width and 38 to the height of the stored size, so a stored 280 x
    // 400 would come out as 291 x 438.
    EXPECT_EQ(state.getIncomingOnlyHomeSize(), state.incomingOnlyHomeSize.value() + QSizeF(11, 38));
}

TEST_F(HomePage, TheOwnIdShowsWholeWithTheThemeAtEveryWindowSize)
{
    const QSize sizes[] = {{1280, 720}, {1100, 720}, {800, 600}, {760, 240}};
    // One ID of nine digits and one of ten, as the longer one needs more room in the same field.
    for (const char* id : {"123456789", "1234567890"}) {
        home.myId = id;
        makePage();
        advance(0ms);
        for (const QSize size : sizes) {
            SCOPED_TRACE(
                QStringLiteral("%1 at %2x%3").arg(id).arg(size.width()).arg(size.height()).toStdString());
            page->resize(size);
            page->show();
            drainEvents();
            auto* field = find<QLineEdit>("idField");
            // The field shows the digits in groups, so the spaces are taken out before comparing.
            ASSERT_EQ(QString(field->text()).remove(' '), id);
            // Unscrolled, the cursor moves from the text's start to its end by the text's width;
            // a field too narrow scrolls and cuts the first digits.
            field->setCursorPosition(0);
            // Painting makes the field settle its scroll position, so the cursor rectangle read
            // next is the one on screen.
            field->grab();
            const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
            field->end(false);
            field->grab();
            const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
            // The 1 allows for rounding to whole pixels. The check on the font size below keeps
            // the field from passing by shrinking its text.
            EXPECT_GE(end - start, field->fontMetrics().horizontalAdvance(field->text()) - 1);
            EXPECT_GE(field->font().pointSizeF(), 12);
        }
    }
}

TEST_F(HomePage, IncomingOnlyWindowTakesThePanesBoxWithoutStrips)
{
    home.incomingOnly = true;
    makePage();
    page->show();
    advance(0ms);
    // The preset-password warning arrives after the first frame: the window follows 300 ms later.
    advance(300ms);
    const QSizeF stored = main->stateGlobal().incomingOnlyHomeSize.value();
    // The test gives the page the stored size itself. If that size were larger than the pane's
    // column, a strip would remain; if smaller, the scroll bar would show.
    page->resize(stored.toSize());
    drainEvents();
    HomeLeftPane* pane = page->leftPane();
    // The pane fills the page: nothing beside it, and its column shows whole.
    EXPECT_EQ(pane->geometry(), page->rect());
    EXPECT_FALSE(pane->overlayScrollBar()->isVisible());
    EXPECT_EQ(pane->column()->height(), page->height());
    screenshot("home-incoming-only-themed");
}

TEST_F(HomePage, ThePortalConnectsThroughTheFramesConnect)
{
    makePage();
    advance(0ms);
    find<QPushButton>("portalButton")->click();
    auto* portal = qobject_cast<VeskPortalPage*>(fullPage);
    ASSERT_NE(portal, nullptr);
    // Flattens the sets of IDs the fixture recorded into one list, so that the checks need not
    // know the windows.
    const auto peersAsked = [this] {
        QStringList all;
        for (const QSet<QString>& ids : std::as_const(peers))
            all += ids.values();
        return all;
    };
    // A blank ID opens nothing; a relay marker is handled before the window is asked.
    portal->connectTo(QString());
    // Gives a request that was wrongly queued the chance to arrive before the list is checked.
    drainEvents();
    EXPECT_TRUE(peersAsked().isEmpty());
    // The key has no space although the ID passed below does, so the lookup works only if spaces
    // are removed first. The connection then goes to the plain ID.
    core->relayIds["555666/r"] = "555666";
    portal->connectTo("555 666/r");
    ASSERT_TRUE(runUntil([&] { return !peersAsked().isEmpty(); }));
    EXPECT_EQ(peersAsked(), QStringList{"555666"});
}

TEST_F(HomePage, DarkScreenshot)
{
    makePage();
    applyTheme(true);
    advance(0ms);
    // Keeps the test meaningful when no screenshot directory is set.
    EXPECT_EQ(find<QLineEdit>("idField")->text(), "123 456 789");
    screenshot("home-dark");
}

TEST_F(HomePage, AShortWindowScrollsThePaneWithoutClippingTheId)
{
    makePage();
    advance(0ms);
    // The whole ID lies inside the pane's visible area, left of its scroll bar.
    const auto idFits = [this] {
        auto* field = find<QLineEdit>("idField");
        HomeLeftPane* pane = page->leftPane();
        const int textWidth = field->fontMetrics().horizontalAdvance(field->text());
        const int visibleRight =
            pane->overlayScrollBar()->isVisible() ? pane->overlayScrollBar()->x() : pane->viewport()->width();
        return textWidth + 4 <= field->width() &&
               field->mapTo(pane, QPoint(field->width(), 0)).x() <= visibleRight;
    };
    for (const int height : {520, 240}) {
        SCOPED_TRACE(height);
        page->resize(760, height);
        page->show();
        drainEvents();
        // At 520 the pane's column fits; at 240 it has to scroll.
        EXPECT_EQ(page->leftPane()->overlayScrollBar()->isVisible(), height < 520);
        EXPECT_TRUE(idFits());
        // The password's caption stays on one line, smaller where it must be.
        auto* caption = find<QLabel>("passwordCaption");
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->contentsRect().width());
        EXPECT_GE(caption->font().pointSizeF(), 12);
    }
    screenshot("home-short");
}

// Sets the flag only once the task has finished. The task is taken by value, so the coroutine owns
// it across the wait; done is a plain pointer and must outlive it.
QCoro::Task<> markDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

TEST_F(HomePage, TheWindowsDialogsShowTheMessageBarAndToastInItsOverlay)
{
    Overlay* overlay = main->rootOverlay();
    ASSERT_NE(overlay, nullptr);
    // Sized by hand, so that the bar's place can be computed.
    overlay->resize(600, 400);
    // Hides the fixture's recorder of the same name: this test needs the real dialogs.
    OverlayHomePageDialogs dialogs(main->dialogManager(), [overlay] { return overlay; });
    // Finds a label by its object name in whichever layer of the overlay holds it, and gives null
    // when none does.
    const auto entryWith = [overlay](const char* name) -> QLabel* {
        for (QWidget* entry : overlay->entries())
            if (auto* label = entry->findChild<QLabel*>(QLatin1String(name)))
                return label;
        return nullptr;
    };

    dialogs.showBar("Infobereich konnte nicht gestartet werden.", 50ms);
    QLabel* bar = entryWith(OverlayHomePageDialogs::kBarName);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Infobereich konnte nicht gestartet werden.");
    // bottom() is the last row inside the widget, so a bar flush with the lower edge ends one
    // below the height, at 399 for 400.
    EXPECT_EQ(bar->geometry().bottom(), overlay->height() - 1);
    EXPECT_EQ(bar->width(), overlay->width());
    // Waits until the bar has taken itself away after its 50 ms.
    EXPECT_TRUE(runUntil([&] { return entryWith(OverlayHomePageDialogs::kBarName) == nullptr; }));

    dialogs.showToast("Copied");
    ASSERT_NE(entryWith("toast"), nullptr);
    EXPECT_EQ(entryWith("toast")->text(), "Copied");

    bool closed = false;
    // Started detached, since awaiting the message here would block until someone pressed OK, and
    // the press comes from this same test.
    runDetached(markDone(dialogs.showMessage("Infobereich nicht bereit", "Das Tray-Symbol ..."), &closed),
                QStringLiteral("showMessage"));
    drainEvents();
    ASSERT_NE(entryWith("dialogTitle"), nullptr);
    EXPECT_EQ(entryWith("dialogTitle")->text(), "Infobereich nicht bereit");
    EXPECT_EQ(entryWith("dialogText")->text(), "Das Tray-Symbol ...");
    EXPECT_FALSE(closed);
    QPushButton* ok = nullptr;
    for (QWidget* entry : overlay->entries())
        if (auto* button = entry->findChild<QPushButton*>("OK"))
            ok = button;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    drainEvents();
    // The message's task ends only through the button, which is why closed was still false above.
    EXPECT_TRUE(closed);

    // A window without an overlay shows nothing.
    OverlayHomePageDialogs none(main->dialogManager(), [] { return nullptr; });
    // Counted just before the calls, as the toast from above may still be up. No events run in
    // between, so it cannot change the number.
    const int layers = int(overlay->entries().size());
    none.showBar("x", 50ms);
    none.showToast("x");
    EXPECT_EQ(overlay->entries().size(), layers);
}

// Drives the tray button with a real host program, whose behavior the tests choose through the
// VESKARA_HOST_TRAY variable.
class Tray : public HomePage {
protected:
    // Presses the tray button and waits until the hand-over is over. With a `wait`, the clock
    // ends it: it still runs just before the clock has advanced by `wait`.
    void press(std::chrono::milliseconds wait = 0ms, bool starts = true)
    {
        // starts is false when a tray is already confirmed: the click then begins no hand-over,
        // and the button stays enabled.
        find<QPushButton>("trayButton")->click();
        EXPECT_EQ(page->trayStarting(), starts);
        EXPECT_EQ(find<QPushButton>("trayButton")->isEnabled(), !starts);
        if (wait > 0ms) {
            // For a wait of 5000 ms the clock goes to 4999, where the hand-over must still run,
            // and then one more millisecond ends it.
            advance(wait - 1ms);
            EXPECT_TRUE(page->trayStarting()) << "ended before the clock's " << wait.count() << " ms";
            advance(1ms);
        }
        // The host is a real process, so its answer arrives in real time through the event loop
        // and not through the manual clock.
        EXPECT_TRUE(runUntil([this] { return !page->trayStarting(); }));
        EXPECT_TRUE(find<QPushButton>("trayButton")->isEnabled());
    }
};

TEST_F(Tray, EachHostModeEndsInItsOutcome)
{
    // A host that confirms late is still accepted, but late=60000 has not done so when the clock
    // reaches 5000 ms. That case and an early exit show the message, while output that is not
    // valid UTF-8 shows the bar. The window is hidden only when the tray is ready, so a failed
    // tray leaves the user a window.
    const struct {
        const char* mode;
        bool ready;
        const char* shown;
        std::chrono::milliseconds wait;
    } rows[] = {
        {"", true, "", 0ms},
        {"second-line", true, "", 0ms},
        {"late=300", true, "", 0ms},
        {"late=60000", false, "Infobereich nicht bereit", 5000ms},
        {"exit", false, "Infobereich nicht bereit", 0ms},
        {"bad-utf8", false, "bar Infobereich konnte nicht gestartet werden. Das Fenster bleibt offen. 4000",
         0ms},
    };
    makePage();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // Set before the press, because the host process takes over the environment when it
        // starts.
        qputenv("VESKARA_HOST_TRAY", row.mode);
        dialogs.shown.clear();
        // An earlier row may have hidden the window, so it is shown again to make the visibility
        // check below count.
        main->windowManager().show();
        press(row.wait);
        EXPECT_EQ(page->trayReady(), row.ready);
        EXPECT_EQ(dialogs.shown, *row.shown ? QStringList{row.shown} : QStringList{});
        EXPECT_EQ(main->windowManager().frame()->isVisible(), !row.ready);
        // Let a confirmed tray go again: its exit clears trayReady.
        for (QProcess* tray : page->findChildren<QProcess*>())
            tray->terminate();
        // Holds at once for the rows that never became ready; for the others it waits for the
        // process to end, so that the next row starts without a confirmed tray.
        EXPECT_TRUE(runUntil([this] { return !page->trayReady(); }));
    }
    // Later tests expect the host's default mode, in which it confirms.
    qunsetenv("VESKARA_HOST_TRAY");
}

TEST_F(Tray, AConfirmedTrayHidesAtOnceAndAMissingFileShowsTheBar)
{
    makePage();
    press();
    ASSERT_TRUE(page->trayReady());
    ASSERT_EQ(page->findChildren<QProcess*>().size(), 1);
    // Shown again, so that the second press has something to hide. It hides the window without
    // starting another host, as the tray is already there.
    main->windowManager().show();
    press(0ms, false);
    EXPECT_FALSE(main->windowManager().frame()->isVisible());
    EXPECT_EQ(page->findChildren<QProcess*>().size(), 1) << "no second process";
    page->findChildren<QProcess*>().first()->terminate();
    EXPECT_TRUE(runUntil([this] { return !page->trayReady(); }));

    hostExecutable = QStringLiteral("/nonexistent/tavrix");
    // The path is copied into the services when the page is built, so the missing file takes
    // effect only with a new page.
    makePage();
    dialogs.shown.clear();
    press();
    // A host that cannot be started ends in the same bar as unreadable output, not in the message
    // of a tray that did not get ready.
    EXPECT_EQ(dialogs.shown,
              QStringList{"bar Infobereich konnte nicht gestartet werden. Das Fenster bleibt offen. 4000"});
}

} // namespace
