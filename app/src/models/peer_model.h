// An observable list of peers bound to one global event, and what its last change was about.
#pragma once

#include "core/global_event_router.h"
#include "models/peer.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

// What a list's last notification was about.
enum class UpdateEvent { load, online };

using PeerList = std::vector<Peer>;

// One list of the main window, owned by its model for that model's life; UI thread only. On its
// load event the list is replaced; on "callback_query_onlines" the matching records' `online`
// flags change. Each change notifies the listeners. With `getInitPeers` the list is the getter's
// very object (a model's own list), so flags set here change the model's records.
class Peers {
public:
    // Registers a global-event handler under a tag without replacing (PlatformFFI's registry).
    using Registrar = std::function<bool(const QString& name, const QString& tag, GlobalEventHandler)>;
    // None (a null pointer) counts as an empty list.
    using InitPeers = std::function<std::shared_ptr<PeerList>()>;
    using Listener = std::function<void()>;

    static constexpr const char* kOnlineEvent = "callback_query_onlines";

    Peers(QString name, QString loadEvent, const Registrar& registrar, InitPeers getInitPeers = {});
    Peers(const Peers&) = delete;
    Peers& operator=(const Peers&) = delete;

    const QString& name() const { return m_name; }
    const QString& loadEvent() const { return m_loadEvent; }
    const PeerList& peers() const { return *m_peers; }
    const QStringList& ids() const { return m_ids; }
    UpdateEvent event() const { return m_event; }

    int addListener(Listener listener);
    void removeListener(int handle);

private:
    // Throw on an event they cannot take, before anything has changed.
    void updatePeers(const GlobalEvent& event);
    void updateOnlineState(const GlobalEvent& event);
    void rebuildIndex();
    void notify();

    QString m_name;
    QString m_loadEvent;
    InitPeers m_getInitPeers;
    std::shared_ptr<PeerList> m_peers = std::make_shared<PeerList>();
    // Over *m_peers, rebuilt on each load: the first position of each id, and for every position
    // the next one with the same id (-1 at the last).
    QHash<QString, int> m_firstById;
    std::vector<int> m_nextSameId;
    QStringList m_ids;
    UpdateEvent m_event = UpdateEvent::load;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    // The registry keeps the handlers for the window's life; they do nothing once this list is gone.
    std::shared_ptr<Peers*> m_self = std::make_shared<Peers*>(this);
};
