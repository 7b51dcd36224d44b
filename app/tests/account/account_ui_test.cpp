// The login dialog over the stand-in core and the test server, and the accessible-devices panel
// over in-memory models, driven by synthetic clicks.
#include "account_fixture.h"
#include "fake_dialog_services.h"
#include "manual_clock.h"
#include "peer_page_fixture.h"

#include "common/text_editing_controller.h"
#include "platform/back_interceptors.h"
#include "platform/overlay.h"
#include "widgets/login.h"
#include "widgets/my_group.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/peers_view.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// A shown window with an overlay and a dialog manager.
struct DialogWindow {
    DialogWindow()
    {
        window.resize(900, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        overlay = new Overlay;
        overlay->setBase(new QWidget);
        layout->addWidget(overlay);
        window.show();
        QPointer<Overlay> root(overlay);
        manager = std::make_unique<OverlayDialogManager>(
            OverlayDialogManager::Environment{&services, [root] { return root.data(); }, &back});
    }
    ~DialogWindow() { manager.reset(); }

    // For a person to look at: VESKARA_SCREENSHOT_DIR names where the picture goes.
    static void save(QWidget& widget, const QString& name)
    {
        const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(widget.grab().save(path));
        std::cout << "picture: " << path.toStdString() << std::endl;
    }

    FakeDialogServices services;
    BackInterceptors back;
    QWidget window;
    QPointer<Overlay> overlay;
    std::unique_ptr<OverlayDialogManager> manager;
};

class LoginDialogTest : public AccountFixture {
protected:
    std::shared_ptr<std::optional<std::optional<bool>>> open()
    {
        auto result = std::make_shared<std::optional<std::optional<bool>>>();
        LoginDialogEnvironment environment{*ui.manager,
                                           *user,
                                           clock,
                                           context.get(),
                                           [this] { return localOption("access_token"); },
                                           [this](std::function<void(const QString&)> connect) {
                                               auto* page = new QPushButton("portal");
                                               page->setObjectName("portalPage");
                                               QObject::connect(page, &QPushButton::clicked, page,
                                                                [connect] { connect("123456789"); });
                                               return page;
                                           },
                                           [this](const QString& id) { connected.append(id); }};
        [](QCoro::Task<std::optional<bool>> task, auto out) -> QCoro::Task<> {
            *out = co_await std::move(task);
        }(loginDialog(environment), result);
        drainEvents();
        return result;
    }

    QPushButton* portal() const
    {
        for (auto* found : ui.overlay->findChildren<QPushButton*>("portalPage")) {
            if (found->isVisible())
                return found;
        }
        return nullptr;
    }

    QPushButton* button(const QString& text) const
    {
        for (auto* found : ui.overlay->findChildren<QPushButton*>()) {
            if (found->text() == text && found->isVisible())
                return found;
        }
        return nullptr;
    }

    DialogWindow ui;
    ManualClock clock;
    QStringList connected;
};

TEST_F(LoginDialogTest, ClosingGivesFalseADismissalNone)
{
    auto closed = open();
    ASSERT_NE(button(QString::fromUtf8("Schließen")), nullptr);
    QTest::mouseClick(portal(), Qt::LeftButton);
    EXPECT_EQ(connected, QStringList{"123456789"}) << "the portal's connect";
    DialogWindow::save(ui.window, "login_dialog");
    QTest::mouseClick(button(QString::fromUtf8("Schließen")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return closed->has_value(); }));
    EXPECT_EQ(**closed, std::optional<bool>(false));

    auto escaped = open();
    ASSERT_NE(portal(), nullptr);
    QTest::keyClick(portal(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return escaped->has_value(); }));
    EXPECT_EQ(**escaped, std::optional<bool>(false));

    auto dismissed = open();
    ui.manager->dismissAll();
    ASSERT_TRUE(runUntil([&] { return dismissed->has_value(); }));
    EXPECT_EQ(**dismissed, std::nullopt);
    clock.advance(std::chrono::seconds(5)); // no poll is left running
    EXPECT_TRUE(server.requestLog().empty());
}

