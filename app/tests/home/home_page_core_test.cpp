// The home page over the stand-in core, as the program starts it.
#include "async_test_helper.h"
#include "standin_window_fixture.h"

#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/vesk_update_page.h"
#include "desktop/widgets/online_status_widget.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/main_home_page.h"
#include "models/global_peer_lists.h"
#include "platform/overlay.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;

class HomePageOverTheCore : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        copyConfig(QString::fromUtf8(VESKARA_DEMO_CONFIG));
        pages.homePage = makeMainHomePage;
    }
};

TEST_F(HomePageOverTheCore, ShowsTheOwnIdReadyAndThePausedService)
{
    WindowInstance* main = startMain();
    // The root page may be rebuilt: every look goes through the frame.
    const auto page = [&] { return main->frame()->findChild<DesktopHomePage*>(); };
    const auto fieldText = [&](const char* name) {
        auto* field = page() ? page()->findChild<QLineEdit*>(name) : nullptr;
        return field ? field->text() : QString();
    };
    const auto status = [&] {
        return page() && page()->statusLine() ? page()->statusLine()->message() : QString();
    };
    ASSERT_TRUE(runUntil([&] { return fieldText("idField") == "123 456 789"; }, std::chrono::seconds(3)));
    EXPECT_TRUE(runUntil([&] {
        const QString password = fieldText("passwordField");
        return !password.isEmpty() && password != "Generating ..." && password != "-";
    }));
    EXPECT_TRUE(runUntil([&] { return status() == "Ready"; }, std::chrono::seconds(2)));

    await(main->core().platformFFI()->ffiBind().mainSetOption("stop-service", "Y"));
    EXPECT_TRUE(
        runUntil([&] { return status() == "Fernzugriff pausiert"; }, std::chrono::milliseconds(2500)));
    EXPECT_TRUE(runUntil([&] { return fieldText("passwordField") == "-"; }));
    // The core-fed peer lists follow the core's events.
    GlobalPeerLists* lists = mainPeerLists(*main);
    ASSERT_NE(lists, nullptr);
    TavrixImpl& core = main->core().platformFFI()->ffiBind();
    await(core.mainLoadRecentPeers());
    await(core.mainLoadFavPeers());
    await(core.mainDiscover());
    EXPECT_TRUE(runUntil([&] {
        return lists->recentPeersModel.peers().size() == 4 && lists->favoritePeersModel.peers().size() == 2 &&
               lists->lanPeersModel.peers().size() == 2;
    }));
    EXPECT_EQ(lists->recentPeersModel.ids().value(0), "234567891");
    await(core.queryOnlines({"234567891", "345678912", "678912345"}));
    EXPECT_TRUE(runUntil(
        [&] { return lists->recentPeersModel.peers()[0].online && lists->lanPeersModel.peers()[0].online; }));
    EXPECT_FALSE(lists->recentPeersModel.peers()[1].online);

    if (const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(main->frame()->grab().save(QDir(dir).filePath("home-stand-in-core.png")));
    }
}

TEST_F(HomePageOverTheCore, TheTrayDialogAndTheCopiedToastShowInTheWindow)
{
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
    auto* toast = overlay->entries().last()->findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), "Copied");

    page()->findChild<QPushButton*>("trayButton")->click();
    const auto dialogTitle = [&]() -> QString {
        for (QWidget* entry : overlay->entries())
            if (auto* title = entry->findChild<QLabel*>("dialogTitle"))
                return title->text();
        return {};
    };
    const bool shown = runUntil([&] { return !dialogTitle().isEmpty(); }, std::chrono::seconds(3));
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
    EXPECT_TRUE(runUntil([&] { return !page()->trayStarting() && dialogTitle().isEmpty(); }));
    EXPECT_TRUE(page()->findChild<QPushButton*>("trayButton")->isEnabled());

    // The update page opens over the whole window; its back button closes it.
    const auto fullPage = [&]() -> QWidget* {
        for (QWidget* entry : overlay->entries())
            if (entry->objectName() == "fullPage")
                return entry;
        return nullptr;
    };
    page()->findChild<QPushButton*>("updateButton")->click();
    ASSERT_NE(fullPage(), nullptr);
    EXPECT_NE(fullPage()->findChild<VeskUpdatePage*>(), nullptr);
    QTest::mouseClick(fullPage()->findChild<QToolButton*>("fullPageBack"), Qt::LeftButton);
    EXPECT_EQ(fullPage(), nullptr);
}

} // namespace
