/*
 * Runs close_host_processes against real processes started from a host image under a temporary
 * Windows root, and checks which of them end and which word a failure gives. The fixture first
 * makes the workspace, then the sessions registry and the update barrier inside it, and close()
 * hands the workspace path and the barrier to the call under test. Faults reach the platform code
 * through an environment variable that holds one fault at a time, so a test sets it just before
 * the call it is meant for. The last test leaves the fixture aside and drives a platform restart
 * session directly.
 */
#include "vesk_update_host_processes.h"

#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "support/host_installation.h"
#include "support/run_async.h"
#include "support/temp_windows_root.h"
#include "support/tray_process.h"
#include "vesk_update_barrier.h"
#include "vesk_update_workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace vesk {
namespace {

using test::TrayProcess;
using test::word_of;

// The order of the members matters: m_host is built on m_root, and m_identity takes its path from
// m_host. The barrier is optional because it can be acquired only in the constructor's body, once
// the workspace exists.
class HostProcessesTest : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, so each step is checked with EXPECT and prints
    // its word on failure.
    HostProcessesTest() {
        m_root.make_directories(R"(C:\Program Files\Common Files)");
        auto workspace = create_workspace_root();
        EXPECT_TRUE(workspace) << word_of(workspace);
        m_workspace_path = workspace->path();
        EXPECT_EQ(word_of(create_sessions_registry(m_workspace_path, m_identity)), "");
        auto barrier = acquire_update_barrier(m_workspace_path, m_identity);
        EXPECT_TRUE(barrier) << word_of(barrier);
        m_barrier.emplace(std::move(*barrier));
    }
    // The environment belongs to the whole test program, so a fault left set would reach the next
    // test.
    ~HostProcessesTest() override { ::unsetenv(platform::test_faults_variable); }

    // Gives the error's word, or an empty text when the call succeeded.
    std::string close() {
        return std::string(
            word_of(close_host_processes(m_host.executable(), m_workspace_path, m_identity, *m_barrier)));
    }

    test::TempWindowsRoot m_root;
    test::HostInstallation m_host{m_root};
    Identity m_identity{"Tavrix", m_host.executable()};
    std::string m_workspace_path;
    std::optional<UpdateBarrier> m_barrier;
};

TEST_F(HostProcessesTest, ClosesTheHostsOwnProcessesAndLeavesANameAlikeElsewhere) {
    // The same file name in another directory: another program as far as the update goes.
    const std::string elsewhere = R"(C:\Users\Public\Downloads\tavrix.exe)";
    // The image has to exist there before a process can be started from it.
    test::install_host_image(m_root, elsewhere, "1.5.6");
    TrayProcess alike(m_root, elsewhere);
    TrayProcess first(m_root, m_host.executable());
    TrayProcess second(m_root, m_host.executable());

    EXPECT_EQ(close(), "");
    EXPECT_FALSE(first.running());
    EXPECT_FALSE(second.running());
    EXPECT_TRUE(alike.running());

    // Nothing left to close: no restart session is opened, so its failure cannot matter.
    ::setenv(platform::test_faults_variable, "restart-start|*|io", 1);
    EXPECT_EQ(close(), "");
}

// Two things go wrong at once: the process does not end, and ending the session fails. The refusal
// must be the result, while the cleanup failure appears only on the error stream.
TEST_F(HostProcessesTest, AProcessThatIgnoresTheShutdownIsRefusedAfterFiveSecondsAndTheSessionEnds) {
    TrayProcess stubborn(m_root, m_host.executable(), test::TermSignal::Ignored);
    ::setenv(platform::test_faults_variable, "restart-end|*|io", 1);
    // The wait's sleeps move the clock on instead of taking time: the bound is met exactly.
    ::setenv(platform::test_manual_waits_variable, "1", 1);
    ::testing::internal::CaptureStderr();
    // Taken from the platform's clock, the one that the manual waits move on, so the difference is
    // exact.
    const auto began = platform::steady_now();
    EXPECT_EQ(close(), "process-close-refused");
    const auto took = platform::steady_now() - began;
    ::unsetenv(platform::test_manual_waits_variable);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Update restart session cleanup failed\n");
    EXPECT_EQ(took, host_close_bound); // polled until the bound, and not one poll longer
    EXPECT_TRUE(stubborn.running());
}

