// Reply ports: process-wide numbers, each owned by one window instance and served on its thread.
#pragma once

#include "generated_bridge/wire_value.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

// What reaches a port: the posted value, or the error met while reading it.
struct WireMessage {
    WireValue value;
    std::exception_ptr readError;
};

// The one process-wide table from port number to endpoint, used by the posting function.
class TavrixPortRegistry {
public:
    using Handler = std::function<void(WireMessage&&)>;

    static TavrixPortRegistry& instance();

    // The handler runs on `context`'s thread through a queued call, whatever thread posted.
    int64_t open(QObject* context, const void* owner, bool singleUse, Handler handler);
    void close(int64_t port);
    // Single-use ports still waiting get a message whose read error is TaskCancelled.
    void closeAllOf(const void* owner);
    bool isOpen(int64_t port) const;

    // The posting function's work: false when the port is not open (the value stays the
    // core's); otherwise the value is read (kinds 0-7 copied, kind 8 taken over) before returning.
    bool post(int64_t port, const void* tagged);

    // Messages handed to a handler per queued call before yielding to other events.
    static constexpr int kDeliveryBatch = 256;

private:
    struct Endpoint {
        QObject* context; // not owned; its owner closes the port before the context goes
        const void* owner;
        bool singleUse;
        std::shared_ptr<Handler> handler;
        std::deque<WireMessage> pending; // posted, not yet handled
        bool deliveryQueued = false;     // a queued call to deliver() is on its way
    };

    // On the context's thread: hands the pending messages to the handler, in order.
    void deliver(int64_t port);

    mutable std::mutex m_mutex; // guards m_nextPort and m_endpoints
    int64_t m_nextPort = 1;
    std::unordered_map<int64_t, Endpoint> m_endpoints;
};

// The posting function handed to the core.
extern "C" bool tavrix_post_to_port(int64_t port, void* taggedValue);

// The ports of one window instance: closes them all when destroyed or when its context goes,
// and keeps the per-wire-name stream counters. Lives on the context's thread.
class TavrixPorts {
public:
    explicit TavrixPorts(QObject* context);
    ~TavrixPorts();
    TavrixPorts(const TavrixPorts&) = delete;
    TavrixPorts& operator=(const TavrixPorts&) = delete;

    QObject* context() const { return m_context; }

    int64_t openSingleUse(TavrixPortRegistry::Handler handler);
    int64_t openStream(TavrixPortRegistry::Handler handler);
    void close(int64_t port);

    // 0 for the first stream of `wireName` in this instance, then one more each time.
    int takeStreamCounter(const QString& wireName);

    // Runs `fn` later on the context's event loop.
    void queue(std::function<void()> fn);

private:
    QObject* m_context; // not owned
    QMetaObject::Connection m_contextGone;
    QHash<QString, int> m_streamCounters;
};
