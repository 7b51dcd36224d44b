/*
 * Runs the health check of the host service against a test host in a temporary Windows root, whose
 * mode string chooses how it answers. attempt() makes a single exchange and shows its own error
 * word. check() runs the whole check, which repeats failed attempts until its bound and then
 * reports "health-timeout", but ends early when the service or a checked process has stopped or
 * been replaced. Modes are set before the host starts, so each new mode needs a stop and a fresh
 * start.
 */
#include "vesk_update_health.h"

#include "platform/service_control_store.h"
#include "support/host_installation.h"
#include "support/run_async.h"
#include "support/temp_windows_root.h"
#include "vesk_update_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace vesk {
namespace {

using std::chrono::milliseconds;

// Short pauses keep a passing check quick; the failing ones still end by their own bound. The
// whole-check bound stays wide so that a loaded machine cannot turn a check that ends by another
// word into "health-timeout".
HealthTimings short_timings() {
    HealthTimings timings;
    // A test that expects "health-timeout" lowers this in its own copy; otherwise it would run for
    // a full minute.
    timings.check = milliseconds(60'000);
    timings.attempt = milliseconds(3'000);
    timings.connect = milliseconds(1'000);
    timings.busy_pause = milliseconds(10);
    timings.retry_pause = milliseconds(20);
    timings.settle_pause = milliseconds(100);
    return timings;
}

class HealthCheckTest : public ::testing::Test {
protected:
    // Starts the host with the given modes and returns the open service.
    SharedHostService start_host(std::string_view modes = "") {
        // Set on every start, so the default empty string also clears the modes of an earlier
        // start.
        m_host.set_health_modes(modes);
        auto service = open_host_service("Tavrix", m_host.executable());
        EXPECT_TRUE(service) << test::word_of(service);
        // ASSERT macros cannot be used in a function that returns a value, so a failure is noted
        // above and a null service returned, which the callers assert on.
        if (!service)
            return nullptr;
        const auto started = set_service_running(**service, true);
        EXPECT_TRUE(started) << test::word_of(started);
        return *service;
    }

    void stop_host() { platform::stop_all_services(); }

    Result<HealthReport> check(const SharedHostService& service, std::string version = "1.5.6",
                               HealthTimings timings = short_timings()) {
        // The lambda captures the parameters by reference; they stay valid because run_async hands
        // back the finished result before this function returns.
        return test::run_async<Result<HealthReport>>(
            m_runtime.io(), [&] { return run_health_check(m_runtime, service, version, timings); });
    }

    // One attempt against the running host.
    Result<HealthReport> attempt(const SharedHostService& service, std::string version = "1.5.6") {
        // The process is looked up once, so the attempt is tied to the host running at this
        // moment.
        const auto process = query_service_process(*service);
        EXPECT_TRUE(process) << test::word_of(process);
        return test::run_async<Result<HealthReport>>(
            m_runtime.io(), [&] { return run_health_attempt(*process, version, short_timings()); });
    }

    // The order matters: the host is built inside the root, so the root must be constructed before
    // it and destroyed after it.
    test::TempWindowsRoot m_root;
    test::HostInstallation m_host{m_root};
    Runtime m_runtime;
};

TEST_F(HealthCheckTest, HealthyHostPassesAndStaysChecked) {
    const auto service = start_host();
    ASSERT_TRUE(service);
    const auto report = check(service);
    ASSERT_TRUE(report) << test::word_of(report);

    const auto process = query_service_process(*service);
    ASSERT_TRUE(process);
    EXPECT_EQ(report->native_version, "1.5.6");
    EXPECT_EQ(report->host.process_id, process->process_id);
    // The worker is a process of its own, yet it runs the same executable as the host, as the
    // comparison of images below shows.
    EXPECT_NE(report->worker.process_id, report->host.process_id);
    EXPECT_NE(report->worker.started, 0u);
    const auto canonical = resolve_canonical(m_host.executable(), "health-image");
    ASSERT_TRUE(canonical);
    // The reported image has the "\\?\" prefix, so it is compared with the resolved path and not
    // with the plain one.
    EXPECT_TRUE(report->host.image.starts_with(R"(\\?\C:\)"));
    EXPECT_TRUE(paths_equal(report->host.image, *canonical));
    EXPECT_TRUE(paths_equal(report->worker.image, *canonical));

    EXPECT_EQ(test::word_of(check_health_processes(*report)), "");
    EXPECT_EQ(test::word_of(check_host_process(*report, process->process_id, process->executable, "1.5.6")),
              "");
    // Each row changes one value of the call that has just passed. The worker's id is refused
    // although that process is healthy and runs the right image, because the service itself must
    // be the host. A path that cannot be resolved gets a word of its own.
    const struct {
        const char* name;
        std::uint32_t process_id;
        std::string executable;
        std::string version;
        const char* word;
    } rows[] = {
        {"the worker's id", report->worker.process_id, process->executable, "1.5.6",
         "health-service-changed"},
        {"another id", process->process_id + 1, process->executable, "1.5.6", "health-service-changed"},
        {"another version", process->process_id, process->executable, "1.5.7", "health-service-changed"},
        {"missing executable", process->process_id, R"(C:\Nowhere\tavrix.exe)", "1.5.6", "health-image"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::word_of(check_host_process(*report, row.process_id, row.executable, row.version)),
                  row.word);
    }

    stop_host();
    // The report still recognizes its processes after they have ended, so an exit after a passed
    // check is noticed.
    EXPECT_EQ(test::word_of(check_health_processes(*report)), "health-process-exited");
}

TEST_F(HealthCheckTest, EachBadAnswerFailsItsAttempt) {
    // An empty word means that the attempt passes, as for "plain-executable".
    const struct {
        const char* modes;
        const char* word;
    } rows[] = {
        {"plain-executable", ""},
        {"wrong-nonce", "health-identity"},
        {"other-service", "health-identity"},
        {"other-identity", "health-identity"},
        {"wrong-version", "health-version"},
        {"worker-self", "health-worker"},
        {"worker-zero", "health-worker"},
        {"schema-2", "health-worker"},
        {"worker-time", "health-worker-identity"},
        {"protocol-case", "health-reply"},
        {"null-payload", "health-reply"},
        {"extra-member", "health-reply"},
        {"repeated-key", "health-reply"},
        {"trailing-data", "health-reply"},
        {"oversize-frame", "health-frame-size"},
        {"short-frame", "health-receive"},
        {"close", "health-receive"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.modes);
        const auto service = start_host(row.modes);
        ASSERT_TRUE(service);
        // A single attempt is used because the whole check would hide the word: "worker-self"
        // gives "health-worker" here, but "health-timeout" in the test of answers that never pass.
        EXPECT_EQ(test::word_of(attempt(service)), row.word);
        stop_host();
    }
}

TEST_F(HealthCheckTest, ExpectedVersionIsComparedAsText) {
    const auto service = start_host();
    ASSERT_TRUE(service);
    EXPECT_EQ(test::word_of(attempt(service, "1.5.6")), "");
    EXPECT_EQ(test::word_of(attempt(service, "1.5.7")), "health-version");
    // As numbers "01.5.6" and "1.5.6" would be equal; as text they differ.
    EXPECT_EQ(test::word_of(attempt(service, "01.5.6")), "health-version");
}

TEST_F(HealthCheckTest, HostWithAnotherVersionFailsTheCheck) {
    const auto service = start_host();
    ASSERT_TRUE(service);
    HealthTimings timings = short_timings();
    // The wrong version fails each attempt with "health-version", but the check keeps trying, so
    // this bound decides how long the test takes and which word it ends with.
    timings.check = milliseconds(1'000);
    EXPECT_EQ(test::word_of(check(service, "1.5.7", timings)), "health-timeout");
}

TEST_F(HealthCheckTest, AnswersThatNeverPassEndInTimeout) {
    // Each row builds its limits in a lambda called on the spot. The attempt and connect limits
    // lie well below the 600 ms of the whole check, so an attempt can fail by its own limit and be
    // repeated.
    const struct {
        const char* modes;
        HealthTimings timings;
    } rows[] = {
        {"no-pipe",
         [] {
             auto t = short_timings();
             t.check = milliseconds(600);
             t.connect = milliseconds(100);
             return t;
         }()},
        {"silent",
         [] {
             auto t = short_timings();
             t.check = milliseconds(600);
             t.attempt = milliseconds(150);
             return t;
         }()},
        {"late",
         [] {
             auto t = short_timings();
             t.check = milliseconds(600);
             t.attempt = milliseconds(100);
             return t;
         }()},
        {"worker-self",
         [] {
             // This host answers promptly but wrongly, so only the bound of the whole check needs
             // lowering.
             auto t = short_timings();
             t.check = milliseconds(600);
             return t;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.modes);
        const auto service = start_host(row.modes);
        ASSERT_TRUE(service);
        EXPECT_EQ(test::word_of(check(service, "1.5.6", row.timings)), "health-timeout");
        stop_host();
    }
}

TEST_F(HealthCheckTest, LateAnswerWithinTheAttemptLimitPasses) {
    // Set directly because start_host passes no second argument. The attempt limit of 3,000 ms
    // leaves the late answer time to arrive, where the "late" row above allows only 100 ms.
    m_host.set_health_modes("late", 200);
    auto service = open_host_service("Tavrix", m_host.executable());
    ASSERT_TRUE(service);
    ASSERT_TRUE(set_service_running(**service, true));
    EXPECT_EQ(test::word_of(check(*service)), "");
}

TEST_F(HealthCheckTest, ServiceThatStopsEndsTheCheckAtOnce) {
    const auto stopped = start_host();
    ASSERT_TRUE(stopped);
    stop_host();
    // The bound here is a full minute, so this word shows that a stopped service ends the check
    // instead of being tried again.
    EXPECT_EQ(test::word_of(check(stopped)), "service-not-running");

    // The host ends when the request arrives: the next service query finds it stopped.
    const auto service = start_host("exit");
    ASSERT_TRUE(service);
    EXPECT_EQ(test::word_of(check(service)), "service-not-running");
}

TEST_F(HealthCheckTest, ServiceRestartedDuringTheCheckIsAnotherService) {
    // Set before the start, so that the host's exit on the first request brings up a new process.
    m_host.set_switches({.restart_on_exit = true});
    const auto service = start_host("exit");
    ASSERT_TRUE(service);
    const auto before = m_host.service_pid();
    // The service is running again, so the word is not "service-not-running"; the different
    // process id gives the restart away.
    EXPECT_EQ(test::word_of(check(service)), "health-service-changed");
    EXPECT_NE(m_host.service_pid(), before);
}

TEST_F(HealthCheckTest, DeadlineDropsAServiceQueryStillUnderWay) {
    const auto service = start_host("silent");
    ASSERT_TRUE(service);
    const auto store = platform::service_store_folder();
    ASSERT_TRUE(store);
    // The check's first query passes; the one after the first attempt stays under way.
    std::ofstream(*store + "/hold-after-one").put('1');
    HealthTimings timings = short_timings();
    // The bound must exceed one attempt, 1,000 ms against 200 ms, so that the first attempt ends
    // and the second service query begins before time runs out.
    timings.check = milliseconds(1'000);
    timings.attempt = milliseconds(200);
    timings.connect = milliseconds(100);
    EXPECT_EQ(test::word_of(check(service, "1.5.6", timings)), "health-timeout");
    // The check ended while that query was still held, not after it.
    EXPECT_TRUE(std::filesystem::exists(*store + "/held"));
    EXPECT_TRUE(std::filesystem::exists(*store + "/hold"));
    // Taking the file away releases the held query, so it does not stay blocked after the test.
    std::filesystem::remove(*store + "/hold");
}

TEST_F(HealthCheckTest, WorkerEndingBeforeTheFinalComparisonFailsTheCheck) {
    const auto service = start_host("worker-exit-on-close");
    ASSERT_TRUE(service);
    // The answer itself is good and the worker ends only once the connection closes, so the
    // attempt passes and the final look at the processes finds the exit.
    EXPECT_EQ(test::word_of(check(service)), "health-process-exited");
}

TEST(ProcessIdentity, OpenRefusals) {
    EXPECT_EQ(test::word_of(open_process_identity(0)), "health-process");
    // The id lies far above those the system hands out, so no process has it; zero is refused as
    // an id in itself, with another word.
    EXPECT_EQ(test::word_of(open_process_identity(0x7ffffff0)), "health-process-exited");
    // This test's own image lies outside every drive of the Windows root.
    test::TempWindowsRoot root;
    EXPECT_EQ(test::word_of(open_process_identity(platform::current_process_id())), "health-process-image");
}

TEST_F(HealthCheckTest, CheckedProcessMustRunTheGivenImage) {
    const auto service = start_host();
    ASSERT_TRUE(service);
    const auto process = query_service_process(*service);
    ASSERT_TRUE(process);
    const auto identity = open_checked_process(process->process_id, m_host.executable());
    ASSERT_TRUE(identity) << test::word_of(identity);
    EXPECT_EQ(identity->process_id, process->process_id);
    EXPECT_EQ(test::word_of(check_process_running(identity->handle)), "");

    // The file exists, so the refusal comes from comparing images and not from a missing file.
    m_root.write_file(m_host.directory() + R"(\other.exe)", "x");
    EXPECT_EQ(test::word_of(open_checked_process(process->process_id, m_host.directory() + R"(\other.exe)")),
              "health-process-image");
    // A path that does not exist gives the same word here, whereas check_host_process answers
    // "health-image" for it.
    EXPECT_EQ(test::word_of(open_checked_process(process->process_id, R"(C:\Nowhere\tavrix.exe)")),
              "health-process-image");
    stop_host();
    // The handle opened while the host ran still refers to that process, so its end is seen even
    // if the id is used again.
    EXPECT_EQ(test::word_of(check_process_running(identity->handle)), "health-process-exited");
}

} // namespace
} // namespace vesk
