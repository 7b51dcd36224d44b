#include "cm_client_record.h"
#include "standin_window_fixture.h"

#include "desktop/pages/server_page.h"
#include "desktop/widgets/desktop_tab.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/server_window.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/server_model.h"
#include "platform/native_window_manager.h"
#include "widgets/avatar_widget.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

Json client(int id, const Json& overrides = Json::object())
{
    return cmClientRecord(id, overrides);
}

// Labels come in the order of the panel, so comparing the list checks the order of the buttons as
// well.
QStringList labelsOf(const CmControlPanel* panel)
{
    QStringList labels;
    for (const CmButton* button : panel->buttons())
        labels << button->label();
    return labels;
}

// Lets the event loop run for `duration`, whatever happens.
void spin(std::chrono::milliseconds duration)
{
    // There is no condition to end early on. That makes it fit for showing that something does not
    // happen, where waiting for a condition would have nothing to wait for, and for letting the
    // picture settle before a screenshot.
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// The events go straight to the widget and are handled before the call returns, so no real pointer
// or visible window is needed. The widget must survive the press, because the release goes to the
// same pointer. The release names the left button but no held buttons, as Qt reports it once the
// button is up.
void click(QWidget* widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

class CmWindow : public testing_support::StandinWindowFixture {
protected:
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        // Both installers fill the page registry before any instance is started, so that the
        // window has its tab framework and server page to build from.
        installTabFramework(pages);
        installServerPage(pages);
    }

    // Puts the given part under the key "cm", so {"hide_cm", true} ends up as {"cm": {"hide_cm":
    // true}}. Call it before startCm.
    void writeCm(Json cm) { writeConfig(QByteArray::fromStdString(Json{{"cm", std::move(cm)}}.dump())); }

    // The connection manager, started and shown with its page.
    WindowInstance* startCm()
    {
        // Waits for the page as well as the window, because the helpers below reach into both.
        // EXPECT is used since the ASSERT macros only work in functions that return nothing.
        cm = startProcess().startInstance({QStringLiteral("--cm")});
        EXPECT_TRUE(runUntil([&] { return cm->cmWindowReady() && page() != nullptr; }));
        services = cmPageServices(*cm);
        return cm;
    }
    // Looked up anew on each call, so it gives null before the frame exists and after the window
    // has gone, instead of a stale pointer.
    DesktopServerPage* page() const
    {
        return cm && cm->frame() ? cm->frame()->findChild<DesktopServerPage*>() : nullptr;
    }
    ServerModel& model() const { return cm->objects().find<FFI>().serverModel(); }
    NativeWindowManager& window() const { return cm->windowManager(); }
    // The geometry as the window manager holds it, in whole pixels; cm->frame() is the widget and
    // not this rectangle.
    QRect frame() const { return QRect(window().position().toPoint(), window().size().toSize()); }
    QRect workArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The page of the client's tab, shown or not.
    CmConnectionCard* card(int id) const
    {
        // The cast gives null when there is no page or it is not a connection card, which is why
        // the tests wait for a result that is not null before using it.
        return qobject_cast<CmConnectionCard*>(model().tabController()->pageOf(QString::number(id)));
    }
    // Objects given to deleteLater are destroyed only when their deferred delete event is
    // delivered. Sending those events here lets the guarded pointer turn null while a test is
    // still polling. Once this returns true, model() and window() must not be called, as they go
    // through that pointer.
    bool windowGone() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return cm.isNull();
    }
    // Shows a card for a hand-made record, outside the model's list.
    CmConnectionCard* looseCard(Json record)
    {
        auto made = std::make_shared<Client>(Client::fromJson(record));
        auto* widget = static_cast<CmConnectionCard*>(buildConnectionCard(*services, made));
        // With this attribute, show() lays the card out and marks it visible without putting it on
        // the screen, so visibility and sizes can be checked.
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->resize(300, 490);
        widget->show();
        // The card has no parent to delete it, so the list takes ownership and keeps the returned
        // pointer valid until the end of the test.
        loose.emplace_back(widget);
        return widget;
    }
    QCoro::Task<> setOption(const char* key, const char* value)
    {
        co_await cm->core().platformFFI()->ffiBind().mainSetOption(QString::fromLatin1(key),
                                                                   QString::fromLatin1(value));
    }
    // Counts since the log was last cleared, so a test that compares with a fixed number must
    // clear it or know what came before.
    static int callCount(const std::string& op) { return int(callsOf(op).size()); }

    void TearDown() override
    {
        // The loose cards were built on the instance's services, so they are deleted before the
        // base class takes the rest down.
        loose.clear();
        StandinWindowFixture::TearDown();
    }

    // A guarded pointer that does not own the instance. It becomes null when the instance is
    // destroyed, and that is how the tests see the window close.
    QPointer<WindowInstance> cm;
    CmPageServices* services = nullptr;
    std::vector<std::unique_ptr<QWidget>> loose;
};

