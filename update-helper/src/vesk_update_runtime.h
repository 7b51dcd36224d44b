// The helper's asynchronous run time: one thread runs the main flow and the health check, and
// every worker runs as one task on the blocking pool, awaited before the next step starts.
#pragma once

#include "platform/test_hooks.h"

#include <asio.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vesk {

class Runtime {
public:
    // Throws when the run time cannot be built.
    Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::io_context& io() { return m_io; }
    asio::thread_pool& blocking_pool() { return m_pool; }

    // Runs main on the run-time thread (the calling thread) to completion and returns its result.
    // An exception that escapes main is rethrown here.
    template <class T> T block_on(asio::awaitable<T> main) {
        std::optional<T> result;
        std::exception_ptr failure;
        asio::co_spawn(m_io, std::move(main), [&](std::exception_ptr error, T value) {
            failure = error;
            if (!error)
                result.emplace(std::move(value));
        });
        m_io.run();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

private:
    static constexpr std::size_t blocking_threads = 2;

    asio::io_context m_io{1};
    asio::thread_pool m_pool{blocking_threads};
};

// What run_blocking gives back for a worker returning void.
struct Joined {};

// Runs work as one task on the blocking pool and resumes on the caller's executor with its
// result; nothing when the task ended abnormally (it threw), which is the "cannot be joined"
// case that each operation turns into its own word or line.
template <class F>
auto run_blocking(Runtime& runtime, F work) -> asio::awaitable<std::optional<
    std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Joined, std::invoke_result_t<F&>>>> {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, Joined, R>;
    auto task = [work = std::move(work)]() mutable -> asio::awaitable<std::optional<Value>> {
        if constexpr (std::is_void_v<R>) {
            work();
            co_return Joined{};
        } else {
            co_return std::optional<Value>(work());
        }
    };
    try {
        co_return co_await asio::co_spawn(runtime.blocking_pool(), std::move(task), asio::use_awaitable);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The same for a worker with a name. In test builds the worker that VESKARA_TEST_FAILING_WORKER
// names throws on the pool instead of running, so its operation's join failure can be seen.
template <class F> auto run_blocking(Runtime& runtime, std::string_view name, F work) {
    return run_blocking(runtime, [name = std::string(name), work = std::move(work)]() mutable {
        if (platform::injected_worker_failure(name))
            throw std::runtime_error("injected worker failure");
        return work();
    });
}

} // namespace vesk
