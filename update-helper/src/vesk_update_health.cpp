/*
 * Decides whether the updated service is healthy by asking its host process over a named pipe.
 * run_health_check queries the service once as a reference, then repeats run_health_attempt until
 * one succeeds or the deadline passes. An attempt opens the host process, sends a fresh nonce
 * through the pipe, checks the reply and opens the worker process the reply names. Around each
 * attempt the service is queried again, and a changed process ends the check at once. A good
 * attempt counts only after a settling pause and a last look at the service and both processes.
 */
#include "vesk_update_health.h"

#include "platform/named_pipe.h"
#include "transport/health_frame.h"
#include "transport/health_messages.h"
#include "vesk_update_build_values.h"
#include "vesk_update_health_reply.h"
#include "vesk_update_hex.h"
#include "vesk_update_paths.h"
#include "vesk_update_random.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>

namespace vesk {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t nonce_bytes = 32;

// Waits for `duration`; false when the wait was cut short.
asio::awaitable<bool> pause(milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    asio::error_code error;
    // Redirecting the error keeps a cancelled wait from throwing, so the cancellation arrives as
    // false.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

// The work's result, or nothing when the limit ran out first (the work is cancelled, and an
// operation it starts afterwards throws, which ends it too).
template <class T> asio::awaitable<std::optional<T>> within(asio::awaitable<T> work, milliseconds limit) {
    // The || operator waits for the first side that succeeds, so work that threw would leave it
    // waiting for the timer. Turning the exception into an empty value ends the wait at once.
    auto guarded = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::system_error&) {
            co_return std::nullopt;
        }
    };
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (guarded(std::move(work)) || timer.async_wait(asio::use_awaitable));
    // Index 0 is the work's side; its value may itself be empty when the guard caught an error.
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));
    co_return std::nullopt;
}

// Opens the pipe within the connect limit, retrying while it is busy.
asio::awaitable<Result<platform::PipeSocket>> connect_health_pipe(const HealthTimings& timings) {
    const auto executor = co_await asio::this_coro::executor;
    // Fixed once before the loop, so all retries share one limit.
    const auto give_up = Clock::now() + timings.connect;
    const std::string name = health_pipe_name();
    while (true) {
        auto pipe = platform::open_named_pipe(executor, name);
        if (pipe)
            co_return std::move(*pipe);
        // Only a busy pipe is worth another try; any other error ends the attempt, and
        // run_health_check decides about the next.
        if (pipe.error() != platform::SysError::Busy)
            co_return ErrorWord("health-connect");
        const auto left = std::chrono::duration_cast<milliseconds>(give_up - Clock::now());
        if (left <= milliseconds(0))
            co_return ErrorWord("health-connect");
        // With 30 ms left and a busy pause of 100 ms it sleeps 30 ms, then tries the pipe one last
        // time.
        if (!co_await pause(std::min(timings.busy_pause, left)))
            co_return ErrorWord("health-connect");
    }
}

// The pipe's server must be the host, and the host must still run.
Result<void> check_pipe_server(const platform::PipeSocket& pipe, const ProcessIdentity& host) {
    const auto server = platform::named_pipe_server_process_id(pipe);
    if (!server || *server == 0 || *server != host.process_id)
        return ErrorWord("health-pipe-peer");
    return check_process_running(host.handle);
}

Result<void> same_service_process(const ServiceProcess& reference, const ServiceProcess& now) {
    // A restarted service has a new process id and fails here, even when its executable and name
    // are the same.
    if (now.process_id != reference.process_id || !paths_equal(now.executable, reference.executable) ||
        now.service_name != reference.service_name) {
        return ErrorWord("health-service-changed");
    }
    return {};
}

asio::awaitable<Result<ServiceProcess>> query_service(Runtime& runtime, const SharedHostService& service) {
    // The caller keeps the service alive; the task holds only a plain pointer, so nothing of it
    // needs destroying (GCC 12 may destroy a temporary of a co_await expression twice).
    auto query = [held = service.get()] { return query_service_process(*held); };
    auto queried = co_await run_blocking(runtime, std::move(query));
    if (!queried)
        co_return ErrorWord("health-worker");
    co_return std::move(*queried);
}