// The fault text has the form call|target|error. Here the target is the pid: for pid 4711 it reads
// "open-process|4711|invalid-parameter", while "*" in the other tests stands for any target.
TEST_F(HostProcessesTest, AProcessGoneBeforeItsIdentityIsReadIsSkipped) {
    TrayProcess tray(m_root, m_host.executable());
    // Opening it reports what Windows reports for a process that has just exited.
    const std::string gone = "open-process|" + std::to_string(tray.pid()) + "|invalid-parameter";
    ::setenv(platform::test_faults_variable, gone.c_str(), 1);
    EXPECT_EQ(close(), "");
    EXPECT_TRUE(tray.running()); // skipped, so never asked to end

    // A refused open does not show that the process is gone, so it cannot be skipped and the whole
    // close fails.
    const std::string denied = "open-process|" + std::to_string(tray.pid()) + "|access-denied";
    ::setenv(platform::test_faults_variable, denied.c_str(), 1);
    EXPECT_EQ(close(), "health-process");
    EXPECT_TRUE(tray.running());
}

TEST_F(HostProcessesTest, EachFailingCallHasItsWordAndLeavesTheProcessRunning) {
    const struct {
        const char* faults;
        const char* word;
    } rows[] = {
        {"process-snapshot|*|io", "process-snapshot"},
        {"restart-start|*|io", "process-close-session"},
        {"restart-register|*|io", "process-close-register"},
        {"restart-shutdown|*|access-denied", "process-close-refused"},
    };
    // One process serves all the rows, which works because no row may end it.
    TrayProcess tray(m_root, m_host.executable());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faults);
        ::setenv(platform::test_faults_variable, row.faults, 1);
        EXPECT_EQ(close(), row.word);
        EXPECT_TRUE(tray.running());
    }
    ::unsetenv(platform::test_faults_variable);

    EXPECT_EQ(word_of(close_host_processes(R"(C:\Program Files\Tavrix\missing.exe)", m_workspace_path,
                                           m_identity, *m_barrier)),
              "process-image");
    // The barrier was acquired for one workspace and one identity. Each of these two calls changes
    // just one of them, so each check is seen by itself.
    const Identity other{"Tavrix", R"(C:\Program Files\Other\tavrix.exe)"};
    EXPECT_EQ(word_of(close_host_processes(m_host.executable(), m_workspace_path, other, *m_barrier)),
              "barrier-identity");
    EXPECT_EQ(word_of(close_host_processes(m_host.executable(), R"(C:\Elsewhere)", m_identity, *m_barrier)),
              "barrier-identity");
    EXPECT_TRUE(tray.running());
    // With the faults gone the same process closes, so the refusals above came from the faults and
    // not from a process that could not be closed.
    EXPECT_EQ(close(), "");
    EXPECT_FALSE(tray.running());
}

TEST(RestartSession, ShutdownAsksOnlyAProcessThatStillHasItsCreationTime) {
    test::TempWindowsRoot root;
    test::install_host_image(root, R"(C:\Host\tavrix.exe)", "1.5.6");
    // SIGTERM held blocked: a request to end shows as a pending signal as soon as it is sent.
    TrayProcess tray(root, R"(C:\Host\tavrix.exe)", test::TermSignal::Held);
    const auto started = platform::process_start_time(tray.pid());
    ASSERT_TRUE(started);
    // Runs one whole session for the tray's pid paired with the given creation time. Shutdown
    // succeeds whether or not the pair matches, so only the pending signal tells the two cases
    // apart.
    const auto shut_down = [&](std::uint64_t creation_time) {
        auto session = platform::RestartSession::start();
        ASSERT_TRUE(session);
        const platform::ProcessIdentity pair{tray.pid(), creation_time};
        EXPECT_TRUE(session->register_processes({&pair, 1}));
        EXPECT_TRUE(session->shutdown());
        EXPECT_TRUE(session->end());
        EXPECT_FALSE(session->open());
    };

    ASSERT_FALSE(tray.term_pending());
    shut_down(*started + 1); // the id now names another process
    EXPECT_FALSE(tray.term_pending());
    EXPECT_TRUE(tray.running());
    // The matching time comes second: a blocked signal stays pending once sent, so the other order
    // would leave it set for the mismatch check.
    shut_down(*started);
    EXPECT_TRUE(tray.term_pending());
}

} // namespace
} // namespace vesk
