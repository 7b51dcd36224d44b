/*
 * Drives the host service through opening, starting, stopping and configuring against a simulated
 * service manager. Switches on the installation make that manager stay pending, fall back, change
 * the configuration or fail to close handles. An opened service keeps a snapshot of its
 * configuration, and later calls compare it with the current registration before they act. Results
 * are compared by word, where empty means success, and a fake clock lets the wait limits be tested
 * without real waiting.
 */
#include "vesk_update_service.h"

#include "platform/service_control_store.h"
#include "support/host_installation.h"
#include "support/run_async.h"
#include "support/temp_windows_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace vesk {
namespace {

using platform::ServiceSwitches;
using std::chrono::milliseconds;

// Time passes only when the wait sleeps, so a 30 s bound is reached at once.
class FakeWaitClock final : public ServiceWaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return m_now; }
    void sleep_for(milliseconds duration) override {
        sleeps.push_back(duration);
        // The only place where time moves forward. A wait loop that polled without sleeping would
        // never reach its limit.
        m_now += duration;
    }
    std::vector<milliseconds> sleeps;

private:
    std::chrono::steady_clock::time_point m_now{};
};

class HostServiceTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT needs a function returning void. On failure it returns null, so
    // callers assert the pointer before using it.
    SharedHostService open() {
        auto service = open_host_service("Tavrix", m_host.executable());
        EXPECT_TRUE(service) << test::word_of(service);
        return service ? *service : nullptr;
    }

    // Must come before the installation, which is created inside it.
    test::TempWindowsRoot m_root;
    test::HostInstallation m_host{m_root};
};

