// The connection page and peer tabs over the stand-in core, as the program starts them.
#include "standin_window_fixture.h"

#include "desktop/pages/connection_page.h"
#include "instance/main_home_page.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"
#include "widgets/autocomplete_popup.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"
#include "widgets/set_password_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_support::runUntil;

// With VESKARA_SCREENSHOT_DIR set, the window is saved there under `name`.
void screenshot(QWidget* window, const char* name)
{
    // Without the variable the string is empty and nothing is grabbed, so the calls below do not
    // affect an ordinary run.
    const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
}

using PeerPagesOverTheCore = testing_support::StandinWindowFixture;

// One long walk through a single started process. Later steps build on earlier ones: the selection
// needs the loaded recent peers, and the suggestions need the tabs' lists and the address books.
TEST_F(PeerPagesOverTheCore, DemoPeersShowInEveryLayoutAndBookPeersAreSuggested)
{
    // The configuration and the page hooks have to be in place before startProcess, as the window
    // is built from them.
    copyConfig(QString::fromUtf8(VESKARA_DEMO_CONFIG));
    pages.homePage = makeMainHomePage;
    pages.loadAddressBookCaches = loadMainAddressBookCaches; // the books come from the core's copy
    WindowInstance* main = startProcess().startInstance({});
    main->frame()->resize(1280, 800);
    // Searches the window again at every call, because the page does not exist yet when the wait
    // begins.
    const auto page = [&] { return main->frame()->findChild<ConnectionPage*>(); };
    ASSERT_TRUE(runUntil([&] { return page() != nullptr; }, std::chrono::seconds(3)));
    // The view may still be null while the tab is being set up, so the wait checks it before
    // asking for its rows.
    const auto recentView = [&] { return page()->tabPage()->view(0); };
    ASSERT_TRUE(runUntil([&] { return recentView() && recentView()->model().rowCount() == 4; },
                         std::chrono::seconds(3)));
    // The online dots follow the core's answer for the visible cards.
    EXPECT_TRUE(runUntil(
        [&] {
            // Fetched again on each attempt, so the wait sees the online flags as answers come in.
            const auto& peers = recentView()->model().peers();
            return std::any_of(peers.begin(), peers.end(), [](const Peer& p) { return p.online; });
        },
        std::chrono::seconds(3)));
    // The settings and the tab model used from here on belong to this window's FFI object, not to
    // the test.
    FFI* global = main->objects().tryFind<FFI>();
    ASSERT_NE(global, nullptr);
    screenshot(main->frame(), "peers-grid");
    global->peerViewSettings().peerCardUiType.set(PeerUiType::tile);
    // The new layout must have been applied before the picture is taken.
    testing_support::drainEvents();
    screenshot(main->frame(), "peers-tile");
    global->peerViewSettings().peerCardUiType.set(PeerUiType::list);
    testing_support::drainEvents();
    screenshot(main->frame(), "peers-list");
    global->peerViewSettings().peerCardUiType.set(PeerUiType::grid);
    // The selection bar with two of four selected, then a card's menu.
    global->peerTabModel().setMultiSelectionMode(true);
    // Peers 0 and 2 leave a gap, so the picture shows selected and unselected cards side by side.
    global->peerTabModel().select(recentView()->model().peers()[0]);
    global->peerTabModel().select(recentView()->model().peers()[2]);
    testing_support::drainEvents();
    screenshot(main->frame(), "selection-bar");
    // The mode is left before the card menu is tried, since inside it clicks on a card select.
    global->peerTabModel().setMultiSelectionMode(false);
    testing_support::drainEvents();
    PeerCardListView* cards = recentView()->listView();
    // The parts are in viewport coordinates, which is why the mouse events go to the viewport and
    // not to the list itself.
    const QPoint more = cards->partsAt(0).control.center().toPoint();
    QTest::mousePress(cards->viewport(), Qt::LeftButton, {}, more);
    QTest::mouseRelease(cards->viewport(), Qt::LeftButton, {}, more);
    QWidget* menu = nullptr;
    ASSERT_TRUE(runUntil([&] {
        // The menu is a window of its own and no child of the frame, so it is looked for among the
        // top-level widgets by its class name.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("PopupMenuWindow"))
                menu = top;
        }
        return menu != nullptr;
    }));
    screenshot(menu, "card-menu");
    // Closed before going on, so that it does not take the input meant for the page.
    menu->close();
    testing_support::drainEvents();
    page()->tabPage()->clickTab(1);
    // The view of a tab is checked for null first, as it may not exist right after the click.
    ASSERT_TRUE(runUntil(
        [&] { return page()->tabPage()->view(1) && page()->tabPage()->view(1)->model().rowCount() == 2; }));
    page()->tabPage()->clickTab(2);
    ASSERT_TRUE(runUntil(
        [&] { return page()->tabPage()->view(2) && page()->tabPage()->view(2)->model().rowCount() == 2; }));

    // Address-book peers from the core's copy are among the suggestions.
    QLineEdit* field = page()->field();
    field->setFocus();
    testing_support::drainEvents();
    // The three tabs show 4, 2 and 2 peers, at most 8 different ones, so nine cannot be reached
    // without the address books.
    ASSERT_TRUE(runUntil([&] { return page()->loader().peers().size() >= 9; }, std::chrono::seconds(3)));
    // Whatever the field holds is selected, so the typed digit replaces it.
    field->selectAll();
    // Both expected ids begin with 8.
    QTest::keyClicks(field, "8");
    ASSERT_TRUE(page()->popup()->isVisible());
    QStringList suggested;
    for (const auto& peer : page()->popup()->model().peers())
        suggested.append(peer->id);
    EXPECT_TRUE(suggested.contains("812345678"));
    EXPECT_TRUE(suggested.contains("834567891"));
    testing_support::drainEvents();
    screenshot(main->frame(), "suggestions");

    // The set-password dialog over the window.
    runDetached(setPasswordDialog(main->dialogManager(), *global->peerCoreCalls()),
                QStringLiteral("dialog:"));
    // The dialog runs as a detached task, so its form is waited for instead of expected at once.
    ASSERT_TRUE(runUntil([&] { return main->frame()->findChild<SetPasswordForm*>() != nullptr; }));
    testing_support::drainEvents();
    screenshot(main->frame(), "set-password");
    // The dialog has to go before the field is used again, as it lies over the window.
    main->dialogManager().dismissAll();
    testing_support::drainEvents();

    // Typing an ID groups it; Enter opens a session window.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "123456789");
    EXPECT_EQ(field->text(), "123 456 789");
    // The main window is already counted, so only a rise above this number shows that a session
    // window was opened.
    const std::size_t before = process->instanceCount();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return process->instanceCount() > before; }, std::chrono::seconds(5)));
}

} // namespace
