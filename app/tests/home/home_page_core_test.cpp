// The home page over the stand-in core, as the program starts it.
#include "async_test_helper.h"
#include "standin_window_fixture.h"

#include "core/platform_ffi.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/home_left_pane.h"
#include "desktop/pages/vesk_update_page.h"
#include "desktop/widgets/desktop_tab_item.h"
#include "desktop/widgets/online_status_widget.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/main_home_page.h"
#include "instance/tab_framework.h"
#include "instance/window_process.h"
#include "models/ffi.h"
#include "models/global_peer_lists.h"
#include "models/group_model.h"
#include "models/my_theme.h"
#include "native/platform_services.h"
#include "platform/overlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;

// Sets up the demo configuration and the real home page factory before a window starts, then
// offers ways to find the current page and to replace it.
class HomePageOverTheCore : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        copyConfig(QString::fromUtf8(VESKARA_DEMO_CONFIG));
        pages.homePage = makeMainHomePage;
    }

    // Returns without waiting for the home page, so callers poll homePage() before they use it.
    WindowInstance* start() { return startProcess().startInstance({}); }

    static DesktopHomePage* homePage(WindowInstance* main)
    {
        // Gives nullptr while there is no frame or page yet, which lets a polling condition call
        // it at any time.
        return main->frame() ? main->frame()->findChild<DesktopHomePage*>() : nullptr;
    }
    // The main window rebuilt, as its "rebuild" call does: the new page is made before the old one goes.
    static DesktopHomePage* rebuild(WindowInstance* main)
    {
        // A QPointer turns null when its object is destroyed. That is how the wait below knows
        // that the old page is gone.
        const QPointer<DesktopHomePage> old = homePage(main);
        main->reloadCurrentWindow();
        // Deferred deletions wait for an event loop the test does not run: they are sent here.
        EXPECT_TRUE(runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !old;
        }));
        // Looked up only after that wait: while both pages exist, the search could return the old
        // one.
        return homePage(main);
    }
};

TEST_F(HomePageOverTheCore, ShowsTheOwnIdReadyAndThePausedService)
{
    WindowInstance* main = startMain();
    // The root page may be rebuilt: every look goes through the frame.
    const auto page = [&] { return main->frame()->findChild<DesktopHomePage*>(); };
    // An absent page or field reads as empty text, so a poll goes on instead of crashing.
    const auto fieldText = [&](const char* name) {
        auto* field = page() ? page()->findChild<QLineEdit*>(name) : nullptr;
        return field ? field->text() : QString();
    };
    const auto status = [&] {
        return page() && page()->statusLine() ? page()->statusLine()->message() : QString();
    };
    // The nine digits are shown in groups of three. Fatal, because nothing further down makes
    // sense without a working page.
    ASSERT_TRUE(runUntil([&] { return fieldText("idField") == "123 456 789"; }, std::chrono::seconds(3)));
    EXPECT_TRUE(runUntil([&] {
        // The password has no expected value here, so the check is that the field holds something
        // other than its two placeholder texts.
        const QString password = fieldText("passwordField");
        return !password.isEmpty() && password != "Generating ..." && password != "-";
    }));
    EXPECT_TRUE(runUntil([&] { return status() == "Ready"; }, std::chrono::seconds(2)));

    // Set on the core and not through the page, so the status line and the password field have to
    // pick up the change by themselves.
    await(main->core().platformFFI()->ffiBind().mainSetOption("stop-service", "Y"));
    EXPECT_TRUE(
        runUntil([&] { return status() == "Fernzugriff pausiert"; }, std::chrono::milliseconds(2500)));
    EXPECT_TRUE(runUntil([&] { return fieldText("passwordField") == "-"; }));
    // The core-fed peer lists follow the core's events.
    GlobalPeerLists* lists = mainPeerLists(*main);
    ASSERT_NE(lists, nullptr);
    TavrixImpl& core = main->core().platformFFI()->ffiBind();
    // Awaiting these calls is not enough: the lists are filled by events, hence the separate wait
    // until all three have their sizes in the same look.
    await(core.mainLoadRecentPeers());
    await(core.mainLoadFavPeers());
    await(core.mainDiscover());
    EXPECT_TRUE(runUntil([&] {
        return lists->recentPeersModel.peers().size() == 4 && lists->favoritePeersModel.peers().size() == 2 &&
               lists->lanPeersModel.peers().size() == 2;
    }));
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    EXPECT_EQ(lists->recentPeersModel.ids().value(0), "234567891");
    await(core.queryOnlines({"234567891", "345678912", "678912345"}));
    EXPECT_TRUE(runUntil(
        [&] { return lists->recentPeersModel.peers()[0].online && lists->lanPeersModel.peers()[0].online; }));
    // Checked after the wait on purpose. Before any answer had arrived, false would have proved
    // nothing.
    EXPECT_FALSE(lists->recentPeersModel.peers()[1].online);

    if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(main->frame()->grab().save(QDir(dir).filePath("home-stand-in-core.png")));
    }
}

