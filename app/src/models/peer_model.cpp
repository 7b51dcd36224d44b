/*
 * Keeps one peer list current from two global events. The load event replaces the list and carries
 * the online flags over by id; the online event changes flags in place. Both set m_event before
 * they call notify, so a listener can ask event() what happened. m_firstById and m_nextSameId link
 * the positions of records with the same id, and they must fit *m_peers whenever they are used for
 * a lookup.
 */
#include "models/peer_model.h"

#include "models/peers_text_decoder.h"

#include <QDebug>

#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

QString jsonText(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace

Peers::Peers(QString name, QString loadEvent, const Registrar& registrar, InitPeers getInitPeers)
    : m_name(std::move(name)), m_loadEvent(std::move(loadEvent)), m_getInitPeers(std::move(getInitPeers))
{
    if (m_getInitPeers) {
        // A null result leaves the empty list from the member initializer, so m_peers is never
        // null.
        if (auto initial = m_getInitPeers())
            m_peers = std::move(initial);
    }
    rebuildIndex();
    // The shared object is only a slot holding the address of this list, so a handler that locks
    // it does not keep the list itself alive. A captured `this` would dangle once the list is
    // gone.
    const std::weak_ptr<Peers*> self = m_self;
    registrar(QString::fromLatin1(kOnlineEvent), m_name, [self](const GlobalEvent& event) -> QCoro::Task<> {
        if (const auto peers = self.lock())
            (*peers)->updateOnlineState(event);
        co_return;
    });
    // What updatePeers throws is kept in the returned task and reaches whoever awaits it.
    registrar(m_loadEvent, m_name, [self](const GlobalEvent& event) -> QCoro::Task<> {
        if (const auto peers = self.lock())
            (*peers)->updatePeers(event);
        co_return;
    });
}

int Peers::addListener(Listener listener)
{
    const int handle = m_nextListener++;
    m_listeners.emplace(handle, std::move(listener));
    return handle;
}

void Peers::removeListener(int handle)
{
    m_listeners.erase(handle);
}

void Peers::updatePeers(const GlobalEvent& event)
{
    std::shared_ptr<PeerList> next;
    if (m_getInitPeers) {
        next = m_getInitPeers();
        if (!next)
            next = std::make_shared<PeerList>();
    } else {
        PeerList decoded;
        const auto peersText = event.find("peers");
        // Thrown while the old list is still in place. A text that is there but fails to decode is
        // only logged; `decoded` stays empty and the load goes on with no peers.
        if (peersText == event.end() || !peersText->is_string())
            throw std::invalid_argument("\"peers\" is not a text");
        const std::string& text = peersText->get_ref<const std::string&>();
        try {
            decoded = decodePeersText(text);
        } catch (const std::exception& error) {
            qDebug().noquote() << "peers(): " << error.what();
        }
        next = std::make_shared<PeerList>(std::move(decoded));
    }
    QStringList ids;
    // Optional: a missing or null "ids" gives an empty list, any other non-text throws. This has
    // to stay ahead of the flag changes below.
    if (const auto it = event.find("ids"); it != event.end() && !it->is_null())
        ids = jsonText(event, "ids").split(QLatin1Char(','));

    // The last record of an id tells its state. A model's own list may have changed since the
    // index was made; the core-fed lists change only here.
    if (m_getInitPeers) {
        // The getter may return the very object m_peers points to, so all flags are copied out
        // before any is written. For a repeated id the later insert overwrites the earlier one.
        QHash<QString, bool> known;
        known.reserve(int(m_peers->size()));
        for (const Peer& peer : *m_peers)
            known.insert(peer.id, peer.online);
        for (Peer& peer : *next)
            peer.online = known.value(peer.id, false);
    } else {
        for (Peer& peer : *next) {
            // Follows the links to the last record of the id. With old ids A, B, A the walk for A
            // goes from 0 to 2 and takes the flag at 2; an unknown id stays at -1 and counts as
            // offline.
            int at = m_firstById.value(peer.id, -1);
            while (at >= 0 && m_nextSameId[std::size_t(at)] >= 0)
                at = m_nextSameId[std::size_t(at)];
            peer.online = at >= 0 && (*m_peers)[std::size_t(at)].online;
        }
    }

    m_peers = std::move(next);
    m_ids = std::move(ids);
    rebuildIndex();
    m_event = UpdateEvent::load;
    notify();
}

void Peers::updateOnlineState(const GlobalEvent& event)
{
    QString onlines;
    QString offlines;
    try {
        onlines = jsonText(event, "onlines");
        offlines = jsonText(event, "offlines");
    } catch (const std::exception& error) {
        // Checked before any flag changes, so a malformed answer changes nothing.
        qDebug().noquote() << "callback_query_onlines of" << m_name << "ignored:" << error.what();
        return;
    }
    // A model's own list may have changed since its last load event.
    if (m_getInitPeers)
        rebuildIndex();
    int changes = 0;
    const auto apply = [this, &changes](const QString& text, bool online) {
        for (const QStringView id : QStringView(text).split(QLatin1Char(','))) {
            // Visits every record of the id, so duplicates get the same flag. An id that is not in
            // the list is passed over.
            for (int at = m_firstById.value(id.toString(), -1); at >= 0; at = m_nextSameId[std::size_t(at)]) {
                Peer& peer = (*m_peers)[std::size_t(at)];
                if (peer.online != online) {
                    peer.online = online;
                    ++changes;
                }
            }
        }
    };
    apply(onlines, true);
    // Applied second, so an id named in both texts ends offline.
    apply(offlines, false);
    // An answer that leaves all flags as they were does not notify anyone.
    if (changes > 0) {
        m_event = UpdateEvent::online;
        notify();
    }
}

void Peers::rebuildIndex()
{
    m_firstById.clear();
    m_firstById.reserve(int(m_peers->size()));
    m_nextSameId.assign(m_peers->size(), -1);
    // Runs backwards so that each id ends with its first position and the links run upwards. For
    // ids A, B, A: position 2 enters A, 1 enters B, then 0 links to 2 and becomes the first A.
    for (int i = int(m_peers->size()) - 1; i >= 0; --i) {
        const auto it = m_firstById.find((*m_peers)[std::size_t(i)].id);
        if (it == m_firstById.end()) {
            m_firstById.insert((*m_peers)[std::size_t(i)].id, i);
        } else {
            m_nextSameId[std::size_t(i)] = *it;
            *it = i;
        }
    }
}

void Peers::notify()
{
    // A listener may remove itself or others while this runs.
    const auto listeners = m_listeners;
    // Iterates over the copy but asks the live map, so a listener removed during the run is not
    // called. One added during the run waits for the next notification.
    for (const auto& [handle, listener] : listeners) {
        if (m_listeners.count(handle))
            listener();
    }
}
