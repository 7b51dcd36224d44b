#include "models/shared_state.h"

namespace {

constexpr auto kZoomCursor = "zoom-cursor";

struct PeerBoolOptionEntry {
    Observable<bool> value;
};

struct RemoteCountEntry {
    Observable<int> value{1};
};

} // namespace

QString PeerBoolOption::tag(const QString& peerId, const QString& option)
{
    return QStringLiteral("peer_{") + option + QStringLiteral("}_") + peerId;
}

void PeerBoolOption::init(ObjectRegistry& registry, const QString& peerId, const QString& option,
                          const std::function<bool()>& getter)
{
    const bool start = getter();
    if (auto* entry = registry.tryFind<PeerBoolOptionEntry>(tag(peerId, option))) {
        entry->value.set(start);
        return;
    }
    auto entry = std::make_shared<PeerBoolOptionEntry>();
    entry->value.set(start);
    registry.put(std::move(entry), tag(peerId, option));
}

Observable<bool>& PeerBoolOption::find(const ObjectRegistry& registry, const QString& peerId,
                                       const QString& option)
{
    return registry.find<PeerBoolOptionEntry>(tag(peerId, option)).value;
}

void PeerBoolOption::remove(ObjectRegistry& registry, const QString& peerId, const QString& option)
{
    registry.remove<PeerBoolOptionEntry>(tag(peerId, option));
}

void ConnectionTypeState::init(ObjectRegistry& registry, const QString& peerId)
{
    if (!registry.isRegistered<ConnectionType>(tag(peerId)))
        registry.put(std::make_shared<ConnectionType>(), tag(peerId));
}

ConnectionType& ConnectionTypeState::find(const ObjectRegistry& registry, const QString& peerId)
{
    return registry.find<ConnectionType>(tag(peerId));
}

void ConnectionTypeState::remove(ObjectRegistry& registry, const QString& peerId)
{
    registry.remove<ConnectionType>(tag(peerId));
}

void RemoteCountState::init(ObjectRegistry& registry)
{
    if (auto* entry = registry.tryFind<RemoteCountEntry>(tag())) {
        entry->value.set(1);
        return;
    }
    registry.put(std::make_shared<RemoteCountEntry>(), tag());
}

Observable<int>& RemoteCountState::find(const ObjectRegistry& registry)
{
    return registry.find<RemoteCountEntry>(tag()).value;
}

void initSharedStates(ObjectRegistry& registry, const QString& peerId)
{
    PrivacyModeState::init(registry, peerId);
    BlockInputState::init(registry, peerId);
    CurrentDisplayState::init(registry, peerId);
    KeyboardEnabledState::init(registry, peerId);
    ShowRemoteCursorState::init(registry, peerId);
    ShowRemoteCursorLockState::init(registry, peerId);
    RemoteCursorMovedState::init(registry, peerId);
    FingerprintState::init(registry, peerId);
    PeerBoolOption::init(registry, peerId, QString::fromLatin1(kZoomCursor), [] { return false; });
    UnreadChatCountState::init(registry, peerId);
}

void removeSharedStates(ObjectRegistry& registry, const QString& peerId)
{
    PrivacyModeState::remove(registry, peerId);
    BlockInputState::remove(registry, peerId);
    CurrentDisplayState::remove(registry, peerId);
    ShowRemoteCursorState::remove(registry, peerId);
    ShowRemoteCursorLockState::remove(registry, peerId);
    KeyboardEnabledState::remove(registry, peerId);
    RemoteCursorMovedState::remove(registry, peerId);
    FingerprintState::remove(registry, peerId);
    PeerBoolOption::remove(registry, peerId, QString::fromLatin1(kZoomCursor));
    UnreadChatCountState::remove(registry, peerId);
}