TEST_F(HomePageOverTheCore, TheTrayDialogAndTheCopiedToastShowInTheWindow)
{
    // Both variables have to be in place before startMain, since the page is made during the
    // start.
    qputenv("VESKARA_HOST_EXECUTABLE", VESKARA_TEST_HOST);
    qputenv("VESKARA_HOST_TRAY", "exit"); // no confirmation line
    WindowInstance* main = startMain();
    const auto page = [&] { return main->frame()->findChild<DesktopHomePage*>(); };
    ASSERT_TRUE(runUntil(
        [&] {
            auto* field = page() ? page()->findChild<QLineEdit*>("idField") : nullptr;
            return field && field->text() == "123 456 789";
        },
        std::chrono::seconds(3)));
    qunsetenv("VESKARA_HOST_EXECUTABLE"); // read when the page is made
    Overlay* overlay = main->rootOverlay();
    ASSERT_NE(overlay, nullptr);

    QTest::mouseDClick(page()->findChild<QLineEdit*>("idField"), Qt::LeftButton);
    // The toast is the newest overlay entry. There is no wait after the double click, so it has to
    // be there as soon as the click returns.
    auto* toast = overlay->entries().last()->findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), "Copied");

    page()->findChild<QPushButton*>("trayButton")->click();
    // Goes through all entries, because the dialog need not be the only one: the toast may still
    // be up.
    const auto dialogTitle = [&]() -> QString {
        for (QWidget* entry : overlay->entries())
            if (auto* title = entry->findChild<QLabel*>("dialogTitle"))
                return title->text();
        return {};
    };
    const bool shown = runUntil([&] { return !dialogTitle().isEmpty(); }, std::chrono::seconds(3));
    // Kept until the tray start has had its effect, and cleared before the assertion so that a
    // failure does not leave it set for later tests.
    qunsetenv("VESKARA_HOST_TRAY");
    ASSERT_TRUE(shown);
    EXPECT_EQ(dialogTitle(), "Infobereich nicht bereit");
    EXPECT_TRUE(page()->trayStarting()) << "until the dialog is closed";
    QPushButton* ok = nullptr;
    for (QWidget* entry : overlay->entries())
        if (auto* button = entry->findChild<QPushButton*>("OK"))
            ok = button;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    // Two things have to happen: the page leaves its starting state and the dialog's entry is
    // gone. Only then is the button expected to be usable again.
    EXPECT_TRUE(runUntil([&] { return !page()->trayStarting() && dialogTitle().isEmpty(); }));
    EXPECT_TRUE(page()->findChild<QPushButton*>("trayButton")->isEnabled());

    // The update page opens over the whole window; its back button closes it.
    const auto fullPage = [&]() -> QWidget* {
        // Tells the update page from other overlay entries by object name. It searches anew on
        // each call, so the same helper shows both the opening and the closing.
        for (QWidget* entry : overlay->entries())
            if (entry->objectName() == "fullPage")
                return entry;
        return nullptr;
    };
    page()->findChild<QPushButton*>("updateButton")->click();
    ASSERT_NE(fullPage(), nullptr);
    EXPECT_NE(fullPage()->findChild<VeskUpdatePage*>(), nullptr);
    QTest::mouseClick(fullPage()->findChild<QToolButton*>("fullPageBack"), Qt::LeftButton);
    // Asks for the overlay entry, not for the widget's destruction, and without a wait: the click
    // itself has to remove it.
    EXPECT_EQ(fullPage(), nullptr);
}

TEST_F(HomePageOverTheCore, ARebuiltPageKeepsItsStopServiceRegistration)
{
    WindowInstance* main = start();
    ASSERT_TRUE(runUntil([&] { return homePage(main) != nullptr; }, std::chrono::seconds(3)));
    DesktopHomePage* page = rebuild(main);
    ASSERT_NE(page, nullptr);
    // Compares addresses, not just presence. The new page registers while the old one still
    // exists, so the old page's end must neither remove nor shadow the new entry.
    EXPECT_EQ(main->objects().tryFind<Observable<bool>>("stop-service"), &page->serviceStopped());
}