TEST_F(CmWindow, PendingCardThenAcceptedSessionCollapsesBottomRight)
{
    // An event due after 60000 ms does not come by itself during the test; standin_cm_step()
    // brings it at the chosen moment. The scripts of the other tests use the same delay for the
    // same reason.
    writeCm({{"clients", Json::array({client(1)})},
             {"script", Json::array({{{"after_ms", 60000}, {"add", client(2)}}})}});
    startCm();
    ASSERT_TRUE(runUntil([&] { return card(1) != nullptr; }));
    EXPECT_EQ(frame().size(), QSize(300, 490));
    EXPECT_EQ(labelsOf(card(1)->panel()), (QStringList{"Accept", "Cancel"}));
    EXPECT_EQ(card(1)->header()->statusText(), "Request access to your device...");

    click(card(1)->panel()->button(QStringLiteral("Accept")));
    // Acceptance and collapse are separate steps. The expanded window at the corner is checked
    // first, and the collapse is awaited afterwards.
    ASSERT_TRUE(
        runUntil([&] { return model().clients().front()->authorized && !page()->sessionCollapsed(); }));
    // QRect::right() is left + width - 1, so a width of 300 ending at the right edge starts at
    // right - 299. With a right edge of 1919 that is 1620, and 1620 + 300 - 1 = 1919 again. The
    // same holds for 489 and the height of 490.
    EXPECT_EQ(frame(), QRect(workArea().right() - 299, workArea().bottom() - 489, 300, 490))
        << "an accepted session sits at the bottom right";
    EXPECT_EQ(callsOf("cm_login_res").back()["res"], true);
    ASSERT_TRUE(runUntil([&] { return page()->sessionCollapsed(); }));
    EXPECT_EQ(frame().size(), QSize(360, 64));
    EXPECT_EQ(frame().bottomRight(), workArea().bottomRight());
    EXPECT_EQ(page()->sessionsButton()->toolTip(), "Sitzungen (1)");

    // A new request expands at once; accepted, the window collapses again two seconds later.
    standin_cm_step();
    ASSERT_TRUE(runUntil([&] { return model().clients().size() == 2; }));
    EXPECT_FALSE(page()->sessionCollapsed());
    EXPECT_EQ(frame().size(), QSize(300, 490));
}