// The account is compared without regard to letter case, but another spelling of the same account,
// such as the domain form, is refused. Start type 2 is automatic, 4 is disabled, and service type
// 0x20 is a shared process. In the drive letter row index 1 is the letter, because index 0 is the
// opening quote.
TEST_F(HostServiceTest, OpenProvesTheService) {
    const struct {
        const char* name;
        void (*change)(platform::ServiceConfig&);
        const char* word;
    } rows[] = {
        {"as registered", [](platform::ServiceConfig&) {}, ""},
        {"account in other case", [](platform::ServiceConfig& c) { c.account_name = "localSYSTEM"; }, ""},
        {"automatic start", [](platform::ServiceConfig& c) { c.start_type = 2; }, ""},
        {"account in domain form", [](platform::ServiceConfig& c) { c.account_name = R"(.\LocalSystem)"; },
         "service-identity"},
        {"no account", [](platform::ServiceConfig& c) { c.account_name.reset(); }, "service-identity"},
        {"shared process", [](platform::ServiceConfig& c) { c.service_type = 0x20; }, "service-identity"},
        {"another executable",
         [](platform::ServiceConfig& c) { c.binary_path = R"("C:\Other\tavrix.exe" --service)"; },
         "service-identity"},
        {"drive letter in other case", [](platform::ServiceConfig& c) { c.binary_path[1] = 'c'; }, ""},
        {"extra argument", [](platform::ServiceConfig& c) { c.binary_path += " --tray"; }, "service-command"},
        {"device component",
         [](platform::ServiceConfig& c) { c.binary_path = R"("C:\con\tavrix.exe" --service)"; },
         "service-path"},
        {"disabled", [](platform::ServiceConfig& c) { c.start_type = 4; }, "service-disabled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts again from the original registration. If changes carried over, the missing
        // account of one row would make the later drive letter row fail.
        platform::ServiceConfig config = m_host.config();
        row.change(config);
        m_host.set_config(config);
        const auto service = open_host_service("Tavrix", m_host.executable());
        EXPECT_EQ(test::word_of(service), row.word);
        if (service) {
            EXPECT_FALSE((*service)->running());
        }
    }
}

TEST_F(HostServiceTest, OpenFailsWithoutManagerServiceOrStableState) {
    EXPECT_EQ(test::word_of(open_host_service("Other", m_host.executable())), "service-open");

    // One hour in start-pending, so the service is certainly still between states when it is
    // opened.
    m_host.set_switches({.start_pending_ms = 3'600'000});
    m_host.start_service();
    EXPECT_EQ(test::word_of(open_host_service("Tavrix", m_host.executable())), "service-not-stable");

    platform::stop_all_services();
    // Without the store there is no manager to ask, which gives service-manager and not the
    // service-open of an unknown service.
    std::filesystem::remove_all(*platform::service_store_folder());
    EXPECT_EQ(test::word_of(open_host_service("Tavrix", m_host.executable())), "service-manager");
}

// One handle serves for the whole cycle: the process query fails before the start, and the stopped
// check fails while the host runs.
TEST_F(HostServiceTest, StartsAndStopsTheHost) {
    auto service = open();
    ASSERT_TRUE(service);
    EXPECT_EQ(test::word_of(query_service_process(*service)), "service-not-running");
    ASSERT_EQ(test::word_of(set_service_running(*service, true)), "");

    const auto process = query_service_process(*service);
    ASSERT_TRUE(process) << test::word_of(process);
    EXPECT_EQ(process->process_id, m_host.service_pid());
    // Needed beside the comparison above, because service_pid is 0 for a stopped service and two
    // zeros would be equal.
    EXPECT_NE(process->process_id, 0u);
    EXPECT_EQ(process->executable, m_host.executable());
    EXPECT_EQ(process->service_name, "Tavrix");
    EXPECT_EQ(test::word_of(require_service_stopped(*service)), "service-not-stopped");

    // Already running: no second request.
    const auto request_before = platform::service_record("Tavrix")->request_at_ms;
    EXPECT_EQ(test::word_of(set_service_running(*service, true)), "");
    EXPECT_EQ(platform::service_record("Tavrix")->request_at_ms, request_before);

    const auto reopened = open();
    ASSERT_TRUE(reopened);
    // A service that already runs can be opened too, and the new handle reports it as running.
    EXPECT_TRUE(reopened->running());

    ASSERT_EQ(test::word_of(set_service_running(*service, false)), "");
    EXPECT_EQ(test::word_of(require_service_stopped(*service)), "");
    EXPECT_EQ(m_host.service_pid(), 0u);
}

// Covers the ways a start can end badly: still pending at the limit, back to stopped at once or
// after a pending phase, or running with a changed configuration. The last one fails although the
// start itself went through.
TEST_F(HostServiceTest, WaitEndsWithTheManagersStates) {
    const struct {
        const char* name;
        ServiceSwitches switches;
        const char* word;
    } rows[] = {
        {"pending beyond the bound", {.start_pending_ms = 3'600'000}, "service-timeout"},
        {"falls back to stopped", {.start_falls_back = true}, "service-transition-failed"},
        {"falls back after pending",
         {.start_pending_ms = 1, .start_falls_back = true},
         "service-transition-failed"},
        {"configuration changed by the start", {.tamper_on = "start"}, "service-config-changed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the original registration back, so no row sees a change made during an earlier one.
        m_host.set_config(m_host.config());
        m_host.set_switches(row.switches);
        auto service = open();
        ASSERT_TRUE(service);
        FakeWaitClock clock;
        EXPECT_EQ(test::word_of(set_service_running(*service, true, clock)), row.word);
        // The first row leaves the service pending for an hour. Without this stop the next open
        // would fail with service-not-stable.
        platform::stop_all_services();
    }
}

// The image is removed only after the open, so the failure comes from the start request itself.
// The service must still count as stopped afterwards.
TEST_F(HostServiceTest, StartRequestRefusedWhenTheImageCannotRun) {
    auto service = open();
    ASSERT_TRUE(service);
    std::filesystem::remove(m_root.native(m_host.executable()));
    EXPECT_EQ(test::word_of(set_service_running(*service, true)), "service-start");
    EXPECT_EQ(test::word_of(require_service_stopped(*service)), "");
}

// The service stays pending for 3600 s, far beyond the limit, so the loop runs to its end.
TEST_F(HostServiceTest, TimeoutPollsEvery100msUpTo30s) {
    m_host.set_switches({.start_pending_ms = 3'600'000});
    auto service = open();
    ASSERT_TRUE(service);
    FakeWaitClock clock;
    ASSERT_EQ(test::word_of(set_service_running(*service, true, clock)), "service-timeout");
    milliseconds total{0};
    for (auto sleep : clock.sleeps) {
        EXPECT_LE(sleep, milliseconds(100));
        total += sleep;
    }
    EXPECT_EQ(total, std::chrono::seconds(30));
    // With 300 sleeps of at most 100 ms adding up to 30,000 ms, each one must be exactly 100 ms.
    EXPECT_EQ(clock.sleeps.size(), 300u);
}

// Opened while stopped, since a pending service cannot be opened. The start then happens outside
// this handle, and a request in either direction is refused while the state is in transition, even
// the one that asks for running.
TEST_F(HostServiceTest, StoppingAStartPendingServiceIsNotStable) {
    auto service = open();
    ASSERT_TRUE(service);
    m_host.set_switches({.start_pending_ms = 3'600'000});
    m_host.start_service();
    EXPECT_EQ(test::word_of(set_service_running(*service, false)), "service-not-stable");
    EXPECT_EQ(test::word_of(set_service_running(*service, true)), "service-not-stable");
}

// The handle still holds the old snapshot when the dependencies change. The service is in fact
// stopped, yet require_service_stopped reports the configuration, so that check comes first.
TEST_F(HostServiceTest, ConfigurationChangedBehindTheHelper) {
    auto service = open();
    ASSERT_TRUE(service);
    platform::ServiceConfig changed = m_host.config();
    changed.dependencies = {"Tcpip"};
    m_host.set_config(changed);
    EXPECT_EQ(test::word_of(check_service_config(*service)), "service-config-changed");
    EXPECT_EQ(test::word_of(require_service_stopped(*service)), "service-config-changed");
    EXPECT_EQ(test::word_of(query_service_process(*service)), "service-config-changed");
    EXPECT_EQ(test::word_of(set_service_running(*service, true)), "service-config-changed");
    // The refused start must not have launched anything.
    EXPECT_EQ(m_host.service_pid(), 0u);
}

// The start succeeds, because it depends on the state alone. The zero is refused when the process
// is queried, as it names no usable process.
TEST_F(HostServiceTest, ProcessIdZeroIsRefused) {
    m_host.set_switches({.report_pid_zero = true});
    auto service = open();
    ASSERT_TRUE(service);
    ASSERT_EQ(test::word_of(set_service_running(*service, true)), "");
    EXPECT_EQ(test::word_of(query_service_process(*service)), "service-process-id");
}

// Start type 2 has to appear both in the manager's record and in the handle's snapshot. With a
// stale snapshot the check below would take the helper's own change for a foreign one and report
// service-config-changed.
TEST_F(HostServiceTest, ConfigureMakesOnDemandAutomatic) {
    auto service = open();
    ASSERT_TRUE(service);
    ASSERT_EQ(test::word_of(configure_service(*service)), "");
    EXPECT_EQ(service->snapshot().start_type, 2u);
    EXPECT_EQ(platform::service_record("Tavrix")->config.start_type, 2u);
    EXPECT_EQ(test::word_of(check_service_config(*service)), "");

    // Automatic already: nothing is opened, so even a refusing manager is never asked.
    m_host.set_switches({.refuse_config_change = true, .close_fails = true});
    testing::internal::CaptureStderr();
    EXPECT_EQ(test::word_of(configure_service(*service)), "");
    // With close_fails set, closing a handle would print a line, so empty output shows that none
    // was opened.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Boot and system start, types 0 and 1, are refused as starting points; only type 3, on demand,
// gets as far as a change request. A change refused by the manager gets the same word, while a
// foreign change made at the same moment is reported as such.
TEST_F(HostServiceTest, ConfigureRefusals) {
    const struct {
        const char* name;
        std::uint32_t start_type;
        ServiceSwitches switches;
        const char* word;
    } rows[] = {
        {"boot start", 0, {}, "service-start-mode"},
        {"system start", 1, {}, "service-start-mode"},
        {"change refused", 3, {.refuse_config_change = true}, "service-start-mode"},
        {"another change at the same time", 3, {.tamper_on = "configure"}, "service-config-changed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ServiceConfig config = m_host.config();
        config.start_type = row.start_type;
        m_host.set_config(config);
        m_host.set_switches(row.switches);
        auto service = open();
        ASSERT_TRUE(service);
        EXPECT_EQ(test::word_of(configure_service(*service)), row.word);
        // A failed call leaves the snapshot at the old start type.
        EXPECT_EQ(service->snapshot().start_type, row.start_type);
    }
}

// The change is already made when closing the handle fails, so the failure is printed and does not
// turn the success into an error.
TEST_F(HostServiceTest, FailedHandleCleanupPrintsOneLineAndKeepsTheResult) {
    m_host.set_switches({.close_fails = true});
    auto service = open();
    ASSERT_TRUE(service);
    // Capturing starts after the open, so only output from the configure call is counted.
    testing::internal::CaptureStderr();
    EXPECT_EQ(test::word_of(configure_service(*service)), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Installer service handle cleanup failed\n");
}

} // namespace
} // namespace vesk
