/*
 * Runs one listening from the opening of its port to its end. listen() opens the port, makes the
 * state active and starts the call; each message then goes through handle(), which unpacks it with
 * takeReplyResult() and passes it to onItem, or calls finish(). The port's handler and the
 * subscriptions share the state, and the active flag decides which of cancel() and finish() takes
 * effect first.
 */
#include "generated_bridge/tavrix_stream.h"

#include "generated_bridge/tavrix_ports.h"
#include "generated_bridge/tavrix_reply.h"

#include <stdexcept>

// The state of one listening; shared by its subscriptions and its port's handler. Used on the
// owning instance's thread only.
struct TavrixStreamState {
    std::weak_ptr<TavrixPorts> ports;
    int64_t port = 0;
    QString name;
    bool active = false;
    bool dispatching = false; // inside onItem: the callbacks must not be destroyed yet
    TavrixStreamSource::RawItem onItem;
    TavrixStreamSource::OnError onError;
    TavrixStreamSource::OnDone onDone;

    void closePort()
    {
        active = false;
        if (const auto owner = ports.lock())
            owner->close(port);
    }

    void releaseCallbacks()
    {
        // Destroying onItem while it runs would pull its captures from under it; handle() comes
        // back here after the callback has returned.
        if (dispatching)
            return;
        onItem = {};
        onError = {};
        onDone = {};
    }

    // Ends the stream: with `error`, or normally when it is null.
    void finish(std::exception_ptr error)
    {
        // The listener cancelled first, perhaps inside onItem just before it threw, so neither end
        // callback runs.
        if (!active) {
            releaseCallbacks();
            return;
        }
        closePort();
        // Both callbacks move to locals before the release, so the one called survives it, even if
        // it calls cancel() itself.
        auto errorCallback = std::move(onError);
        auto doneCallback = std::move(onDone);
        releaseCallbacks();
        if (error && errorCallback)
            errorCallback(error);
        else if (!error && doneCallback)
            doneCallback();
    }

    void cancel()
    {
        if (active)
            closePort();
        releaseCallbacks();
    }

    void handle(WireMessage&& message)
    {
        if (!active)
            return;
        bool ended = false;
        std::exception_ptr error;
        try {
            const WireValue item = takeReplyResult(std::move(message));
            dispatching = true;
            onItem(item);
        } catch (const TavrixEndOfStream&) {
            ended = true;
        } catch (...) {
            error = std::current_exception();
        }
        // Must be cleared before finish(), or releaseCallbacks() would return early and keep the
        // callbacks.
        dispatching = false;
        if (ended || error)
            finish(error);
        else if (!active)
            releaseCallbacks(); // cancelled from inside onItem
    }
};

void TavrixSubscription::cancel()
{
    if (m_state)
        m_state->cancel();
}

bool TavrixSubscription::isActive() const
{
    return m_state && m_state->active;
}

QString TavrixSubscription::portName() const
{
    return m_state ? m_state->name : QString();
}

TavrixStreamSource::TavrixStreamSource(std::weak_ptr<TavrixPorts> ports, QString wireName, Invoke invoke)
    : m_ports(std::move(ports)), m_wireName(std::move(wireName)), m_invoke(std::move(invoke))
{
}

TavrixSubscription TavrixStreamSource::listen(RawItem onItem, OnError onError, OnDone onDone)
{
    if (m_listened)
        throw std::logic_error("a stream can be listened to only once");
    // Set before the bindings are checked, so a listen that fails there still uses up the stream.
    m_listened = true;
    const auto ports = m_ports.lock();
    if (!ports)
        throw std::logic_error("the bindings of this stream are gone");

    auto state = std::make_shared<TavrixStreamState>();
    state->ports = ports;
    // Wire name "log" and counter 3 give "log_3".
    state->name = m_wireName + QLatin1Char('_') + QString::number(ports->takeStreamCounter(m_wireName));
    state->onItem = std::move(onItem);
    state->onError = std::move(onError);
    state->onDone = std::move(onDone);
    state->port = ports->openStream([state](WireMessage&& message) { state->handle(std::move(message)); });
    state->active = true;
    try {
        m_invoke(state->port);
    } catch (...) {
        // A missing symbol ends the stream, reported on the event loop like any other end.
        const auto error = std::current_exception();
        ports->close(state->port);
        // The state stays active until this runs, so finish() still reports the error unless the
        // caller cancels first.
        ports->queue([state, error] { state->finish(error); });
    }
    return TavrixSubscription(state);
}
