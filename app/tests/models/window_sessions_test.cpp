// Window instances over the stand-in core with their global FFI and the session models' UI services.
#include "async_test_helper.h"
#include "log_capture.h"
#include "qt_printers.h"

#include "common/connection_closer.h"
#include "core/platform_ffi.h"
#include "instance/window_process.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/global_peer_lists.h"
#include "models/recording_model.h"
#include "models/server_model.h"
#include "models/session_ui_services.h"
#include "native/platform_services.h"
#include "platform/multi_window_facility.h"
#include "utils/platform_instance_core.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/window_session_ui.h"

#include "standin_control.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;
using testing_support::await;
using testing_support::runUntil;

// Stands in for a window's tab controller and records which tabs it is asked to close, with "-"
// for a call without a key.
class RecordingCloser final : public ConnectionCloser {
public:
    bool isTerminal() const override { return false; }
    std::function<QCoro::Task<>()> closeWindowHook() const override { return {}; }
    void closeBy(const std::optional<QString>& key) override { closed.append(key.value_or("-")); }
    QStringList closed;
};

class WindowSessions : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The environment has to be set before any window creates its core, since the library path
        // and home folder are passed this way.
        qputenv("VESKARA_CORE_HOME", QFile::encodeName(home.path()));
        qputenv("VESKARA_CORE_LIBRARY", TAVRIX_LIBRARY_PATH);
        qunsetenv("VESKARA_CORE_CONFIG");
        standin_reset();
        // One small display, frames on demand only.
        QFile config(QDir(home.path()).filePath("standin-config.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            R"({"remote_peers": {"*": {"fps": 0, "displays": [{"x": 0, "y": 0, "width": 64, "height": 32}]}}})");
        // Closing flushes the text to disk before a core can read it.
        config.close();
        // Every window gets the same closer, so closed collects the requests of all windows in a
        // test.
        pages.tabController = [this](WindowContext&) -> ConnectionCloser* { return &closer; };
        process = std::make_unique<WindowProcess>(
            pages,
            [this](QObject* context, const LaunchPlan& plan) -> std::unique_ptr<InstanceCore> {
                // Called for each window with its own launch plan, so each gets a separate core
                // carrying its window id. Only a plan of type cm sets the third field.
                return std::make_unique<PlatformInstanceCore>(
                    PlatformFFI::Instance{context, plan.windowId, plan.desktopType == DesktopType::cm,
                                          QString()},
                    services);
            },
            nullptr);
    }

    void TearDown() override
    {
        // Sessions point into the windows' registries and cores, so they are released before the
        // process that owns those windows.
        sessions.clear();
        process.reset();
        standin_reset();
    }

    WindowInstance* startMain()
    {
        WindowInstance* main = process->startInstance({});
        // Waits for full opacity as well as visibility, so tests begin with the window completely
        // shown. EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(
            runUntil([&] { return main->frame()->isVisible() && main->windowManager().opacity() == 1.0; }));
        return main;
    }

    // A remote-desktop sub-window, started through the main window's manager.
    WindowInstance* startRemoteWindow(WindowInstance& main)
    {
        await(main.tavrixWinManager().newRemoteDesktop("peer1"));
        // The window may not exist yet, hence the null check, and it is ready only once its global
        // FFI is registered. If the wait fails the result can be null, so callers assert on it.
        EXPECT_TRUE(runUntil([&] {
            WindowInstance* sub = process->instance(1);
            return sub && sub->objects().isRegistered<FFI>();
        }));
        return process->instance(1);
    }

    std::shared_ptr<FFI> makeSession(WindowInstance& window)
    {
        // The fixture shares ownership, so a session lives until TearDown() unless a test clears
        // the list itself.
        sessions.push_back(FFI::create(window.sessionEnvironment()));
        return sessions.back();
    }

    static std::string idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }

    static std::vector<Json> callsOf(const std::string& op)
    {
        // Delivers queued work first, so that calls still on their way are in the log when it is
        // read.
        standin_drain();
        char* text = standin_call_log();
        const Json log = Json::parse(text);
        standin_free_text(text);
        std::vector<Json> calls;
        for (const Json& call : log) {
            if (call.at("op") == op)
                calls.push_back(call.at("args"));
        }
        return calls;
    }

    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            standin_drain();
            testing_support::drainEvents();
        }
    }

    QTemporaryDir home;
    NativePlatformServices services;
    RecordingCloser closer;
    WindowPages pages;
    std::unique_ptr<WindowProcess> process;
    std::vector<std::shared_ptr<FFI>> sessions;
};

