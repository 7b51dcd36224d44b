// "--initialize" and "--start-host" through the real program, run as the installation's own
// "veskara-update-helper.exe": its lines, exit codes and what it leaves behind.
#include "platform/service_control.h"
#include "platform/service_control_store.h"
#include "platform/test_hooks.h"
#include "support/host_installation.h"
#include "support/run_async.h"
#include "support/run_program.h"
#include "support/temp_windows_root.h"
#include "support/transaction_fixture.h"
#include "vesk_update_barrier.h"
#include "vesk_update_host_start.h"
#include "vesk_update_journal.h"
#include "vesk_update_workspace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;

// Where the helper keeps its workspace, written out here so that the tests can look for the
// registry and take the barrier from outside the program.
constexpr char workspace[] = R"(C:\Program Files\Common Files\Veskara\Updates)";
constexpr char initialized_line[] = "Update admission initialized\n";
constexpr char initialize_refused_line[] = "Update initialization refused\n";

// The error line of "--start-host": refused("helper-entry") gives "Installed host startup refused:
// helper-entry" and a line break.
std::string refused(std::string_view word) {
    return "Installed host startup refused: " + std::string(word) + "\n";
}

// Read from the service's stored record, not from the helper's output. It is 0 when there is no
// record.
std::uint32_t start_type() {
    const auto record = platform::service_record("Tavrix");
    return record ? record->config.start_type : 0;
}

// A record alone is not enough, since it also exists for a stopped service: its process must be
// alive.
bool service_runs() {
    const auto record = platform::service_record("Tavrix");
    return record && platform::service_process_alive(*record);
}

class HostStartTest : public ::testing::Test {
protected:
    // An effective user id of 0 stands for the elevated process. A skip in SetUp also keeps the
    // test's body from running.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
    }
    // The helper programs started here take this variable from the test's environment, so it must
    // not outlive the test that set it.
    void TearDown() override { ::unsetenv(platform::test_failing_worker_variable); }

    // The host of the given version with the given helper program installed beside it.
    void install(std::string_view version = "1.5.6",
                 const std::string& program = VESKARA_HELPER_TESTING_BINARY) {
        m_root.make_directories(R"(C:\Program Files\Common Files)");
        // Replaces any earlier host, so a test can install several versions in turn.
        m_host.emplace(m_root, version);
        // The helper goes beside the host image because it refuses to work from any other
        // directory.
        m_helper = m_host->directory() + R"(\veskara-update-helper.exe)";
        copy_helper(program, m_helper);
    }

    void copy_helper(const std::string& program, const std::string& windows_path) const {
        const std::string native = m_root.native(windows_path);
        // A target such as the Downloads directory does not exist in a new root.
        fs::create_directories(fs::path(native).parent_path());
        fs::copy_file(program, native, fs::copy_options::overwrite_existing);
        // The copy is started as a program, so it needs the execute permission.
        fs::permissions(native, fs::perms(0755));
    }

    ProgramResult helper(const std::string& operation) const { return helper_at(m_helper, operation); }
    // The program is started by the path of the copy, which is how a test chooses the place it
    // runs from.
    ProgramResult helper_at(const std::string& windows_path, const std::string& operation) const {
        return test::run_program({m_root.native(windows_path), operation});
    }

    // The registry file is the trace an admission leaves, so its absence shows that a refused run
    // admitted nothing.
    bool registry_exists() const {
        return fs::exists(m_root.native(std::string(workspace) + R"(\sessions.json)"));
    }

    test::TempWindowsRoot m_root;
    std::optional<test::HostInstallation> m_host;
    std::string m_helper;
};

// Cast to the plain number that start_type() returns, so the two can be compared.
constexpr auto on_demand = static_cast<std::uint32_t>(platform::ServiceStartType::OnDemand);
constexpr auto automatic = static_cast<std::uint32_t>(platform::ServiceStartType::Automatic);

// Three runs in an order that matters: refused while the service runs, admitted once it is
// stopped, and refused again because the admission is already there. The first refusal must leave
// no registry, or the second run could not succeed.
TEST_F(HostStartTest, InitializeAdmitsAStoppedHostOnce) {
    install();
    m_host->start_service();
    auto result = helper("--initialize");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, initialize_refused_line); // the service runs
    EXPECT_FALSE(registry_exists());

    m_host->stop_service();
    result = helper("--initialize");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, initialized_line);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(registry_exists());
    EXPECT_FALSE(service_runs());
    EXPECT_EQ(start_type(), on_demand);

    // The service is still stopped, so the earlier admission is the only thing that has changed
    // since the run that succeeded.
    result = helper("--initialize");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, initialize_refused_line);
}

// There is no "--initialize" first: this operation admits the host itself when that has not been
// done. Automatic start is set only after the health check has passed.
TEST_F(HostStartTest, StartHostAdmitsStartsChecksAndSetsAutomaticStart) {
    install();
    auto result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(registry_exists());
    EXPECT_TRUE(service_runs());
    EXPECT_EQ(start_type(), automatic);

    // Admitted and running already: checked again, not started again.
    const auto pid = m_host->service_pid();
    result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The same pid shows that the running process was kept and not replaced.
    EXPECT_EQ(m_host->service_pid(), pid);
}

