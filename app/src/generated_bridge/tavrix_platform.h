// The argument encoder and the runner of the three call kinds for one window instance.
#pragma once

#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrix_ports.h"
#include "generated_bridge/tavrix_reply.h"
#include "generated_bridge/tavrix_stream.h"
#include "generated_bridge/tavrix_wire.h"
#include "generated_bridge/wire_records.h"
#include "generated_bridge/wire_value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

class QObject;

// The single reply of an async call, filled on the instance's thread.
struct TavrixReplySlot {
    std::optional<WireMessage> message;
    std::coroutine_handle<> waiter;
};

struct TavrixReplyAwaiter {
    std::shared_ptr<TavrixReplySlot> slot;
    bool await_ready() const noexcept { return slot->message.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
    WireMessage await_resume() { return std::move(*slot->message); }
};

template <class R> QCoro::Task<typename R::Value> awaitTavrixReply(std::shared_ptr<TavrixReplySlot> slot)
{
    // A named awaiter: a temporary inside the co_await expression is destroyed twice by GCC 12.
    TavrixReplyAwaiter awaiter{std::move(slot)};
    WireValue result = takeReplyResult(co_await awaiter);
    if constexpr (std::is_void_v<typename R::Value>) {
        R::decode(result);
        co_return;
    } else {
        co_return R::decode(result);
    }
}

// Owns the TavrixWire and the instance's ports. Lives on the context's thread; takes no locks.
class TavrixPlatform {
public:
    // Throws std::logic_error when this context already has a TavrixPlatform (the set-up export
    // is then not called again), TavrixLookupError when the set-up export is missing.
    TavrixPlatform(TavrixWire::Lookup lookup, QObject* context);
    ~TavrixPlatform();
    TavrixPlatform(const TavrixPlatform&) = delete;
    TavrixPlatform& operator=(const TavrixPlatform&) = delete;

    wire_uint_8_list* api2wire_String(const QString& value);
    wire_uint_8_list* api2wire_opt_String(const std::optional<QString>& value);
    wire_uint_8_list* api2wire_Uuid(const QUuid& value);
    wire_uint_8_list* api2wire_uint_8_list(const QByteArray& value);
    wire_StringList* api2wire_StringList(const QStringList& value);
    wire_int_32_list* api2wire_int_32_list(const QList<qint32>& value);

    template <class R, class... A>
    QCoro::Task<typename R::Value> callAsync(TavrixOp op, typename A::Param... args)
    {
        using Fn = void (*)(int64_t, typename A::Native...);
        // Bound before encoding, so a missing symbol throws here and nothing is allocated.
        const Fn fn = m_wire->op<Fn>(op);
        std::tuple<typename A::Native...> encoded{A::encode(*this, args)...}; // in wire order
        auto slot = std::make_shared<TavrixReplySlot>();
        const int64_t port = openReplySlot(slot);
        std::apply([&](auto... native) { fn(port, native...); }, encoded);
        return awaitTavrixReply<R>(std::move(slot));
    }

    template <class R, class... A> typename R::Value callSync(TavrixOp op, typename A::Param... args)
    {
        using Fn = WireSyncReturn* (*)(typename A::Native...);
        WireSyncReturn* record = nullptr;
        TavrixFreeWireSyncReturn release = nullptr;
        try {
            release = m_wire->extra<TavrixFreeWireSyncReturn>(TavrixExtraSymbol::FreeWireSyncReturn);
            const Fn fn = m_wire->op<Fn>(op);
            std::tuple<typename A::Native...> encoded{A::encode(*this, args)...};
            record = std::apply(fn, encoded);
        } catch (const std::exception& error) {
            throw syncAbort(op, error);
        }
        const WireValue result = finishSync(op, record, release);
        try {
            return R::decode(result);
        } catch (const std::exception& error) {
            throw syncAbort(op, error);
        }
    }

    template <class R, class... A>
    TavrixStream<typename R::Item> callStream(TavrixOp op, typename A::Param... args)
    {
        using Fn = void (*)(int64_t, typename A::Native...);
        const QString wireName = QString::fromLatin1(tavrixOp(op).wireName);
        // Bound before encoding: a missing symbol allocates nothing and ends the stream on listen.
        Fn fn = nullptr;
        try {
            fn = m_wire->op<Fn>(op);
        } catch (const TavrixLookupError&) {
            auto fail = [error = std::current_exception()](int64_t) { std::rethrow_exception(error); };
            return TavrixStream<typename R::Item>(
                std::make_unique<TavrixStreamSource>(m_ports, wireName, fail), &R::decodeItem);
        }
        // Encoded on the first listen: the core frees what it is handed, so a stream that is never
        // listened to must allocate nothing. The wire is held by this platform only: while it lives, so
        // does the platform.
        std::weak_ptr<TavrixWire> wire = m_wire;
        std::tuple<std::decay_t<typename A::Param>...> values{args...};
        auto invoke = [this, wire, fn, values](int64_t port) {
            if (!wire.lock())
                throw TavrixLookupError("the bindings are gone");
            auto encode = [this](const std::decay_t<typename A::Param>&... value) {
                return std::tuple<typename A::Native...>{A::encode(*this, value)...}; // in wire order
            };
            const std::tuple<typename A::Native...> encoded = std::apply(encode, values);
            std::apply([&](auto... native) { fn(port, native...); }, encoded);
        };
        return TavrixStream<typename R::Item>(std::make_unique<TavrixStreamSource>(m_ports, wireName, invoke),
                                              &R::decodeItem);
    }

    TavrixWire& wire() { return *m_wire; }
    TavrixPorts& ports() { return *m_ports; }

private:
    int64_t openReplySlot(std::shared_ptr<TavrixReplySlot> slot);
    // Reads the record, hands it back to the core once, and returns item 0 of a successful
    // result; throws CoreCallError ("EXECUTE_SYNC" or "EXECUTE_SYNC_ABORT").
    WireValue finishSync(TavrixOp op, WireSyncReturn* record, TavrixFreeWireSyncReturn release);
    // A CoreCallError passes unchanged; anything else becomes "EXECUTE_SYNC_ABORT".
    static CoreCallError syncAbort(TavrixOp op, const std::exception& error);

    std::shared_ptr<TavrixWire> m_wire;
    std::shared_ptr<TavrixPorts> m_ports;
};