// Compares the global bundle's environment with the window it came from, pointer by pointer, then
// does the same for a sub-window and closes it to see that its bundle goes with it and the main
// one stays.
TEST_F(WindowSessions, EveryWindowHasItsOwnGlobalFfiOverItsOwnObjects)
{
    WindowInstance* main = startMain();
    FFI* global = main->objects().tryFind<FFI>();
    ASSERT_NE(global, nullptr);
    const SessionEnvironment& env = global->environment();
    EXPECT_EQ(env.platformFfi, main->core().platformFFI());
    EXPECT_NE(env.platformFfi, nullptr);
    EXPECT_EQ(env.registry, &main->objects());
    EXPECT_EQ(env.facility, &process->facility());
    EXPECT_EQ(env.windowId, MultiWindowFacility::kMainWindowId);
    EXPECT_EQ(env.desktopType, DesktopType::main);
    EXPECT_EQ(env.stateGlobal, &main->stateGlobal());
    EXPECT_EQ(env.lifetimeOwner, main);
    EXPECT_NE(env.ui, nullptr);
    EXPECT_FALSE(main->objects().remove<FFI>()) << "kept for the window's life";

    WindowInstance* sub = startRemoteWindow(*main);
    ASSERT_NE(sub, nullptr);
    // Held weakly on purpose: a shared_ptr here would keep the bundle alive and the expiry check
    // after closing could never pass.
    const std::weak_ptr<FFI> subGlobal = sub->objects().findShared<FFI>();
    ASSERT_FALSE(subGlobal.expired());
    EXPECT_NE(subGlobal.lock().get(), global);
    EXPECT_EQ(subGlobal.lock()->environment().platformFfi, sub->core().platformFFI());
    EXPECT_EQ(subGlobal.lock()->environment().windowId, 1);
    EXPECT_EQ(subGlobal.lock()->environment().desktopType, DesktopType::remote);
    EXPECT_NE(subGlobal.lock()->sessionId(), global->sessionId());

    // QPointer turns null when the window object is deleted, which gives the wait below something
    // to watch.
    const QPointer<WindowInstance> closing = sub;
    process->facility().setPreventClose(1, false);
    process->facility().close(1);
    ASSERT_TRUE(runUntil([&] {
        // deleteLater() only posts an event, and a loop run by hand may not deliver it. Sending
        // the deferred deletes explicitly lets the window really go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
    EXPECT_TRUE(subGlobal.expired());
    EXPECT_EQ(main->objects().tryFind<FFI>(), global);
}

TEST_F(WindowSessions, TheGlobalFfiReceivesItsWindowsUnclaimedEventsAndTheSessionsRowsForIt)
{
    WindowInstance* main = startMain();
    WindowInstance* sub = startRemoteWindow(*main);
    ASSERT_NE(sub, nullptr);
    FFI& global = sub->objects().find<FFI>();
    // Connects the global bundle's model to events under its own session id, with no peer, before
    // anything is posted to the stream.
    global.ffiModel().updateEventListener(global.sessionId(), QString());

    // The stream name belongs to one window, so an event posted to it must not show up in the main
    // window's bundle.
    const QString stream = sub->core().platformFFI()->eventStreamName();
    ASSERT_EQ(standin_post_event(stream.toUtf8().constData(),
                                 R"({"name":"record_status","start":"true","silent":"true"})"),
              1);
    ASSERT_TRUE(runUntil([&] { return global.recordingModel().isRecording(); }));
    EXPECT_FALSE(main->objects().find<FFI>().recordingModel().isRecording()) << "another window's event";

    // A session's row for the global bundle finds the one in its window's registry.
    LogCapture log;
    auto session = makeSession(*sub);
    // Dispatched straight to the session's handler, not through the core. The log line shows that
    // the row reached a file model, which the session finds through the sub-window's registry.
    await(FfiModel::dispatchEvent(session, session->sessionId(), "peer1",
                                  Json::parse(R"({"name":"cm_file_transfer_log","log":"{}"})")));
    EXPECT_TRUE(log.contains("[CmFileModel] onFileTransferLog"));
}

TEST_F(WindowSessions, EveryGlobalFfiOwnsItsWindowsPeerListsAndServerModel)
{
    WindowInstance* main = startMain();
    WindowInstance* sub = startRemoteWindow(*main);
    ASSERT_NE(sub, nullptr);
    FFI& mainGlobal = main->objects().find<FFI>();
    FFI& subGlobal = sub->objects().find<FFI>();
    ASSERT_NE(subGlobal.globalPeerLists(), nullptr);
    ASSERT_NE(mainGlobal.globalPeerLists(), nullptr);
    EXPECT_NE(subGlobal.homeCoreCalls(), nullptr);
    // Peer lists belong to the window's global bundle, so code handed a session's bundle has to
    // expect null here.
    EXPECT_EQ(makeSession(*sub)->globalPeerLists(), nullptr) << "a session's bundle has none";

    // Each window's lists follow that window's own event stream.
    const QString stream = sub->core().platformFFI()->eventStreamName();
    // The peers field is itself JSON text inside a string, hence the escaped quotes. It holds one
    // peer, "42", so the list grows to size 1.
    ASSERT_EQ(standin_post_event(stream.toUtf8().constData(),
                                 R"({"name":"load_recent_peers","peers":"[{\"id\":\"42\"}]"})"),
              1);
    ASSERT_TRUE(runUntil([&] { return subGlobal.globalPeerLists()->recentPeersModel.peers().size() == 1; }));
    EXPECT_TRUE(mainGlobal.globalPeerLists()->recentPeersModel.peers().empty());
    // The window's ServerModel checks the core: the one-time password replaces "Generating ...".
    EXPECT_TRUE(
        runUntil([&] { return !subGlobal.serverModel().serverPassword().text().contains("Generating"); },
                 std::chrono::seconds(3)));
}

TEST_F(WindowSessions, ASessionsDialogCallsReachOnlyItsOwnDialogManager)
{
    WindowInstance* main = startMain();
    // The content does not matter here, so each dialog is an empty widget. The int is only the
    // result type, and no dialog in this test ever returns one.
    const OverlayDialogManager::Builder<int> builder = [](auto, auto, QWidget*) { return new QWidget; };
    auto session = makeSession(*main);
    auto neighbour = makeSession(*main);
    OverlayDialogManager* dialogs = sessionDialogManager(*session);
    ASSERT_NE(dialogs, nullptr);
    ASSERT_NE(dialogs, sessionDialogManager(*neighbour)) << "one manager per session";
    EXPECT_NE(dialogs, &main->dialogManager());
    // Must match the tag that clearWaitingForImage() looks for: the session id without braces plus
    // this suffix.
    const QString waitingTag = session->sessionId().toString(QUuid::WithoutBraces) + "-waiting-for-image";
    auto waiting = dialogs->show<int>(builder, {.tag = waitingTag});
    auto other = dialogs->show<int>(builder, {.tag = "other"});
    // Same tag as in the first session's manager, to show that tags are separate for each manager.
    auto neighbours = sessionDialogManager(*neighbour)->show<int>(builder, {.tag = "other"});
    auto window = main->dialogManager().show<int>(builder, {.tag = "window"});
    ASSERT_TRUE(dialogs->existing(waitingTag));

    FFI::clearWaitingForImage(session->dialogManager(), session->sessionId());
    // Only the waiting dialog is gone; "other" stays until the first frame arrives.
    EXPECT_EQ(dialogs->tags(), QStringList{"other"});
    // A dialog dismissed from outside ends its task with no value, so whoever awaits it is
    // released and not left hanging.
    EXPECT_EQ(await(std::move(waiting)), std::nullopt);

    // The first frame of the session dismisses every dialog of that session, and only those.
    session->start("peer1");
    ASSERT_TRUE(runUntil([&] { return session->ffiModel().pi->displaysCount.value() > 0; }));
    // The peer is configured for frames on demand, so the first image comes only when it is asked
    // for here.
    ASSERT_EQ(standin_make_frame(idText(session->sessionId()).c_str(), 0), 1);
    ASSERT_TRUE(runUntil([&] { return !session->ffiModel().waitForFirstImage.value(); }));
    EXPECT_TRUE(dialogs->tags().isEmpty());
    EXPECT_EQ(await(std::move(other)), std::nullopt);
    EXPECT_EQ(sessionDialogManager(*neighbour)->tags(), QStringList{"other"});
    EXPECT_EQ(main->dialogManager().tags(), QStringList{"window"});
    await(session->close());
    // The neighbour is held both here and in the fixture's list. Both references have to go before
    // its bundle, and with it the dialog manager, is destroyed.
    neighbour.reset();
    sessions.clear();
    EXPECT_EQ(await(std::move(neighbours)), std::nullopt) << "a manager's dialogs end with its bundle";
    // The window's own dialog belongs to no session, so it is still open and has to be dismissed
    // for its task to end.
    main->dialogManager().dismissAll();
    EXPECT_EQ(await(std::move(window)), std::nullopt);
}

TEST_F(WindowSessions, ASessionClosesItsTabAndRefreshesItsVideoThroughTheWindow)
{
    WindowInstance* main = startMain();
    auto session = makeSession(*main);
    session->start("peer1");
    ASSERT_TRUE(runUntil([&] { return session->ffiModel().pi->displaysCount.value() > 0; }));

    const Json event = Json::parse(R"({"name":"switch_back","peer_id":"peer1"})");
    // The event is turned to text and placed as a string inside the item, which is then turned to
    // text again: the session receives JSON within JSON.
    ASSERT_EQ(standin_post_session_item(idText(session->sessionId()).c_str(),
                                        Json::array({0, event.dump()}).dump().c_str()),
              1);
    ASSERT_TRUE(runUntil([&] { return !closer.closed.isEmpty(); }));
    // The tab is closed by peer id, not by session id.
    EXPECT_EQ(closer.closed, QStringList{"peer1"});

    // Starting the session may already have logged refreshes, so the check counts from here.
    const std::size_t before = callsOf("session_refresh").size();
    // Display -1 with a count of 2 means every display: it becomes one core call for display 0 and
    // one for display 1, in that order.
    await(session->environment().ui->sessionRefreshVideo(session->sessionId(), -1, 2));
    const std::vector<Json> refreshes = callsOf("session_refresh");
    // An ASSERT, because the lines below index the two new entries and would read past the end if
    // they were missing.
    ASSERT_EQ(refreshes.size(), before + 2);
    EXPECT_EQ(refreshes[before].at("sessionId"), idText(session->sessionId()));
    EXPECT_EQ(refreshes[before].at("display"), 0);
    EXPECT_EQ(refreshes[before + 1].at("display"), 1);
    settle();
    await(session->close());
}

} // namespace