TEST_F(LoginDialogTest, ANewTokenOfTheCoreSignsInAndClosesWithTrue)
{
    auto result = open();
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(server.requestsTo("/api/currentUser").empty()) << "no token: nothing to refresh";

    setToken(kToken); // the token reaches the core from outside
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntil([&] { return user->isLogin(); }));
    EXPECT_EQ(server.requestsTo("/api/currentUser").size(), 1u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<bool>(true));
    EXPECT_EQ(server.requestsTo("/api/currentUser").size(), 1u) << "the same token is refreshed once";
}

TEST_F(LoginDialogTest, TheLogoutConfirmationLogsOutOnOk)
{
    signIn();
    logOutConfirmDialog(*ui.manager, *user);
    drainEvents();
    DialogWindow::save(ui.window, "logout_confirm");
    ASSERT_NE(button("Cancel"), nullptr);
    QTest::mouseClick(button("Cancel"), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(user->isLogin());
    logOutConfirmDialog(*ui.manager, *user);
    drainEvents();
    QTest::mouseClick(button("OK"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !user->isLogin(); }));
    EXPECT_EQ(server.requestsTo("/api/logout").size(), 1u);
}

// ---- The panel

class MyGroupTest : public ::testing::Test, public PeerPageFixture {
protected:
    void SetUp() override
    {
        group.setAccountCore(nullptr, &user);
        panel = std::make_unique<MyGroup>(
            MyGroupServices{*services, dialogs, user, search, [this] { ++logins; }, [this] { ++retries; }});
        panel->resize(700, 420);
        panel->show();
    }
    void TearDown() override
    {
        panel.reset();
        drainEvents();
    }

    void fill()
    {
        user.userName().set("alice");
        group.deviceGroups.set({{"Alpha"}, {"alice"}});
        group.users.set({{"alice", "Ann"}, {"bob", "Ann"}, {"carl", ""}, {"dan", "carl"}});
        auto peers = std::make_shared<PeerList>();
        for (const auto& [id, login, groupName] :
             std::vector<std::tuple<QString, QString, QString>>{{"111", "alice", "Alpha"},
                                                                {"222", "bob", ""},
                                                                {"333", "carl", "alice"},
                                                                {"444", "dan", ""}}) {
            Peer peer;
            peer.id = id;
            peer.loginName = login;
            peer.device_group_name = groupName;
            peer.platform = "Linux";
            peers->push_back(peer);
        }
        group.peers.set(peers);
        fire(Json{{"name", "load_group_peers"}});
        drainEvents();
    }
    QStringList labels() const
    {
        QStringList out;
        for (MyGroupRow* row : panel->rows())
            out.append(row->label() + (row->selected() ? "*" : ""));
        return out;
    }
    QStringList shownPeers() const
    {
        QStringList ids;
        for (const Peer& peer : panel->peerView()->model().peers())
            ids.append(peer.id);
        return ids;
    }
    void click(const QString& label)
    {
        for (MyGroupRow* row : panel->rows()) {
            if (row->label() == label) {
                QTest::mouseClick(row, Qt::LeftButton);
                drainEvents();
                return;
            }
        }
        ADD_FAILURE() << "no row " << label.toStdString();
    }

    FakeDialogServices dialogs;
    UserModel user;
    TextEditingController search;
    int logins = 0;
    int retries = 0;
    std::unique_ptr<MyGroup> panel;
};