TEST_F(CmWindow, EdgeBarCountsActiveSessionsAndDisconnectsThem)
{
    writeCm(
        {{"clients", Json::array({client(1, {{"authorized", true}}), client(2, {{"authorized", true}})})}});
    startCm();
    ASSERT_TRUE(runUntil([&] { return page()->sessionCollapsed(); }));
    EXPECT_EQ(page()->sessionsButton()->toolTip(), "Sitzungen (2)");
    // With this option on, a click acts at once instead of being checked against the time of the
    // last remote click, so the test does not depend on that timer.
    standin_set_local_option("allow-remote-cm-modification", "Y");
    page()->disconnectButton()->click();
    ASSERT_TRUE(runUntil([&] { return callCount("cm_close_connection") == 2; }));
    // The button is tested for null on each try, as it may be missing while the page is rebuilt.
    ASSERT_TRUE(runUntil(
        [&] { return page()->sessionsButton() && page()->sessionsButton()->toolTip() == "Sitzungen (0)"; }));
    EXPECT_FALSE(page()->disconnectButton()->isEnabled()) << "ended cards remain, nothing active";
    page()->sessionsButton()->click();
    EXPECT_FALSE(page()->sessionCollapsed());
    EXPECT_EQ(labelsOf(card(1)->panel()), QStringList{"Close"});
    // isVisibleTo asks whether the board would show if the card did, so the answer does not depend
    // on the card being on the screen.
    EXPECT_FALSE(card(1)->board()->isVisibleTo(card(1)));
}

