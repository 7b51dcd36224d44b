// Runs one coroutine on a fresh single-threaded context until it ends, or fails the test when a
// generous safety bound passes first.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk::test {

inline constexpr std::chrono::seconds async_safety_bound{120};

template <class T, class Make> T run_async(asio::io_context& io, Make make) {
    std::optional<T> result;
    std::exception_ptr failure;
    auto body = [&]() -> asio::awaitable<void> { result.emplace(co_await make()); };
    asio::co_spawn(io, body(), [&](std::exception_ptr error) { failure = error; });
    io.restart();
    io.run_for(async_safety_bound);
    if (failure)
        std::rethrow_exception(failure);
    if (!result) {
        ADD_FAILURE() << "the coroutine did not end within the safety bound";
        std::abort();
    }
    return std::move(*result);
}

// The word of a failed result, or "" for a success, for comparisons in tests.
template <class R> std::string_view word_of(const R& result) {
    return result ? std::string_view() : result.error().text();
}

} // namespace vesk::test