TEST_F(MyGroupTest, TheFourScreensFollowTheModels)
{
    fill();
    user.userName().set("");
    drainEvents();
    EXPECT_EQ(panel->screen(), MyGroup::Screen::login) << "signed out: only the login button";
    DialogWindow::save(*panel, "my_group_login");
    QTest::mouseClick(panel->findChild<QPushButton*>("myGroupLogin"), Qt::LeftButton);
    EXPECT_EQ(logins, 1);

    user.userName().set("alice");
    user.networkError().set("connection refused");
    EXPECT_EQ(panel->screen(), MyGroup::Screen::networkError);
    DialogWindow::save(*panel, "my_group_network_error");

    user.networkError().set("");
    group.users.set({});
    group.deviceGroups.set({});
    group.peers.set(std::make_shared<PeerList>());
    group.groupLoading.set(true);
    EXPECT_EQ(panel->screen(), MyGroup::Screen::loading);
    DialogWindow::save(*panel, "my_group_loading");

    fill();
    EXPECT_EQ(panel->screen(), MyGroup::Screen::body) << "lists shown while a pull runs";
    group.groupLoading.set(false);
    group.groupLoadError.set("pull_group_failed_tip: HTTP 500");
    drainEvents();
    DialogWindow::save(*panel, "my_group_body");
    auto* close = panel->findChild<QWidget*>("errorBannerClose");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(group.groupLoadError.value(), "");
}

TEST_F(MyGroupTest, LabelsCountVisibleUsersOnly)
{
    fill();
    EXPECT_EQ(labels(), (QStringList{"Alpha", "alice", "Ann (@alice)", "Ann (@bob)", "carl", "carl (@dan)"}));
    const auto me = panel->findChildren<QLabel*>("myGroupMe");
    ASSERT_EQ(me.size(), 1);

    QTest::keyClicks(panel->searchField(), "bo");
    drainEvents();
    EXPECT_EQ(labels(), QStringList{"Ann"}) << "the other Ann is hidden: the handle goes";
    EXPECT_EQ(search.text(), "bo") << "the window keeps the text";

    const struct {
        QString label;
        QString badge;
    } badges[] = {{"ann", "A"},
                  {QString::fromUtf8("e\u0301mile"), QString::fromUtf8("E\u0301")},
                  {"", ""},
                  {QString::fromUtf8("\U0001F600x"), QString::fromUtf8("\U0001F600")}};
    for (const auto& row : badges)
        EXPECT_EQ(myGroupBadgeText(row.label), row.badge) << row.label.toStdString();
}

TEST_F(MyGroupTest, ClicksToggleTheSelectionAndTheFilterFollows)
{
    fill();
    EXPECT_EQ(shownPeers(), (QStringList{"111", "222", "333", "444"}));

    click("Ann (@bob)");
    EXPECT_FALSE(group.isSelectedDeviceGroup.value());
    EXPECT_EQ(group.selectedAccessibleItemName.value(), "bob");
    EXPECT_EQ(shownPeers(), QStringList{"222"});
    EXPECT_TRUE(labels().contains("Ann (@bob)*"));

    click("Ann (@bob)");
    EXPECT_EQ(group.selectedAccessibleItemName.value(), "") << "again: cleared";
    EXPECT_EQ(shownPeers().size(), 4);

    // A group and a user of the same name: the second click clears instead of moving.
    click("alice");
    EXPECT_TRUE(group.isSelectedDeviceGroup.value());
    EXPECT_EQ(shownPeers(), QStringList{"333"});
    click("Ann (@alice)");
    EXPECT_FALSE(group.isSelectedDeviceGroup.value());
    EXPECT_EQ(group.selectedAccessibleItemName.value(), "");

    click("Alpha");
    EXPECT_EQ(shownPeers(), QStringList{"111"});
    QTest::keyClicks(panel->searchField(), "ar");
    drainEvents();
    EXPECT_EQ(group.selectedAccessibleItemName.value(), "") << "typing clears the selection";
    EXPECT_EQ(group.searchAccessibleItemNameText.value(), "ar");
    EXPECT_EQ(shownPeers(), (QStringList{"333", "444"})) << "carl by name, dan by carl as display name";
}

TEST_F(MyGroupTest, TheTabDutiesPullUnforcedWhenShown)
{
    // Without a core nothing is fetched; the duties only start the pulls.
    my_group_tab::onShown(group);
    std::unique_ptr<QWidget> refresh(my_group_tab::refreshButton(group));
    refresh->show();
    QTest::mouseClick(refresh.get(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(group.groupLoading.value());
}

} // namespace