TEST_F(CmWindow, ClickTimeCheck)
{
    writeCm({{"clients", Json::array({client(1)})}});
    startCm();
    // A fixed clock makes the limit exact; with the real one, 120 and 121 ms could not be told
    // apart reliably.
    const qint64 now = 1'000'000;
    services->nowMs = [&] { return now; };
    // A click acts only when the last remote click is more than 120 ms old: 1000000 - 999880 = 120
    // is refused and 121 is enough. In the third row the first age of 500 ms would do, but a
    // remote click arrives while the timer runs, so the time has to be read again after the wait.
    const struct {
        const char* what;
        double remoteClick;
        std::optional<double> remoteClickDuringTimer;
        bool acts;
    } rows[] = {
        {"120 ms after a remote click", now - 120.0, std::nullopt, false},
        {"121 ms after", now - 121.0, std::nullopt, true},
        {"a remote click while the timer runs", now - 500.0, now + 10.0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        standin_set_answer("cm_get_click_time", std::to_string(row.remoteClick).c_str());
        bool acted = false;
        bool done = false;
        // The lambda keeps its name because the coroutine reads its captures after being
        // suspended, and they live in the lambda object. It has to exist until done is set.
        auto check = [&]() -> QCoro::Task<> {
            co_await checkClickTimeTask(*services, 1, [&] { acted = true; });
            done = true;
        };
        auto task = check();
        if (row.remoteClickDuringTimer) {
            // The new answer is put in only after the check has begun, so that the remote click
            // falls inside the running timer and not before it.
            ASSERT_TRUE(runUntil([&] { return callCount("cm_check_click_time") > 0; }));
            standin_set_answer("cm_get_click_time", std::to_string(*row.remoteClickDuringTimer).c_str());
        }
        ASSERT_TRUE(runUntil([&] { return done; }));
        EXPECT_EQ(acted, row.acts);
        // Without clearing, the calls of this row would satisfy the next row's wait for
        // cm_check_click_time too early.
        standin_clear_call_log();
    }

    // The answer is valid JSON but a text instead of a number. As the call returns at once, the
    // test waits 400 ms to give a wrong action time to show.
    standin_set_answer("cm_get_click_time", R"("soon")");
    bool acted = false;
    checkClickTime(*services, 1, [&] { acted = true; });
    spin(std::chrono::milliseconds(400));
    EXPECT_FALSE(acted) << "no number: nothing acts";

    standin_set_local_option("allow-remote-cm-modification", "Y");
    standin_clear_call_log();
    checkClickTime(*services, 1, [&] { acted = true; });
    EXPECT_TRUE(acted) << "with remote changes allowed, at once";
    EXPECT_EQ(callCount("cm_check_click_time"), 0);
}

TEST_F(CmWindow, ControlPanelForEachState)
{
    writeCm({{"can_elevate", true}});
    startCm();
    standin_set_local_option("allow-remote-cm-modification", "Y");
    // The core's option is set first and the model then reads it again; the card's buttons follow
    // what the model holds.
    await(setOption("approve-mode", "click"));
    await(model().updatePasswordModel());
    model().setShowElevation(true);
    // Whether the client was accepted is looked at before whether it has ended: a pending client
    // that has left still gets the pending buttons, and only an accepted one shows "Close". A file
    // transfer is not offered elevation, and a call in progress and an incoming one each add their
    // own pair of buttons.
    const struct {
        const char* what;
        Json record;
        QStringList labels;
    } rows[] = {
        {"pending, click, elevation", client(1), {"Accept and Elevate", "Accept", "Cancel"}},
        {"pending file transfer", client(2, {{"is_file_transfer", true}}), {"Accept", "Cancel"}},
        {"pending, ended meanwhile",
         client(3, {{"disconnected", true}}),
         {"Accept and Elevate", "Accept", "Cancel"}},
        {"accepted, in a call with another incoming",
         client(4, {{"authorized", true},
                    {"in_voice_call", true},
                    {"incoming_voice_call", true},
                    {"from_switch", true}}),
         {"Audio input", "Stop voice call", "Accept", "Dismiss", "Switch Sides", "Elevate", "Disconnect"}},
        {"ended", client(5, {{"authorized", true}, {"disconnected", true}}), {"Close"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(labelsOf(looseCard(row.record)->panel()), row.labels);
    }

    CmConnectionCard* elevating = looseCard(client(6, {{"authorized", true}}));
    click(elevating->panel()->button(QStringLiteral("Elevate")));
    // The flag in the model drops at once and takes the button with it, while the call to the core
    // arrives later and has to be awaited.
    EXPECT_FALSE(model().showElevation());
    EXPECT_FALSE(labelsOf(elevating->panel()).contains("Elevate")) << "pressed, it goes";
    EXPECT_TRUE(runUntil([&] { return callCount("cm_elevate_portable") == 1; }));

    await(setOption("approve-mode", "password"));
    await(model().updatePasswordModel());
    // When approval is by password only, accepting by click is not offered and just "Cancel"
    // remains.
    EXPECT_EQ(labelsOf(looseCard(client(7))->panel()), QStringList{"Cancel"});
}

TEST_F(CmWindow, HeaderAndPermissionTiles)
{
    writeCm({{"refuse_permissions", Json::array({"clipboard"})},
             {"clients", Json::array({client(1, {{"authorized", true}})})}});
    startCm();
    standin_set_local_option("allow-remote-cm-modification", "Y");
    ASSERT_TRUE(runUntil([&] { return card(1) != nullptr; }));

    // A tile count of -1 stands for a card without a permission board, which differs from a board
    // with no tiles.
    const struct {
        const char* what;
        Json record;
        const char* kind;
        int tiles;
    } rows[] = {
        {"remote", client(2, {{"authorized", true}}), "", 7},
        {"camera", client(3, {{"authorized", true}, {"is_view_camera", true}}), "View Camera", 2},
        {"terminal", client(4, {{"authorized", true}, {"is_terminal", true}}), "Terminal", -1},
        {"port forward", client(5, {{"authorized", true}, {"port_forward", "localhost:22"}}),
         "Port Forward: localhost:22", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CmConnectionCard* made = looseCard(row.record);
        EXPECT_EQ(made->header()->kindText(), row.kind);
        if (row.tiles < 0)
            EXPECT_EQ(made->board(), nullptr);
        else
            EXPECT_EQ(made->board()->tiles().size(), row.tiles);
    }
    QStringList cameraTiles;
    for (CmPermissionTile* tile : looseCard(rows[1].record)->board()->tiles())
        cameraTiles << tile->name();
    EXPECT_EQ(cameraTiles, (QStringList{"audio", "recording"}));
    EXPECT_EQ(
        looseCard(client(6, {{"name", ""}}))->header()->avatar()->findChild<QLabel*>("initialAvatar")->text(),
        "?");
    auto* remoteChosen = static_cast<AvatarWidget*>(
        looseCard(client(7, {{"avatar", "https://example.invalid/a.png"}}))->header()->avatar());
    EXPECT_TRUE(remoteChosen->showsFallback()) << "no web address for an avatar the remote side chose";
    // 3725 = 1 * 3600 + 2 * 60 + 5 gives 01:02:05. The hours are padded to two digits but not cut
    // or turned into days, so 360000 seconds read as 100 hours.
    EXPECT_EQ(formatElapsed(3725), "01:02:05");
    EXPECT_EQ(formatElapsed(360000), "100:00:00");

    // A tap waits for the core, then shows what the core holds.
    CmPermissionTile* keyboard = card(1)->board()->tiles().at(0);
    CmPermissionTile* clipboard = card(1)->board()->tiles().at(1);
    click(keyboard);
    ASSERT_TRUE(runUntil([&] { return !keyboard->isOn(); }));
    EXPECT_EQ(keyboard->toolTip(), "Enable keyboard/mouse: Aus");
    EXPECT_EQ(keyboard->background(), QColor(0xFF616161));
    EXPECT_EQ(callsOf("cm_switch_permission").back()["name"], "keyboard");
    // The refused tile ends with the value it had, so there is no change to wait for. The count of
    // state reads is taken before the click, and a higher one shows that the answer was fetched
    // again.
    const int reads = callCount("cm_get_clients_state");
    click(clipboard);
    ASSERT_TRUE(runUntil([&] { return callCount("cm_get_clients_state") > reads; }));
    settle();
    EXPECT_TRUE(clipboard->isOn()) << "the core refused: the tile keeps the core's value";
}

TEST_F(CmWindow, BuildOptionMakesTilesInert)
{
    writeConfig(QByteArray::fromStdString(Json{
        {"buildin_options", {{"enable-perm-change-in-accept-window", "N"}}},
        {"cm",
         {{"privacy_impls", R"(["mode1"])"}}}}.dump()));
    startCm();
    // Remote changes are allowed here, so the click-time check cannot be what stops the click;
    // only the build option is left to do it.
    standin_set_local_option("allow-remote-cm-modification", "Y");
    CmConnectionCard* made = looseCard(client(1, {{"authorized", true}}));
    // The seven tiles of a normal remote session plus one for privacy mode, which appears because
    // the config names an implementation.
    ASSERT_EQ(made->board()->tiles().size(), 8) << "privacy mode with an implementation";
    CmPermissionTile* keyboard = made->board()->tiles().at(0);
    QColor faded(0xFF0071FF);
    faded.setAlphaF(0.6);
    EXPECT_EQ(keyboard->background(), faded);
    // Events are drained after the click so that a call to the core would have had time to show up
    // in the log before it is counted.
    click(keyboard);
    drainEvents();
    EXPECT_EQ(callCount("cm_switch_permission"), 0);
    EXPECT_TRUE(keyboard->isOn());
}

TEST_F(CmWindow, WidthsOfTheCardColumnAndSidePage)
{
    // Card column and side page together make up the window's width in each row, for example 290 +
    // 400 = 690. The border is therefore not added on top: at 690 its 10 pixels are missing from
    // the column's 300.
    const struct {
        int width, border, column, side;
    } rows[] = {{300, 0, 300, 0}, {700, 0, 300, 400}, {690, 10, 290, 400}, {600, 0, 300, 300}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        const CmPageWidths widths = cmPageWidths(row.width);
        EXPECT_EQ(widths.border, row.border);
        EXPECT_EQ(widths.cardColumn, row.column);
        EXPECT_EQ(widths.sidePage, row.side);
    }
}

TEST_F(CmWindow, PlacementFollowsThePointersDisplay)
{
    writeCm({{"clients", Json::array({client(1, {{"authorized", true}})})}});
    startCm();
    // The pointer is replaced with a fixed position, so the result does not depend on where the
    // real one stands.
    window().pointerPosition = [] { return QPoint(-5000, -5000); }; // on no display: the primary
    window().setAlignment(QSizeF(300, 490), WindowAlignment::center);
    EXPECT_EQ(frame().center(), workArea().center());
    window().resizeKeeping(QSizeF(700, 490), WindowAlignment::bottomRight);
    EXPECT_EQ(frame().size(), QSize(700, 490));
    // The small bar is placed in the corner first and then grown to the card size, the same change
    // of size as between the collapsed and the expanded window.
    window().setAlignment(QSizeF(360, 64), WindowAlignment::bottomRight);
    window().resizeKeeping(QSizeF(300, 490), WindowAlignment::bottomRight);
    EXPECT_EQ(frame().bottomRight(), workArea().bottomRight()) << "a resize keeps its corner";
}

TEST_F(CmWindow, ClosingRules)
{
    writeCm(
        {{"clients", Json::array({client(1, {{"authorized", true}}), client(2, {{"authorized", true}})})}});
    startCm();
    ASSERT_TRUE(runUntil([&] { return model().clients().size() == 2; }));
    // With accepted clients the window collapses by itself, so it is expanded here to have the
    // cards to click on.
    page()->setSessionCollapsed(false);
    ConnectionManager* manager = page()->connectionManager();
    standin_set_local_option("enable-confirm-closing-tabs", "N");
    EXPECT_EQ(await(manager->handleWindowCloseButton()), true) << "two tabs, no question";

    // The last card closes the window only when the core holds no client.
    standin_set_local_option("allow-remote-cm-modification", "Y");
    // Both sessions are ended by the core first, because a card offers "Close" only once its
    // client has disconnected.
    await(cm->core().platformFFI()->ffiBind().cmCloseConnection(1));
    await(cm->core().platformFFI()->ffiBind().cmCloseConnection(2));
    ASSERT_TRUE(runUntil([&] { return card(1) && card(1)->panel()->button("Close"); }));
    click(card(1)->panel()->button("Close"));
    ASSERT_TRUE(runUntil([&] { return callCount("cm_remove_disconnected_connection") == 1; }));
    drainEvents();
    EXPECT_FALSE(windowGone()) << "another client is still held";
    ASSERT_TRUE(runUntil([&] { return card(2) && card(2)->panel()->button("Close"); }));
    click(card(2)->panel()->button("Close"));
    EXPECT_TRUE(runUntil([&] { return windowGone(); }));
}

TEST_F(CmWindow, ClientsLeavingWhileTheCloseQuestionWaits)
{
    // One client is accepted and one pending. Both are removed by the script with close set, so
    // their tabs go away instead of staying as ended cards.
    writeCm({{"clients", Json::array({client(1, {{"authorized", true}}), client(2)})},
             {"script", Json::array({{{"after_ms", 60000}, {"remove", {{"id", 1}, {"close", true}}}},
                                     {{"after_ms", 0}, {"remove", {{"id", 2}, {"close", true}}}}})}});
    startCm();
    ASSERT_TRUE(runUntil([&] { return model().clients().size() == 2; }));
    ConnectionManager* manager = page()->connectionManager();
    // The outer optional tells whether the question has been answered at all, the inner one holds
    // the answer, which may itself be empty. Testing only the outer one shows that the call is
    // still waiting.
    std::optional<std::optional<bool>> answer;
    auto ask = [&]() -> QCoro::Task<> { answer = co_await manager->handleWindowCloseButton(); };
    auto asking = ask();
    drainEvents();
    EXPECT_FALSE(answer) << "two tabs: the question waits";
    // Both clients leave while the question is still open, and the window has to close although
    // nobody answered it.
    standin_cm_step();
    standin_cm_step();
    EXPECT_TRUE(runUntil([&] { return windowGone(); })) << "the last tab's removal closes the window";
}

TEST_F(CmWindow, HiddenUntilAnIncomingVoiceCall)
{
    writeCm({{"hide_cm", true},
             {"clients", Json::array({client(1, {{"authorized", true}})})},
             {"script", Json::array({{{"after_ms", 60000},
                                      {"voice_call", {{"id", 1}, {"incoming_voice_call", true}}}}})}});
    startCm();
    EXPECT_TRUE(runUntil([&] { return model().clients().size() == 1; }));
    drainEvents();
    // Hidden means fully transparent here: the client is in the model, yet the window stays at
    // opacity 0 until the call event arrives.
    EXPECT_EQ(window().opacity(), 0.0);
    standin_cm_step();
    ASSERT_TRUE(runUntil([&] { return window().opacity() == 1.0 && window().isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return card(1) && card(1)->panel()->button("Dismiss"); }));
}

TEST_F(CmWindow, EndsAboutSixAndAHalfSecondsAfterTheLastClientLeft)
{
    writeCm({{"clients", Json::array({client(1, {{"authorized", true}})})},
             {"script", Json::array({{{"after_ms", 60000}, {"remove", {{"id", 1}, {"close", false}}}}})}});
    startCm();
    ASSERT_TRUE(runUntil([&] { return model().clients().size() == 1; }));
    standin_cm_step(); // the peer went; the core holds no client
    // The clock starts right after the last client was removed. The lower limit of 6000 ms shows
    // that the window really waits, the upper one of 8500 ms leaves room for a slow machine, and
    // the 12 seconds given to runUntil lie beyond both so that a late end is measured and not cut
    // off.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(runUntil([&] { return windowGone(); }, std::chrono::seconds(12)));
    EXPECT_GE(elapsed.elapsed(), 6000);
    EXPECT_LE(elapsed.elapsed(), 8500);
}

TEST_F(CmWindow, StartServiceMakesTheMainWindowTheFallbackReceiver)
{
    WindowInstance* main = startMain();
    FFI& global = main->objects().find<FFI>();
    // The event must not be posted before the service has started, because only then does the main
    // window take over the events of incoming clients.
    ASSERT_TRUE(runUntil([&] { return callCount("main_start_service") > 0; }));
    settle();
    // The client is a JSON text inside the JSON event, hence the inner dump().
    const Json event = {{"name", "add_connection"}, {"client", client(4).dump()}};
    standin_post_event("main", event.dump().c_str());
    EXPECT_TRUE(runUntil([&] { return global.serverModel().clients().size() == 1; }));
}

TEST_F(CmWindow, Screenshots)
{
    writeCm(
        {{"script", Json::array({{{"after_ms", 60000}, {"add", client(1)}},
                                 {{"add", client(2, {{"authorized", true}, {"name", "Jonas Keller"}})}},
                                 {{"add", client(3, {{"authorized", true}, {"disconnected", true}})}}})}});
    startCm();
    // Without the variable the folder is empty and nothing is written, but each view is still
    // drawn and checked not to be null.
    const QString folder = qEnvironmentVariable("VESKARA_CM_SCREENSHOTS");
    auto shoot = [&](const char* name) {
        spin(std::chrono::milliseconds(150));
        const QPixmap shot = cm->frame()->grab();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty())
            shot.save(QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
    };
    ASSERT_TRUE(
        runUntil([&] { return page()->connectionManager() && page()->connectionManager()->waiting(); }));
    shoot("waiting");
    for (int step = 0; step < 3; ++step)
        standin_cm_step();
    ASSERT_TRUE(runUntil([&] { return model().clients().size() == 3; }));
    for (int id : {1, 2, 3}) {
        // Expanded again before each picture, because the window may have collapsed by itself
        // since an accepted client arrived.
        page()->setSessionCollapsed(false);
        model().jumpTo(id);
        shoot(("card-" + std::to_string(id)).c_str());
    }
    page()->setSessionCollapsed(true);
    shoot("edge-bar");
}

} // namespace
