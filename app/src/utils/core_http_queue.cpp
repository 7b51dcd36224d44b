#include "utils/core_http_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

CoreHttpQueue::Turn::~Turn()
{
    if (m_queue)
        m_queue->release(m_url);
}

bool CoreHttpQueue::Awaiter::await_ready()
{
    if (m_queue->m_urls.contains(m_url))
        return false;
    m_queue->m_urls.insert(m_url, {});
    return true;
}

void CoreHttpQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_queue->m_urls[m_url].queue.push_back(waiter);
}

void CoreHttpQueue::release(const QString& url)
{
    const auto it = m_urls.find(url);
    if (it == m_urls.end())
        return;
    if (it->queue.empty()) {
        m_urls.erase(it);
        return;
    }
    // The turn passes straight to the next waiter; it resumes from the event loop, not inside
    // the finishing request's unwinding.
    const std::coroutine_handle<> next = it->queue.front();
    it->queue.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

CoreHttpQueue& CoreHttpQueue::processWide()
{
    static CoreHttpQueue queue;
    return queue;
}
