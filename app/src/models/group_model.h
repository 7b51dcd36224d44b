// The device groups, users and peers the signed-in account may reach, pulled in pages from the
// ID/API server and cached through the core.
#pragma once

#include "common/keyed_listeners.h"
#include "common/observable.h"
#include "common/zarns/zarns.h"
#include "models/peer_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AccountCore;
class UserModel;

// The platform of a peer's "os": the part before " / ", lower-cased, named; else "Linux" when the
// text holds "linux", else none. None for a null value.
std::optional<QString> _platform(const nlohmann::ordered_json& os); // NOLINT: the name the callers use
// The peer of the list, offline.
Peer toPeer(const PeerPayload& payload);

// Owned by the window's global bundle; UI thread only. Without an account core it never pulls.
class GroupModel {
public:
    using Listener = std::function<void()>;
    static constexpr const char* kListenerKey = "AllPeersLoader";

    explicit GroupModel(const Peers::Registrar& registrar = {}, AccountCore* core = nullptr,
                        UserModel* user = nullptr);

    Observable<bool> groupLoading{false};
    Observable<QString> groupLoadError{QString()};
    Observable<std::vector<DeviceGroupPayload>> deviceGroups{std::vector<DeviceGroupPayload>()};
    Observable<std::vector<UserPayload>> users{std::vector<UserPayload>()};
    // Shared with peersModel, which marks the online ones in place; a new list on every change.
    Observable<std::shared_ptr<PeerList>> peers{std::make_shared<PeerList>()};
    Observable<bool> isSelectedDeviceGroup{false};
    Observable<QString> selectedAccessibleItemName{QString()};
    Observable<QString> searchAccessibleItemNameText{QString()};

    void setAccountCore(AccountCore* core, UserModel* user)
    {
        m_core = core;
        m_user = user;
    }
    bool initialized() const { return m_initialized; }
    bool cacheLoaded() const { return m_cacheLoaded; }
    int lastHttpStatus() const { return m_lastHttpStatus; }
    Peers& peersModel() { return *m_peersModel; }

    // Refreshes the three lists; nothing when the panel is disabled, nobody is signed in, a pull
    // runs, the user model has a network error, or (unforced) a pull has finished already.
    QCoro::Task<> pull(bool force = true);
    // Fills the lists from the core's cache once, before the first pull, for the token in force.
    QCoro::Task<> loadCache();
    // Empties the lists, the selection and the core's cache.
    QCoro::Task<> reset();

    // The all-peers loader's callback, under kListenerKey; replaces one stored under the key.
    // The owner's removal leaves a later owner's listener under the same key.
    void addPeerUpdateListener(const QString& key, Listener listener, const void* owner = nullptr)
    {
        m_listeners.add(key, std::move(listener), owner);
    }
    void removePeerUpdateListener(const QString& key, const void* owner = nullptr)
    {
        m_listeners.remove(key, owner);
    }

    // Replaces the accessible peers as a pull does: tells the listeners and fires "load_group_peers".
    void setPeers(PeerList list);

private:
    QCoro::Task<bool> getDeviceGroups(std::vector<DeviceGroupPayload>& out);
    QCoro::Task<bool> getUsers(std::vector<UserPayload>& out);
    QCoro::Task<bool> getPeers(PeerList& out);
    QCoro::Task<> pullLists();
    void saveCache();
    void callbackPeerUpdate();
    QString signedInName() const;

    AccountCore* m_core; // not owned
    UserModel* m_user;   // not owned
    bool m_initialized = false;
    bool m_cacheLoaded = false;
    int m_lastHttpStatus = 200;
    KeyedListeners m_listeners;
    std::unique_ptr<Peers> m_peersModel;
};
