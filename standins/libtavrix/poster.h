// The worker thread that delivers every asynchronous answer and stream item through the application's
// posting function, so that nothing is ever delivered inside the call that caused it.
#pragma once

#include "wire_records.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace standin {

using PostFunction = bool (*)(int64_t port, void* value);

class Poster {
public:
    // `onRefused` runs on the worker thread for every port whose message the posting function refused.
    explicit Poster(std::function<void(int64_t port)> onRefused);
    ~Poster(); // drops what is still queued, joins the worker

    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    void setPostFunction(PostFunction post);
    // Takes ownership of `value`; it is freed after the posting function returns (or dropped unposted
    // when no posting function was set).
    void post(int64_t port, WireValue* value);
    // Blocks until everything queued before this call was handed to the posting function.
    void drain();

private:
    struct Item {
        int64_t port;
        WireValue* value;
    };
    void run();

    std::function<void(int64_t)> m_onRefused;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_queue;
    PostFunction m_post = nullptr;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker; // started on first post
};

} // namespace standin