TEST_F(HomePageOverTheCore, TheSuggestionsOfARebuiltPageFollowOnlineAnswersAndGroupPulls)
{
    WindowInstance* main = start();
    ASSERT_TRUE(runUntil([&] { return homePage(main) != nullptr; }, std::chrono::seconds(3)));
    DesktopHomePage* page = rebuild(main);
    ASSERT_NE(page, nullptr);
    auto* connection = page->findChild<ConnectionPage*>();
    ASSERT_NE(connection, nullptr);
    // Taken from the rebuilt page, so the updates below have to reach the loader made with it.
    AllPeersLoader& loader = connection->loader();
    // Searches the loader's current list each time and gives a null pointer when the id is absent,
    // so no check relies on an entry found earlier.
    const auto peer = [&](const QString& id) -> SharedPeer {
        for (const SharedPeer& candidate : loader.peers())
            if (candidate->id == id)
                return candidate;
        return nullptr;
    };
    TavrixImpl& core = main->core().platformFFI()->ffiBind();
    await(core.mainLoadRecentPeers());
    // The only explicit load in this test. The later changes have to arrive without another call.
    loader.getAllPeers();
    ASSERT_TRUE(runUntil([&] { return peer("234567891") != nullptr; }));

    await(core.queryOnlines({"234567891"}));
    EXPECT_TRUE(runUntil([&] { return peer("234567891") && peer("234567891")->online; }));
    Peer grouped;
    grouped.id = "987654321";
    // Goes to the group model directly with nothing but an id set. The next line does not wait, so
    // the loader has to take in the new peer within this call.
    main->objects().find<FFI>().groupModel().setPeers({grouped});
    EXPECT_NE(peer("987654321"), nullptr);
}

// The whole main window as the program shows it: its tab bar, the theme, the first start's size and
// a narrower one. VESKARA_SCREENSHOT_DIR names where the pictures go, for a person to look at.
TEST_F(HomePageOverTheCore, TheMainWindowShowsTheHomePageWholeInBothThemes)
{
    // Must come before the start: it brings the tab bar, whose DesktopTabItem widgets are measured
    // below.
    installTabFramework(pages);
    WindowInstance* main = start();
    // Visibility is part of the condition because the checks that follow are about geometry on
    // screen.
    ASSERT_TRUE(runUntil(
        [&] {
            auto* field = homePage(main) ? homePage(main)->findChild<QLineEdit*>("idField") : nullptr;
            return field && field->text() == "123 456 789" && homePage(main)->isVisible();
        },
        std::chrono::seconds(3)));
    WindowFrame* frame = main->frame();
    EXPECT_EQ(frame->size(), QSize(1280, 720)) << "the first start's size";
    // Maps both rectangles to frame coordinates before comparing them. A widget at x 1000 that is
    // 120 wide ends at 1119, so it fits a frame 1280 wide but not one of 1100.
    const auto inside = [frame](QWidget* widget, QWidget* area) {
        const QRect shown(widget->mapTo(frame, QPoint(0, 0)), widget->size());
        const QRect room(area->mapTo(frame, QPoint(0, 0)), area->size());
        return room.contains(shown);
    };
    for (const bool dark : {false, true}) {
        // Awaited before anything is measured, since a theme can change fonts and padding and with
        // them the widths.
        await(myTheme(*main).changeDarkMode(dark ? ThemeMode::dark : ThemeMode::light));
        for (const QSize size : {QSize(1280, 720), QSize(1100, 720)}) {
            // Theme and size are both in the name, as in home-dark-1100x720, so the four passes
            // can be told apart in failures and do not overwrite each other's pictures.
            const QString name = QStringLiteral("home-%1-%2x%3")
                                     .arg(dark ? "dark" : "light")
                                     .arg(size.width())
                                     .arg(size.height());
            SCOPED_TRACE(name.toStdString());
            frame->resize(size);
            // A resize reaches the layouts through events. Without this, the positions read below
            // could still belong to the previous size.
            testing_support::drainEvents();
            // Fetched again in each pass, as a pointer from an earlier one would dangle if the
            // page had been rebuilt since.
            DesktopHomePage* page = homePage(main);
            ASSERT_NE(page, nullptr);
            // The tab names, the status line and the pane's buttons lie wholly in view.
            for (auto* tab : frame->findChildren<DesktopTabItem*>())
                EXPECT_TRUE(inside(tab, frame)) << tab->key().toStdString();
            ASSERT_NE(page->statusLine(), nullptr);
            EXPECT_TRUE(inside(page->statusLine(), frame));
            HomeLeftPane* pane = page->leftPane();
            EXPECT_FALSE(pane->overlayScrollBar()->isVisible()) << "the pane's column fits";
            // Held against the viewport and not the column, because a button could lie within the
            // column and still be scrolled out of view. For the text, a button 120 wide leaves
            // 112: a label of 112 passes and one of 113 fails.
            for (auto* button : pane->column()->findChildren<QPushButton*>()) {
                EXPECT_TRUE(inside(button, pane->viewport())) << button->objectName().toStdString();
                // The label whole: the button's contents less the theme's padding hold it.
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8)
                    << button->objectName().toStdString();
            }
            // Taken at the end of the pass, when the window has the theme and size that were just
            // checked. Without the variable, nothing is written.
            if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
                EXPECT_TRUE(frame->grab().save(QDir(dir).filePath(name + ".png")));
            }
        }
    }
}

} // namespace
