// Per-peer values in the window's object registry, found by a fixed prefix plus the peer id.
#pragma once

#include "common/object_registry.h"
#include "common/observable.h"
#include "models/connection_type.h"

#include <QString>

#include <functional>
#include <memory>

// One registered value: a type of its own per state, so the registry keys cannot collide.
template <typename Traits> struct SharedStateEntry {
    typename Traits::Value value = Traits::start();
};

// The operations of one per-peer state. Traits give `Value`, `prefix`, `start()` and whether an
// existing entry keeps its value on `init` (`keepOnInit`).
template <typename Traits> class SharedState {
public:
    using Value = typename Traits::Value;

    static QString tag(const QString& peerId) { return QString::fromLatin1(Traits::prefix) + peerId; }

    static void init(ObjectRegistry& registry, const QString& peerId)
    {
        auto* entry = registry.tryFind<SharedStateEntry<Traits>>(tag(peerId));
        if (!entry) {
            registry.put(std::make_shared<SharedStateEntry<Traits>>(), tag(peerId));
            return;
        }
        if constexpr (!Traits::keepOnInit)
            entry->value.set(Traits::start().value());
    }

    // Throws ObjectNotFound when the peer has no entry.
    static Value& find(const ObjectRegistry& registry, const QString& peerId)
    {
        return registry.find<SharedStateEntry<Traits>>(tag(peerId)).value;
    }

    static void remove(ObjectRegistry& registry, const QString& peerId)
    {
        registry.remove<SharedStateEntry<Traits>>(tag(peerId));
    }
};

// Sets a per-peer state of the session's window, which may not be registered: the write is
// skipped then.
template <typename State, typename Session, typename Value>
void trySetState(const Session& session, const QString& peerId, const Value& value)
{
    if (ObjectRegistry* registry = session.environment().registry) {
        try {
            State::find(*registry, peerId).set(value);
        } catch (const ObjectNotFound&) {
        }
    }
}

namespace shared_state_traits {

template <typename T, const char* Prefix, bool Keep = false> struct ObservableTraits {
    using Value = Observable<T>;
    static constexpr const char* prefix = Prefix;
    static constexpr bool keepOnInit = Keep;
};

inline constexpr char kPrivacyMode[] = "privacy_mode_";
inline constexpr char kBlockInput[] = "block_input_";
inline constexpr char kCurrentDisplay[] = "current_display_";
inline constexpr char kKeyboardEnabled[] = "keyboard_enabled_";
inline constexpr char kShowRemoteCursor[] = "show_remote_cursor_";
inline constexpr char kShowRemoteCursorLock[] = "show_remote_cursor_lock_";
inline constexpr char kRemoteCursorMoved[] = "remote_cursor_moved_";
inline constexpr char kFingerprint[] = "fingerprint_";
inline constexpr char kUnreadChatCount[] = "unread_chat_count_";
inline constexpr char kRemoteCount[] = "remote_count_";

struct PrivacyMode : ObservableTraits<QString, kPrivacyMode, true> {
    static Value start() { return Value(QString()); }
};
struct BlockInput : ObservableTraits<bool, kBlockInput> {
    static Value start() { return Value(false); }
};
struct CurrentDisplay : ObservableTraits<int, kCurrentDisplay> {
    static Value start() { return Value(0); }
};
struct KeyboardEnabled : ObservableTraits<bool, kKeyboardEnabled> {
    static Value start() { return Value(true); }
};
struct ShowRemoteCursor : ObservableTraits<bool, kShowRemoteCursor> {
    static Value start() { return Value(false); }
};
struct ShowRemoteCursorLock : ObservableTraits<bool, kShowRemoteCursorLock> {
    static Value start() { return Value(false); }
};
struct RemoteCursorMoved : ObservableTraits<bool, kRemoteCursorMoved> {
    static Value start() { return Value(false); }
};
struct Fingerprint : ObservableTraits<QString, kFingerprint> {
    static Value start() { return Value(QString()); }
};
struct UnreadChatCount : ObservableTraits<int, kUnreadChatCount> {
    static Value start() { return Value(0); }
};
struct RemoteCount : ObservableTraits<int, kRemoteCount> {
    static Value start() { return Value(1); }
};

} // namespace shared_state_traits

using PrivacyModeState = SharedState<shared_state_traits::PrivacyMode>;
using BlockInputState = SharedState<shared_state_traits::BlockInput>;
using CurrentDisplayState = SharedState<shared_state_traits::CurrentDisplay>;
using KeyboardEnabledState = SharedState<shared_state_traits::KeyboardEnabled>;
using ShowRemoteCursorState = SharedState<shared_state_traits::ShowRemoteCursor>;
using ShowRemoteCursorLockState = SharedState<shared_state_traits::ShowRemoteCursorLock>;
using RemoteCursorMovedState = SharedState<shared_state_traits::RemoteCursorMoved>;
using FingerprintState = SharedState<shared_state_traits::Fingerprint>;
using UnreadChatCountState = SharedState<shared_state_traits::UnreadChatCount>;

// One per-peer UI option; the tag holds the option key in braces: "peer_{zoom-cursor}_<peer id>".
class PeerBoolOption {
public:
    static QString tag(const QString& peerId, const QString& option);
    // Calls the getter whether or not the entry exists.
    static void init(ObjectRegistry& registry, const QString& peerId, const QString& option,
                     const std::function<bool()>& getter);
    static Observable<bool>& find(const ObjectRegistry& registry, const QString& peerId,
                                  const QString& option);
    static void remove(ObjectRegistry& registry, const QString& peerId, const QString& option);
};

// The peer's connection type; an existing entry keeps its object on init.
class ConnectionTypeState {
public:
    static QString tag(const QString& peerId) { return QStringLiteral("connection_type_") + peerId; }
    static void init(ObjectRegistry& registry, const QString& peerId);
    static ConnectionType& find(const ObjectRegistry& registry, const QString& peerId);
    static void remove(ObjectRegistry& registry, const QString& peerId);
};

// The window's number of remote tabs, one per window: the tag is the prefix alone; no removal.
class RemoteCountState {
public:
    static QString tag() { return State::tag(QString()); }
    static void init(ObjectRegistry& registry) { State::init(registry, QString()); }
    static Observable<int>& find(const ObjectRegistry& registry) { return State::find(registry, QString()); }

private:
    using State = SharedState<shared_state_traits::RemoteCount>;
};

// The per-peer set of one remote or camera page.
void initSharedStates(ObjectRegistry& registry, const QString& peerId);
void removeSharedStates(ObjectRegistry& registry, const QString& peerId);
