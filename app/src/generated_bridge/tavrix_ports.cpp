#include "generated_bridge/tavrix_ports.h"

#include "generated_bridge/task_cancelled.h"

#include <QObject>

TavrixPortRegistry& TavrixPortRegistry::instance()
{
    // Process-wide on purpose: port numbers are unique across window instances. Never destroyed,
    // because core threads may still post while the process exits.
    static auto* registry = new TavrixPortRegistry;
    return *registry;
}

int64_t TavrixPortRegistry::open(QObject* context, const void* owner, bool singleUse, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const int64_t port = m_nextPort++;
    m_endpoints.emplace(port,
                        Endpoint{context, owner, singleUse, std::make_shared<Handler>(std::move(handler))});
    return port;
}

void TavrixPortRegistry::close(int64_t port)
{
    // Destroyed outside the lock: they may hold core memory whose release calls back into us.
    std::shared_ptr<Handler> droppedHandler;
    std::deque<WireMessage> droppedMessages;
    std::lock_guard lock(m_mutex);
    if (auto it = m_endpoints.find(port); it != m_endpoints.end()) {
        droppedHandler = std::move(it->second.handler);
        droppedMessages = std::move(it->second.pending);
        m_endpoints.erase(it);
    }
}

void TavrixPortRegistry::closeAllOf(const void* owner)
{
    std::vector<Endpoint> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_endpoints.begin(); it != m_endpoints.end();) {
            if (it->second.owner == owner) {
                dropped.push_back(std::move(it->second));
                it = m_endpoints.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A reply that will never come: its waiting task resumes with TaskCancelled and unwinds, so
    // its frame is freed instead of waiting forever. Outside the lock, since the unwinding may
    // close other ports.
    for (Endpoint& endpoint : dropped) {
        if (endpoint.singleUse && endpoint.handler)
            (*endpoint.handler)(WireMessage{{}, std::make_exception_ptr(TaskCancelled{})});
    }
}

bool TavrixPortRegistry::isOpen(int64_t port) const
{
    std::lock_guard lock(m_mutex);
    return m_endpoints.contains(port);
}

bool TavrixPortRegistry::post(int64_t port, const void* tagged)
{
    if (!isOpen(port))
        return false;
    // Read outside the lock: a release function met on an error path may call back into us.
    WireMessage message;
    try {
        message.value = WireValue::read(tagged);
    } catch (...) {
        message.readError = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    const auto it = m_endpoints.find(port);
    if (it == m_endpoints.end())
        return true; // closed meanwhile: the value was taken and is dropped here
    Endpoint& endpoint = it->second;
    endpoint.pending.push_back(std::move(message));
    if (!endpoint.deliveryQueued) {
        endpoint.deliveryQueued = true;
        // Queued even on the context's own thread, so a reply never arrives inside the call that
        // caused it. Holding the lock keeps the context alive: its owner closes the port (under
        // this lock) before the context goes.
        QMetaObject::invokeMethod(
            endpoint.context, [this, port] { deliver(port); }, Qt::QueuedConnection);
    }
    return true;
}

void TavrixPortRegistry::deliver(int64_t port)
{
    for (int handled = 0;; ++handled) {
        std::shared_ptr<Handler> handler;
        WireMessage message;
        std::deque<WireMessage> dropped; // destroyed outside the lock
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_endpoints.find(port);
            if (it == m_endpoints.end())
                return; // closed after posting: not delivered
            Endpoint& endpoint = it->second;
            if (endpoint.pending.empty()) {
                endpoint.deliveryQueued = false;
                return;
            }
            if (handled == kDeliveryBatch) {
                // Let other events in; the rest follows in the next queued call.
                QMetaObject::invokeMethod(
                    endpoint.context, [this, port] { deliver(port); }, Qt::QueuedConnection);
                return;
            }
            message = std::move(endpoint.pending.front());
            endpoint.pending.pop_front();
            handler = endpoint.handler;
            if (endpoint.singleUse) {
                dropped = std::move(endpoint.pending); // only the first message counts
                m_endpoints.erase(it);
            }
        }
        (*handler)(std::move(message));
    }
}

extern "C" bool tavrix_post_to_port(int64_t port, void* taggedValue)
{
    return TavrixPortRegistry::instance().post(port, taggedValue);
}

TavrixPorts::TavrixPorts(QObject* context) : m_context(context)
{
    m_contextGone = QObject::connect(context, &QObject::destroyed,
                                     [this] { TavrixPortRegistry::instance().closeAllOf(this); });
}

TavrixPorts::~TavrixPorts()
{
    QObject::disconnect(m_contextGone);
    TavrixPortRegistry::instance().closeAllOf(this);
}

int64_t TavrixPorts::openSingleUse(TavrixPortRegistry::Handler handler)
{
    return TavrixPortRegistry::instance().open(m_context, this, true, std::move(handler));
}

int64_t TavrixPorts::openStream(TavrixPortRegistry::Handler handler)
{
    return TavrixPortRegistry::instance().open(m_context, this, false, std::move(handler));
}

void TavrixPorts::close(int64_t port)
{
    TavrixPortRegistry::instance().close(port);
}

int TavrixPorts::takeStreamCounter(const QString& wireName)
{
    return m_streamCounters[wireName]++;
}

void TavrixPorts::queue(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}
