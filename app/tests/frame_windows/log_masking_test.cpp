/*
 * Captures the real log output while launch arguments, calls between windows and links that carry
 * a password pass through the program. Each case needs two results: the expected log line is
 * there, and the password is nowhere in the capture. The first test covers the start of the main
 * window, the second runs a table of actions in a process that is already started.
 */
#include "window_test_fixture.h"

#include "log_capture.h"

#include "common/window_option_keys.h"
#include "utils/connection_requests.h"

#include <functional>

namespace {

constexpr char kSecret[] = "hunter2";

// Every place that logs launch arguments, calls between windows, links or connection requests,
// read from the real log output: each shows its line, and the secret never.
class LogMasking : public WindowProcessTest {
protected:
    // The marker check guards the second one: if the line were no longer logged, the secret would
    // be absent for the wrong reason.
    void expectLoggedWithoutSecret(const LogCapture& log, const QString& marker)
    {
        EXPECT_TRUE(log.contains(marker)) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QLatin1String(kSecret))) << log.lines().join('\n').toStdString();
    }
};

TEST_F(LogMasking, LaunchArgumentsOfTheMainWindow)
{
    // Must exist before startProcess(), which writes the line under test.
    LogCapture log;
    // The switch parse reads peer "--password" and password "hunter2".
    startProcess({"--connect", "--password", "--password", kSecret});
    expectLoggedWithoutSecret(log, "launch args:");
}

TEST_F(LogMasking, EachPlaceThatLogsASecretMasksIt)
{
    startProcess();
    core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = "N";
    const QString link = QStringLiteral("veskara://connect/78?password=%1").arg(kSecret);
    // The rows depend on their order: the call to the main window is sent from the remote desktop
    // window that the first row opened.
    const struct {
        const char* name;
        const char* marker;
        std::function<void()> act;
    } rows[] = {
        {"a sub-window's launch arguments", "launch args: multi_window",
         [&] {
             NewSessionOptions options;
             options.password = kSecret;
             await(manager().newRemoteDesktop("111", options));
             const int window = manager().windowsOf(WindowType::RemoteDesktop).last();
             waitForPage(window);
         }},
        {"a call to the main window", "[Main] call",
         [&] {
             const int window = manager().windowsOf(WindowType::RemoteDesktop).last();
             const JsonText argument{QStringLiteral(R"({"password":"%1"})").arg(kSecret)};
             await(facility().invokeMethod(MultiWindowFacility::kMainWindowId, "refresh_current_user",
                                           argument, window));
         }},
        {"a delivered link", "uni links:", [&] { main->connectionRequests().onDeliveredLink(link, false); }},
        {"the initial link", "initialLink:", [&] { await(main->connectionRequests().initUniLinks(link)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so that a marker logged by an earlier row cannot satisfy
        // this one.
        LogCapture log;
        row.act();
        expectLoggedWithoutSecret(log, QLatin1String(row.marker));
    }
}

} // namespace
