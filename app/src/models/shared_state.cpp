/*
 * Registers, finds and drops per-peer values in an ObjectRegistry, keyed by entry type and tag.
 * initSharedStates has to run for a peer before find is used on its states, and removeSharedStates
 * ends them. Both walk the same PageStates list, so a state added there is covered on both sides.
 * ConnectionTypeState is not in that list and needs its own init and remove.
 */
#include "models/shared_state.h"

namespace {

constexpr auto kZoomCursor = "zoom-cursor";

struct PeerBoolOptionEntry {
    Observable<bool> value;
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
        // Changed in place, so references handed out by find keep pointing at the registered
        // value.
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

// A second init leaves the current object and its values alone, unlike PeerBoolOption::init, which
// sets the value again.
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

namespace {

// The zoom-cursor option as one of a page's states.
struct ZoomCursorState {
    static void init(ObjectRegistry& registry, const QString& peerId)
    {
        // A repeated init for the same peer puts the option back to false.
        PeerBoolOption::init(registry, peerId, QString::fromLatin1(kZoomCursor), [] { return false; });
    }
    static void remove(ObjectRegistry& registry, const QString& peerId)
    {
        PeerBoolOption::remove(registry, peerId, QString::fromLatin1(kZoomCursor));
    }
};

// Calls the states in list order, for init and remove alike.
template <typename... States> struct StateSet {
    static void init(ObjectRegistry& registry, const QString& peerId)
    {
        (States::init(registry, peerId), ...);
    }
    static void remove(ObjectRegistry& registry, const QString& peerId)
    {
        (States::remove(registry, peerId), ...);
    }
};

using PageStates = StateSet<PrivacyModeState, BlockInputState, CurrentDisplayState, KeyboardEnabledState,
                            ShowRemoteCursorState, ShowRemoteCursorLockState, RemoteCursorMovedState,
                            FingerprintState, ZoomCursorState, UnreadChatCountState>;

} // namespace

// Running it again for a registered peer resets its states, for example the unread count to 0 and
// keyboard enabled to true, but privacy mode keeps its value.
void initSharedStates(ObjectRegistry& registry, const QString& peerId)
{
    PageStates::init(registry, peerId);
}

// Inits are not counted: after two inits for one peer, a single call here still removes its
// states.
void removeSharedStates(ObjectRegistry& registry, const QString& peerId)
{
    PageStates::remove(registry, peerId);
}