// A pool task cannot be abandoned once it runs, so a query under the whole-check deadline hands
// its result over through shared state: at the deadline the check goes on without it, and the
// task finishes on its own, holding its own reference to the service.
struct BoundedQuery {
    explicit BoundedQuery(const asio::any_io_executor& executor) : done(executor) {}
    asio::steady_timer done; // cancelled on the run-time thread when the result is in
    std::optional<Result<ServiceProcess>> result;
};

// The service query, or nothing when the deadline came first.
asio::awaitable<std::optional<Result<ServiceProcess>>>
query_service_until(Runtime& runtime, const SharedHostService& service, Clock::time_point deadline) {
    auto state = std::make_shared<BoundedQuery>(co_await asio::this_coro::executor);
    // One timer serves as both deadline and signal: it expires by itself, or the finished query
    // cancels it.
    state->done.expires_at(deadline);
    auto query = [state, service = SharedHostService(service)]() mutable {
        std::optional<Result<ServiceProcess>> queried;
        // An exception must not leave the pool task, where no coroutine could catch it, so it
        // travels as a word like any other failure.
        try {
            queried.emplace(query_service_process(*service));
        } catch (...) {
            queried.emplace(ErrorWord("health-worker"));
        }
        // Let go before the result is handed over: a finished query is no holder of the service.
        service.reset();
        // Posting to the timer's executor keeps the pool thread from touching the timer or the
        // result itself.
        asio::post(state->done.get_executor(), [state, queried = std::move(queried)]() mutable {
            state->result = std::move(queried);
            state->done.cancel();
        });
    };
    asio::post(runtime.blocking_pool(), std::move(query));
    asio::error_code ignored;
    // Expiry and cancellation both end this wait, so the error says nothing of use; whether result
    // is filled tells which came first. A late result lands in the shared state, where nobody
    // reads it.
    co_await state->done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return std::move(state->result);
}

asio::awaitable<Result<void>> query_again(Runtime& runtime, const SharedHostService& service,
                                          const ServiceProcess& reference, Clock::time_point deadline) {
    auto now = co_await query_service_until(runtime, service, deadline);
    // The outer level is empty at the deadline; the inner one holds the query's own failure.
    if (!now)
        co_return ErrorWord("health-timeout");
    if (!*now)
        co_return now->error();
    co_return same_service_process(reference, **now);
}

Result<void> check_running(const ProcessIdentity& process) {
    return check_process_running(process.handle);
}

} // namespace

// For a service named "svc" this gives \\.\pipe\svc\query_vxn_update_health.
std::string health_pipe_name() {
    return std::string(R"(\\.\pipe\)") + std::string(host_service_name()) + R"(\query)" +
           "_vxn_update_health";
}

// Sets no overall limit of its own: only connecting is bounded here, and the caller cancels the
// rest through within. service_process is held by reference and must outlive the coroutine, while
// expected_version is a copy because the caller needs it again for the next attempt.
asio::awaitable<Result<HealthReport>> run_health_attempt(const ServiceProcess& service_process,
                                                         std::string expected_version,
                                                         HealthTimings timings) {
    auto host = open_checked_process(service_process.process_id, service_process.executable);
    if (!host)
        co_return host.error();
    // A new nonce for each attempt lets check_host_reply tell this request's reply from an earlier
    // one.
    const std::string nonce = hex_string(random_bytes(nonce_bytes));

    auto pipe = co_await connect_health_pipe(timings);
    if (!pipe)
        co_return pipe.error();
    // The peer is checked before anything is sent, and again once the answer is in, because the
    // host may have ended in between.
    if (auto checked = check_pipe_server(*pipe, *host); !checked)
        co_return checked.error();

    const auto request = transport::encode_request(nonce);
    if (!request)
        co_return request.error();
    if (auto sent = co_await transport::write_frame(*pipe, *request); !sent)
        co_return sent.error();
    const auto answer = co_await transport::read_frame(*pipe);
    if (!answer)
        co_return answer.error();
    const auto payload = transport::decode_answer(*answer);
    if (!payload)
        co_return payload.error();
    if (auto checked = check_pipe_server(*pipe, *host); !checked)
        co_return checked.error();

    const auto worker_statement =
        check_host_reply(*payload, nonce, *host, service_process.service_name, expected_version);
    if (!worker_statement)
        co_return worker_statement.error();
    // The worker must run from the same image as the host; its process id is so far only the
    // host's statement.
    auto worker = open_checked_process(worker_statement->process_id, host->image);
    if (!worker)
        co_return worker.error();
    // The id may have passed to another process since the host replied, so the start time must
    // match as well.
    if (worker->started != worker_statement->process_started)
        co_return ErrorWord("health-worker-identity");

    HealthReport report{std::move(expected_version), std::move(*host), std::move(*worker)};
    if (auto running = check_health_processes(report); !running)
        co_return running.error();
    co_return report;
}

