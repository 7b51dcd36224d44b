/*
 * Drives PlatformFFI against a core whose answers, failures and events the tests script through
 * the standin_ functions, and whose received calls they read back as JSON. A test sets up the
 * platform or the core first, then calls the fixture's start(), and then compares the call log,
 * the captured log lines and the returned values. The start-up tests check order and arguments,
 * including what happens when a step fails. The later ones cover event delivery, calls pending at
 * teardown, frame access and translation.
 */
#include "core/platform_ffi.h"

#include "common/lifetime_guard.h"
#include "generated_bridge/tavrix_impl.h"

#include "core_fixture.h"
#include "gate.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <set>

namespace {

using testing_support::await;
using testing_support::runUntil;

// The start-up calls in the order they reached the core, from the stream on.
std::vector<std::string> startupCalls(const nlohmann::ordered_json& log)
{
    // Calls outside this set are dropped, so other requests made during start-up do not disturb
    // the comparison of order. A new start-up step has to be added here, or the tests will not
    // notice where it lands.
    static const std::set<std::string> kStartup{
        "start_global_event_stream", "cm_init",           "main_device_id",
        "main_device_name",          "main_set_home_dir", "main_init"};
    std::vector<std::string> names;
    for (const auto& call : log) {
        const auto op = call.at("op").get<std::string>();
        if (kStartup.contains(op))
            names.push_back(op);
    }
    return names;
}

class PlatformFFITest : public CoreFixture {};

TEST_F(PlatformFFITest, InitialisesTheCoreInTheFixedOrderPerWindowKind)
{
    // The window id becomes part of the stream name for "remote" alone: id 3 gives "remote,3",
    // while "file transfer" with id 2 keeps its bare type.
    const struct {
        const char* appType;
        std::optional<int> windowId;
        bool connectionManager;
        const char* streamName;
    } rows[] = {
        {"main", std::nullopt, false, "main"},
        {"remote", 3, false, "remote,3"},
        {"file transfer", 2, false, "file transfer"},
        {"cm", std::nullopt, true, "cm"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.appType);
        // Every row compares the complete list of start-up calls, so calls from the row before
        // must not remain in the log.
        standin_reset();
        LogCapture capture;
        PlatformFFI& core =
            start(row.appType, PlatformFFI::Instance{nullptr, row.windowId, row.connectionManager, {}});

        const auto log = callLog();
        std::vector<std::string> expected{"start_global_event_stream"};
        // cm_init is expected directly after the stream is opened and before the device calls, and
        // only for the connection manager.
        if (row.connectionManager)
            expected.push_back("cm_init");
        for (const char* op : {"main_device_id", "main_device_name", "main_set_home_dir", "main_init"})
            expected.push_back(op);
        EXPECT_EQ(startupCalls(log), expected);

        const std::map<std::string, nlohmann::ordered_json> expectedArgs{
            {"start_global_event_stream", {{"appType", row.streamName}}},
            {"main_device_id", {{"id", "test-host"}}},
            {"main_device_name", {{"name", "test-host"}}},
            {"main_set_home_dir", {{"home", ""}}},
            {"main_init", {{"appDir", "/home/user/Documents"}, {"customClientConfig", ""}}},
        };
        for (const auto& call : log) {
            const auto op = call.at("op").get<std::string>();
            // Operations without an entry, such as cm_init, are not checked for arguments. That
            // the listed ones were called at all is already proved by the order comparison above.
            if (const auto it = expectedArgs.find(op); it != expectedArgs.end()) {
                EXPECT_EQ(call.at("args"), it->second) << op;
            }
        }
        EXPECT_EQ(core.windowsBuildNumber(), 19045u);
        EXPECT_EQ(core.version(), "1.5.6");
        const int initializing = capture.indexOf(QStringLiteral("initializing FFI %1").arg(row.appType));
        const int info = capture.indexOf(
            QStringLiteral("_appType:%1,info1-id:test-host,info2-name:test-host,dir:/home/user/Documents")
                .arg(row.appType));
        // A position of -1 would mean that the line was not logged, so the first check also gives
        // the second one a real position to compare with.
        EXPECT_GE(initializing, 0);
        EXPECT_GT(info, initializing);
        EXPECT_FALSE(capture.contains("initialize failed"));
    }
}

TEST_F(PlatformFFITest, TheFirstFailureInTheGuardedBlockSkipsTheRestAndInitGoesOn)
{
    // The failing call is the last entry in each reached list, since it still arrives at the core
    // before it is refused. With main_device_name failing, main_set_home_dir and main_init are
    // therefore absent.
    const struct {
        const char* failing;
        std::vector<std::string> reached;
    } rows[] = {
        {"cm_init", {"start_global_event_stream", "cm_init"}},
        {"main_device_name", {"start_global_event_stream", "cm_init", "main_device_id", "main_device_name"}},
        {"main_init",
         {"start_global_event_stream", "cm_init", "main_device_id", "main_device_name", "main_set_home_dir",
          "main_init"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failing);
        standin_reset();
        // The failure is armed before start(), because the guarded calls run during it. Code and
        // message come back joined in the log line as "E_TEST, core refused".
        standin_set_failure(row.failing, "E_TEST", "core refused", nullptr);
        LogCapture capture;
        PlatformFFI& core = start("cm", PlatformFFI::Instance{nullptr, std::nullopt, true, {}});

        EXPECT_EQ(startupCalls(callLog()), row.reached);
        EXPECT_TRUE(capture.contains("initialize failed: E_TEST, core refused"))
            << capture.lines().join('\n').toStdString();
        EXPECT_EQ(core.version(), "1.5.6") << "the version is read after the guarded block";
        EXPECT_TRUE(core.hasBindings());
    }
}

TEST_F(PlatformFFITest, PlatformFailuresAreLoggedAndReplaced)
{
    // Both lookups fail at once to show that they are handled separately: the directory becomes an
    // empty text, the device id and name become "unknown", and main_init is still reached.
    platform.documentsFail = true;
    platform.deviceFails = true;
    LogCapture capture;
    start("main");

    EXPECT_TRUE(capture.contains("Failed to get documents directory: no documents here"));
    EXPECT_TRUE(capture.contains("get windows device info failed: no version here"));
    EXPECT_FALSE(capture.contains("initialize failed"));
    EXPECT_EQ(callsOf("main_init").at(0).at("appDir"), "");
    EXPECT_EQ(callsOf("main_device_id").at(0).at("id"), "unknown");
    EXPECT_EQ(callsOf("main_device_name").at(0).at("name"), "unknown");
}

TEST_F(PlatformFFITest, ALibraryThatCannotBeOpenedEndsInit)
{
    // The object is built by hand here because the test has to catch the exception of init()
    // itself. Afterwards the instance still exists but has no bindings, so ffiBind() throws a
    // logic_error instead of returning something unusable.
    context = std::make_unique<QObject>();
    PlatformFFI core(PlatformFFI::Instance{context.get(), std::nullopt, false, home.filePath("missing.so")},
                     platform);
    EXPECT_THROW(await(core.init("main")), std::runtime_error);
    EXPECT_FALSE(core.hasBindings());
    EXPECT_THROW(core.ffiBind(), std::logic_error);
}

TEST_F(PlatformFFITest, EventsOfItsOwnStreamReachHandlersAndInterleave)
{
    PlatformFFI& core = start("remote", PlatformFFI::Instance{nullptr, 4, false, {}});
    Gate gate;
    QStringList log;
    // After the wait the coroutine still uses its captures, which belong to the lambda object and
    // not to the coroutine frame. The registered handler therefore has to stay alive until the
    // gate has opened, as do gate and log.
    core.registerEventHandler("slow", "test", [&](const GlobalEvent& event) -> QCoro::Task<void> {
        log << "slow " + QString::fromStdString(event.at("n").get<std::string>());
        co_await gate.wait();
        log << "slow done";
    });
    core.registerEventHandler("quick", "test", [&](const GlobalEvent&) -> QCoro::Task<void> {
        log << "quick";
        co_return;
    });
    // The callback gets the events for which no handler is registered by name; here that is
    // "unhandled".
    core.setEventCallback([&](const GlobalEvent&) -> QCoro::Task<void> {
        log << "fallback";
        co_return;
    });

    // The result is 1 for the stream this instance opened under its type and window id, and 0 for
    // a name that it did not open.
    EXPECT_EQ(standin_post_event("remote,4", R"({"name":"slow","n":"1"})"), 1);
    EXPECT_EQ(standin_post_event("main", R"({"name":"quick"})"), 0) << "another window's stream";
    // A text that cannot be parsed must not stop the stream: the two events posted after it are
    // still expected to arrive.
    standin_post_event("remote,4", "not json");
    standin_post_event("remote,4", R"({"name":"quick"})");
    standin_post_event("remote,4", R"({"name":"unhandled"})");
    // Three entries are expected from five posts, as the foreign stream and the broken text add
    // none. "slow done" cannot be among them while the gate is closed.
    ASSERT_TRUE(runUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (QStringList{"slow 1", "quick", "fallback"}))
        << "later events must not wait for the first";

    // Opening the gate is expected to resume the handler at once; no event loop runs before the
    // next check.
    gate.open();
    EXPECT_EQ(log.last(), "slow done");
}

TEST_F(PlatformFFITest, CallsAwaitingTheCoreWhenTheWindowGoesEndWithTaskCancelled)
{
    start("main");
    // Asked, but the window goes before the replies are handled: they never will be.
    auto option = ffi->ffiBind().mainGetOption("some-key");
    // QCoro tasks start running when they are called, so both requests are under way before the
    // objects are destroyed, although nothing awaits them yet.
    auto plugins = ffi->ffiBind().pluginListReload();
    ffi.reset();
    context.reset();
    // The awaits come after both resets on purpose. A pending task must end with an exception
    // here, since one that simply stayed suspended would leave its caller waiting forever.
    EXPECT_THROW(await(std::move(option)), TaskCancelled);
    EXPECT_THROW(await(std::move(plugins)), TaskCancelled);
}

TEST_F(PlatformFFITest, TheFramePathReachesTheCoreForItsSessionAndDisplay)
{
    PlatformFFI& core = start("remote", PlatformFFI::Instance{nullptr, 1, false, {}});
    const QUuid session = QUuid::createUuid();
    const std::string sessionText = session.toString(QUuid::WithoutBraces).toStdString();
    // The scripted answer is a text, and getRgbaSize() is expected to return it as the number
    // 4096.
    standin_set_answer("session_get_rgba_size", "4096");

    EXPECT_EQ(core.getRgbaSize(session, 1), 4096u);
    EXPECT_FALSE(core.getRgba(session, 1, 4096)) << "a core without a buffer gives none";
    core.nextRgba(session, 1);
    core.registerPixelbufferTexture(session, 2, 0x1000);
    core.registerGpuTexture(session, 3, 0x2000);

    // The two texture calls use different displays and pointers, so an argument passed to the
    // wrong operation would show up. The session id is expected in its form without braces.
    const struct {
        const char* op;
        Json args;
    } rows[] = {
        {"session_get_rgba_size", {{"sessionId", sessionText}, {"display", 1}}},
        {"session_next_rgba", {{"sessionId", sessionText}, {"display", 1}}},
        {"session_register_pixelbuffer_texture",
         {{"sessionId", sessionText}, {"display", 2}, {"ptr", 0x1000}}},
        {"session_register_gpu_texture", {{"sessionId", sessionText}, {"display", 3}, {"ptr", 0x2000}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op);
        const auto calls = callsOf(row.op);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], row.args);
    }
}

TEST_F(PlatformFFITest, TranslatesThroughTheCoreWithTheSystemLocale)
{
    // The translations are written before start(), so that they are in place when the core comes
    // up.
    writeConfig({{"translations", {{"Failed to connect", "Could not connect"}, {"timeout", "timed out"}}}});
    PlatformFFI& core = start("main");
    EXPECT_EQ(core.translate("timeout", core.localeName()), "timed out");
    // Only the last translate call is examined, because start-up may have asked for other texts
    // before it.
    EXPECT_EQ(callsOf("translate").back().at("locale"), QLocale::system().name().toStdString());
    EXPECT_FALSE(await(core.invokeMethod()));
}

} // namespace