// The same health failure is met three times: with a restore that works, one that fails and one
// whose task is lost. The word stays that of the health check each time, and only a restore that
// did not work adds a line before it.
TEST_F(HostStartTest, AnUnhealthyHostIsStoppedAgain) {
    install();
    ASSERT_EQ(helper("--initialize").exit_code, 0);
    m_host->set_health_modes("worker-exit-on-close");
    auto result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refused("health-process-exited"));
    EXPECT_FALSE(service_runs());
    // The start never reached its closing step, so the service keeps its on-demand start.
    EXPECT_EQ(start_type(), on_demand);

    // The restore fails (the configuration changes under the stop), or its task cannot be
    // joined: the line asks for the start to be looked at, and the word is the health check's.
    auto switches = m_host->switches();
    switches.tamper_on = "stop";
    m_host->set_switches(switches);
    result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, "Initial host startup could not be restored\n" + refused("health-process-exited"));
    // Ends whatever the failed restore left running, so that the next run starts from a stopped
    // service.
    platform::stop_all_services();

    // The tampering is switched off, which leaves the lost task as the only cause of the next
    // failure.
    switches.tamper_on.clear();
    m_host->set_switches(switches);
    ::setenv(platform::test_failing_worker_variable, "start-host-restore", 1);
    result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, "Initial host startup could not be restored\n" + refused("health-process-exited"));
    // The stop belonged to the lost task, so the unhealthy service is still up. It will not come
    // back by itself after a restart of the system, since its start is still on demand.
    EXPECT_TRUE(service_runs());
    EXPECT_EQ(start_type(), on_demand);
}

// Here the start itself fails, before any health check, so the word comes from the service's
// transition. The extra line differs too from the one used when a started host could not be
// restored.
TEST_F(HostStartTest, AStartThatFailsIsReportedWithItsWord) {
    install();
    ASSERT_EQ(helper("--initialize").exit_code, 0);
    m_host->set_switches({.start_falls_back = true});
    auto result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, refused("service-transition-failed"));
    EXPECT_FALSE(service_runs());

    // The configuration changes under the start, so stopping the service again fails too.
    m_host->set_switches({.tamper_on = "start"});
    // The new switches replace the whole set, so the falling back of the first case no longer
    // applies.
    result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, "Failed initial host startup requires administrator review\n" +
                              refused("service-config-changed"));
}

// The closing step in the process: the service must have no other holder when it is configured.
TEST(HostStartClosing, AnotherHolderOfTheServiceRefusesTheAutomaticStart) {
    // Does in this process what the helper does before its closing step: workspace, barrier,
    // service start and health check. Only so can the test keep a second pointer to the service.
    test::TempWindowsRoot root;
    root.make_directories(R"(C:\Program Files\Common Files)");
    test::HostInstallation host(root);
    auto created = create_workspace_root();
    ASSERT_TRUE(created);
    auto barrier = acquire_session_barrier(created->path(), false);
    ASSERT_TRUE(barrier);
    auto service = open_host_service("Tavrix", host.executable());
    ASSERT_TRUE(service);
    ASSERT_TRUE(set_service_running(**service, true));
    Runtime runtime;
    HealthTimings timings;
    timings.settle_pause = std::chrono::milliseconds(100);
    auto report = test::run_async<Result<HealthReport>>(
        runtime.io(), [&] { return run_health_check(runtime, *service, "1.5.6", timings); });
    ASSERT_TRUE(report) << test::word_of(report);

    // The workspace and the barrier are moved into the state, but the service pointer is copied.
    // The state and the test now both hold the service, which is what the first call refuses.
    StartHostState state{std::move(*created), std::move(*barrier), *service};
    EXPECT_EQ(test::word_of(closing_worker(state, *report)), "installer-service-shared");
    EXPECT_EQ(start_type(), on_demand);
    *service = nullptr;
    // With the test's pointer cleared, the state is the only holder. The same state and report now
    // succeed, so the refusal used up neither of them.
    EXPECT_EQ(test::word_of(closing_worker(state, *report)), "");
    EXPECT_EQ(start_type(), automatic);
}

