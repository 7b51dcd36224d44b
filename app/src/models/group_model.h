// The device groups of the window's global bundle, in memory.
#pragma once

#include "common/keyed_listeners.h"
#include "common/observable.h"
#include "models/peer_model.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct UserPayload {
    QString name;
    QString displayName;
    QString displayNameOrName() const { return displayName.trimmed().isEmpty() ? name : displayName; }
};

struct DeviceGroupPayload {
    QString name;
};

// Owned by the window's global bundle; UI thread only.
class GroupModel {
public:
    using Listener = std::function<void()>;

    explicit GroupModel(const Peers::Registrar& registrar = {},
                        std::function<void(const QString& name)> fire = {});

    Peers& peersModel() { return *m_peersModel; }
    const PeerList& peers() const { return *m_peers; }
    std::vector<UserPayload> users;
    std::vector<DeviceGroupPayload> deviceGroups;
    Observable<QString> searchText{QString()};
    Observable<QString> selectedName{QString()};
    Observable<bool> isSelectedDeviceGroup{false};

    // The owner's removal leaves a later owner's listener under the same key.
    void addPeerUpdateListener(const QString& key, Listener listener, const void* owner = nullptr)
    {
        m_listeners.add(key, std::move(listener), owner);
    }
    void removePeerUpdateListener(const QString& key, const void* owner = nullptr)
    {
        m_listeners.remove(key, owner);
    }
    // Replaces the accessible peers, as a pull does: tells the listeners and fires "load_group_peers".
    void setPeers(PeerList peers);

private:
    std::shared_ptr<PeerList> m_peers = std::make_shared<PeerList>();
    KeyedListeners m_listeners;
    std::function<void(const QString&)> m_fire;
    std::unique_ptr<Peers> m_peersModel;
};
