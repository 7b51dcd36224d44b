#include "generated_bridge/tavrix_ports.h"

#include <QObject>

TavrixPortRegistry& TavrixPortRegistry::instance()
{
    // Process-wide on purpose: port numbers are unique across window instances.
    static TavrixPortRegistry registry;
    return registry;
}

int64_t TavrixPortRegistry::open(QObject* context, const void* owner, bool singleUse, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const int64_t port = m_nextPort++;
    m_endpoints.emplace(port, Endpoint{context, owner, singleUse, std::make_shared<Handler>(std::move(handler))});
    return port;
}

void TavrixPortRegistry::close(int64_t port)
{
    std::shared_ptr<Handler> dropped;  // destroyed outside the lock: it may hold core memory
    std::lock_guard lock(m_mutex);
    if (auto it = m_endpoints.find(port); it != m_endpoints.end()) {
        dropped = std::move(it->second.handler);
        m_endpoints.erase(it);
    }
}

void TavrixPortRegistry::closeAllOf(const void* owner)
{
    std::vector<std::shared_ptr<Handler>> dropped;
    std::lock_guard lock(m_mutex);
    for (auto it = m_endpoints.begin(); it != m_endpoints.end();) {
        if (it->second.owner == owner) {
            dropped.push_back(std::move(it->second.handler));
            it = m_endpoints.erase(it);
        } else {
            ++it;
        }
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
        return true;  // closed meanwhile: the value was taken and is dropped here
    // Queued even on the context's own thread, so a reply never arrives inside the call that caused it.
    // Holding the lock keeps the context alive: its owner closes the port (under this lock) first.
    QMetaObject::invokeMethod(
        it->second.context, [this, port, message = std::move(message)]() mutable { deliver(port, std::move(message)); },
        Qt::QueuedConnection);
    return true;
}

void TavrixPortRegistry::deliver(int64_t port, WireMessage&& message)
{
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_endpoints.find(port);
        if (it == m_endpoints.end())
            return;  // closed after posting: not delivered
        handler = it->second.handler;
        if (it->second.singleUse)
            m_endpoints.erase(it);
    }
    (*handler)(std::move(message));
}

extern "C" bool tavrix_post_to_port(int64_t port, void* taggedValue)
{
    return TavrixPortRegistry::instance().post(port, taggedValue);
}

TavrixPorts::TavrixPorts(QObject* context) : m_context(context)
{
    m_contextGone = QObject::connect(context, &QObject::destroyed, [this] {
        TavrixPortRegistry::instance().closeAllOf(this);
    });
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
