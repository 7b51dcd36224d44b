// Serialises web requests that go through the core by URL: the core names a request by its
// URL alone, so two requests to one URL in flight at once would read each other's answers.
#pragma once

#include <QHash>
#include <QString>

#include <coroutine>
#include <deque>
#include <utility>

// Lives on the UI thread. Waiters for a URL are let in one at a time, first come first served.
class CoreHttpQueue {
public:
    // Holding a turn means being the only request for its URL; released on destruction.
    class Turn {
    public:
        Turn(CoreHttpQueue* queue, QString url) : m_queue(queue), m_url(std::move(url)) {}
        Turn(Turn&& other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr)), m_url(std::move(other.m_url))
        {
        }
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        CoreHttpQueue* m_queue; // not owned; null once moved from
        QString m_url;
    };

    class Awaiter {
    public:
        Awaiter(CoreHttpQueue* queue, QString url) : m_queue(queue), m_url(std::move(url)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Turn await_resume() { return Turn(m_queue, m_url); }

    private:
        CoreHttpQueue* m_queue; // not owned
        QString m_url;
    };

    // co_await acquire(url) gives a Turn once no other request for the URL is running.
    Awaiter acquire(const QString& url) { return Awaiter(this, url); }

    bool isBusy(const QString& url) const { return m_urls.contains(url); }

    // The core is loaded once per process, so its URL namespace is process-wide too.
    static CoreHttpQueue& processWide();

private:
    void release(const QString& url);

    struct Waiters {
        std::deque<std::coroutine_handle<>> queue; // suspended requests for the URL, in arrival order
    };
    QHash<QString, Waiters> m_urls; // a URL is present while one of its requests holds the turn
};