asio::awaitable<Result<HealthReport>> run_health_check(Runtime& runtime, SharedHostService service,
                                                       std::string expected_version, HealthTimings timings) {
    // Runs before the deadline is set, so a slow first query takes nothing from timings.check.
    const auto reference = co_await query_service(runtime, service);
    if (!reference)
        co_return reference.error();
    // Every step below is bounded by this one deadline; an attempt in flight is cancelled at it.
    const auto deadline = Clock::now() + timings.check;
    const auto left = [&] { return std::chrono::duration_cast<milliseconds>(deadline - Clock::now()); };

    while (true) {
        if (left() <= milliseconds(0))
            co_return ErrorWord("health-timeout");
        // An attempt never gets more than the time left: with an attempt limit of 5 s and 2 s
        // remaining, it is cancelled after 2 s.
        auto attempt = co_await within(run_health_attempt(*reference, expected_version, timings),
                                       std::min(timings.attempt, left()));
        if (left() <= milliseconds(0))
            co_return ErrorWord("health-timeout");
        // Asked even after a failed attempt, so that a service which was replaced or stopped ends
        // the check instead of being retried until the deadline.
        if (auto same = co_await query_again(runtime, service, *reference, deadline); !same)
            co_return same.error();
        if (left() <= milliseconds(0))
            co_return ErrorWord("health-timeout");

        // The outer level is empty when the attempt ran out of time or threw, and the inner one
        // holds its error word. Both are retried and the word is dropped, so lasting failure
        // reaches the caller as "health-timeout".
        if (!attempt || !*attempt) {
            if (!co_await pause(std::min(timings.retry_pause, left())))
                co_return ErrorWord("health-timeout");
            continue;
        }
        // The settling pause must fit with time to spare for the checks after it. With a pause of
        // 3 s and 2 s left, the rest is waited out and the check times out.
        if (left() <= timings.settle_pause) {
            (void)co_await pause(left());
            co_return ErrorWord("health-timeout");
        }
        (void)co_await pause(timings.settle_pause);
        // A process that answered once and then ended during the pause is caught by this query or
        // by check_host_process below.
        if (auto same = co_await query_again(runtime, service, *reference, deadline); !same)
            co_return same.error();
        if (left() <= milliseconds(0))
            co_return ErrorWord("health-timeout");
        HealthReport report = std::move(**attempt);
        if (auto checked =
                check_host_process(report, reference->process_id, reference->executable, expected_version);
            !checked) {
            co_return checked.error();
        }
        co_return report;
    }
}

Result<void> check_host_process(const HealthReport& report, std::uint32_t process_id,
                                std::string_view executable, std::string_view version) {
    // The paths in the report are compared with the resolved form, so the given path is resolved
    // first; "health-image" is the word passed for a failure there.
    const auto canonical = resolve_canonical(executable, "health-image");
    if (!canonical)
        return canonical.error();
    // The host and the worker must share one image yet be two different processes.
    if (report.host.process_id != process_id || !paths_equal(report.host.image, *canonical) ||
        !paths_equal(report.worker.image, *canonical) || version != report.native_version ||
        report.worker.process_id == process_id) {
        return ErrorWord("health-service-changed");
    }
    return check_health_processes(report);
}

Result<void> check_health_processes(const HealthReport& report) {
    // The host is tested first, so its word is the one returned when both have ended.
    if (auto host = check_running(report.host); !host)
        return host;
    return check_running(report.worker);
}

} // namespace vesk
