/*
 * Hands queued values to the posting function on one worker thread, in the order post() queued
 * them. The mutex is released around the posting function and the refusal callback, so either may
 * call post() itself. Stopping lets the worker finish the item in hand and leaves the rest to the
 * destructor.
 */
#include "poster.h"

#include "wire_value.h"

namespace standin {

Poster::Poster(std::function<void(int64_t)> onRefused) : m_onRefused(std::move(onRefused)) {}

Poster::~Poster() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    for (auto& item : m_queue)
        freeWireValue(item.value);
}

void Poster::setPostFunction(PostFunction post) {
    std::lock_guard lock(m_mutex);
    m_post = post;
}

void Poster::post(int64_t port, WireValue* value) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            freeWireValue(value);
            return;
        }
        m_queue.push_back({port, value});
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void Poster::drain() {
    std::unique_lock lock(m_mutex);
    // `m_busy` covers the item already taken off the queue. A call from the posting function or
    // the refusal callback would wait on itself, since the flag clears only after they return.
    m_idle.wait(lock, [this] { return m_stopping || (m_queue.empty() && !m_busy); });
}

void Poster::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            break;
        const Item item = m_queue.front();
        m_queue.pop_front();
        const PostFunction post = m_post;
        m_busy = true;
        lock.unlock();
        const bool accepted = post ? post(item.port, item.value) : false;
        freeWireValue(item.value);
        if (post && !accepted && m_onRefused)
            m_onRefused(item.port);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace standin