// The rows cross two host versions with two helper builds and add a newer host. The last row shows
// that 1.5.5 is not refused for itself: with a 1.5.5 helper it is admitted, so the rule is
// equality and not a lowest version.
TEST_F(HostStartTest, TheInstalledHostMustHaveTheHelpersOwnVersion) {
    const struct {
        const char* host;
        std::string program;
        const char* start_host_err;
    } rows[] = {
        {"1.5.5", VESKARA_HELPER_TESTING_BINARY,
         "Installed host startup refused: bootstrap-unsupported-version\n"},
        {"1.6.0", VESKARA_HELPER_TESTING_BINARY,
         "Installed host startup refused: bootstrap-unsupported-version\n"},
        {"1.5.6", VESKARA_HELPER_TESTING_155_BINARY,
         "Installed host startup refused: bootstrap-unsupported-version\n"},
        {"1.5.5", VESKARA_HELPER_TESTING_155_BINARY, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " with " + row.program);
        install(row.host, row.program);
        // An empty error text marks the row that is accepted, and the exit code, the
        // "--initialize" line and the state of the service all follow from it.
        const bool admits = std::string_view(row.start_host_err).empty();
        const auto initialized = helper("--initialize");
        EXPECT_EQ(initialized.exit_code, admits ? 0 : 4);
        EXPECT_EQ(initialized.err, admits ? "" : initialize_refused_line);
        // In the accepted row the host is already admitted by the run before; in the others that
        // run was refused, and this one must be refused too.
        const auto started = helper("--start-host");
        EXPECT_EQ(started.exit_code, admits ? 0 : 4);
        EXPECT_EQ(started.err, row.start_host_err);
        EXPECT_EQ(service_runs(), admits);
        // The host is released before its files are removed, and the whole tree goes, workspace
        // included, so neither an image nor an admission carries over to the next row.
        m_host.reset();
        fs::remove_all(m_root.native(R"(C:\Program Files)"));
    }
}

// A proper installation with its own helper stands ready, and the copy is the same program. Its
// place is therefore the only reason for the refusal. "--initialize" gives its one general line,
// while "--start-host" names the cause.
TEST_F(HostStartTest, TheHelperMustRunAsTheInstallationsOwnCopy) {
    install();
    const std::string downloaded = R"(C:\Users\Public\Downloads\veskara-update-helper.exe)";
    copy_helper(VESKARA_HELPER_TESTING_BINARY, downloaded);
    auto result = helper_at(downloaded, "--initialize");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, initialize_refused_line);
    result = helper_at(downloaded, "--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, refused("helper-entry"));
    EXPECT_FALSE(registry_exists());
    EXPECT_FALSE(service_runs());
}

TEST_F(HostStartTest, AWorkerThatCannotBeJoinedIsReported) {
    install();
    const struct {
        const char* worker;
        const char* operation;
        std::string err;
        bool runs;
    } rows[] = {
        {"initialize", "--initialize", initialize_refused_line, false},
        {"start-host", "--start-host", refused("installer-worker"), false},
        // Started and found healthy, then the closing step is lost: the service keeps running.
        {"start-host-closing", "--start-host", refused("installer-worker"), true},
    };
    // The rows share one installation, so their order counts: the last one leaves the service
    // running, and the two before it expect a stopped service. In all three the start stays on
    // demand, because automatic start is set only by the closing step.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.worker);
        ::setenv(platform::test_failing_worker_variable, row.worker, 1);
        const auto result = helper(row.operation);
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(service_runs(), row.runs);
        EXPECT_EQ(start_type(), on_demand);
    }
}

// Two separate reasons to refuse: a barrier held by another process, then a transaction whose
// journal stops in an unfinished phase.
TEST_F(HostStartTest, AnUpdateInProgressOrAwaitingRecoveryRefusesTheStart) {
    install();
    ASSERT_EQ(helper("--initialize").exit_code, 0);
    {
        // Held by the test while the helper runs. The block releases it at its end; otherwise the
        // second run would again report an update in progress and never get to the journal.
        const auto barrier = acquire_session_barrier(workspace, true);
        ASSERT_TRUE(barrier);
        const auto result = helper("--start-host");
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.err, refused("update-in-progress"));
    }

    const auto root = open_workspace_root();
    ASSERT_TRUE(root);
    const auto transaction = create_transaction_directory(*root, test::transaction_id);
    ASSERT_TRUE(transaction);
    // One record in the Quiescing phase is enough to make the transaction look interrupted. No
    // update has to be run for it.
    const auto text =
        serialize_journal_record(test::journal_record(test::test_binding(), 3, Phase::Quiescing));
    ASSERT_TRUE(text);
    // The stream is a temporary that closes at the end of this statement, so the record is written
    // out before the helper reads it.
    std::ofstream(m_root.native(join_path(transaction->path(), journal_file_name)), std::ios::binary)
        << *text;
    const auto result = helper("--start-host");
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, refused("update-recovery-required"));
    EXPECT_FALSE(service_runs());
}

// The version table relies on this second build really being 1.5.5; were it not, its rows would
// prove nothing. Neither operation needs an installation, so the program runs straight from where
// it was built.
TEST(SecondTestingHelper, CarriesItsOwnVersionFromTheSameLibraries) {
    const auto version = test::run_program({VESKARA_HELPER_TESTING_155_BINARY, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "Veskara Update Helper 1.5.5\n");
    const auto identity = test::run_program({VESKARA_HELPER_TESTING_155_BINARY, "--identity"});
    EXPECT_EQ(identity.out, "{\"service_name\":\"Tavrix\",\"version\":\"1.5.5\"}\n");
}

} // namespace
} // namespace vesk
