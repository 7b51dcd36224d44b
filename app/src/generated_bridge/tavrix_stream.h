// The lazy stream a stream operation returns, and the subscription that listening makes.
#pragma once

#include "generated_bridge/wire_value.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class TavrixPorts;
struct TavrixStreamState;

// One listening to a stream. Copies share the same listening. Dropping the subscription does not
// cancel it: the stream runs until the core ends it or cancel() is called.
class TavrixSubscription {
public:
    TavrixSubscription() = default;
    explicit TavrixSubscription(std::shared_ptr<TavrixStreamState> state) : m_state(std::move(state)) {}

    // Closes the port: later posts to it are not delivered and no callback runs any more.
    void cancel();
    // False once cancelled, ended by the core, or failed.
    bool isActive() const;
    // The reply port's name: the operation's wire name, "_" and the per-name counter.
    QString portName() const;

private:
    std::shared_ptr<TavrixStreamState> m_state;
};

// The untyped part of a stream: the encoded call, waiting for its first listen.
class TavrixStreamSource {
public:
    using Invoke = std::function<void(int64_t port)>;      // binds the symbol (may throw) and calls the core
    using RawItem = std::function<void(const WireValue&)>; // may throw; a throw ends the stream
    using OnError = std::function<void(std::exception_ptr)>;
    using OnDone = std::function<void()>;

    TavrixStreamSource(std::weak_ptr<TavrixPorts> ports, QString wireName, Invoke invoke);

    // Opens the port and calls the core; callbacks run on the owning instance's event loop.
    // Throws std::logic_error when called a second time.
    TavrixSubscription listen(RawItem onItem, OnError onError, OnDone onDone);

private:
    std::weak_ptr<TavrixPorts> m_ports;
    QString m_wireName;
    Invoke m_invoke;
    bool m_listened = false;
};

// Move-only handle returned by the stream operations; the core is called on the first listen only.
template <class T> class TavrixStream {
public:
    using Decode = T (*)(const WireValue&);

    TavrixStream(std::unique_ptr<TavrixStreamSource> source, Decode decode)
        : m_source(std::move(source)), m_decode(decode)
    {
    }
    TavrixStream(TavrixStream&&) noexcept = default;
    TavrixStream& operator=(TavrixStream&&) noexcept = default;
    TavrixStream(const TavrixStream&) = delete;
    TavrixStream& operator=(const TavrixStream&) = delete;

    // onError and onDone end the stream; at most one of them runs, and nothing after it. An item
    // that cannot be decoded ends the stream with its error.
    TavrixSubscription listen(std::function<void(T)> onItem,
                              std::function<void(std::exception_ptr)> onError = {},
                              std::function<void()> onDone = {})
    {
        return m_source->listen(
            [decode = m_decode, onItem = std::move(onItem)](const WireValue& value) {
                T item = decode(value);
                if (onItem)
                    onItem(std::move(item));
            },
            std::move(onError), std::move(onDone));
    }

private:
    std::unique_ptr<TavrixStreamSource> m_source;
    Decode m_decode;
};
