/*
 * Builds the suggestion list and keeps its online flags current. The merge makes one shared peer
 * per ID from the four sources and the recent IDs; the first 20 distinct IDs of that list are what
 * gets asked about, and the answers are then written into the same shared peers. The text helpers
 * split ID lists and normalise what was typed.
 */
#include "widgets/autocomplete.h"

#include <QHash>

namespace {

constexpr int kMaxQueryIds = 20;

} // namespace

SharedPeers mergeAutocompletePeers(const std::vector<Peer>& abPeers, const std::vector<Peer>& groupPeers,
                                   const std::vector<Peer>& lanPeers, const std::vector<Peer>& recentPeers,
                                   const QStringList& recentIds)
{
    SharedPeers merged;
    QHash<QString, Peer*> byId;
    for (const std::vector<Peer>* source : {&abPeers, &groupPeers, &lanPeers, &recentPeers}) {
        for (const Peer& peer : *source) {
            if (peer.id.isEmpty())
                continue;
            // The map's raw pointers stay valid while the vector grows, because each peer lives on
            // the heap behind its shared pointer. A repeated ID can only raise the online flag,
            // never clear it.
            if (Peer* held = byId.value(peer.id)) {
                if (peer.online)
                    held->online = true;
                continue;
            }
            merged.push_back(std::make_shared<Peer>(Peer::copy(peer)));
            byId.insert(peer.id, merged.back().get());
        }
    }
    for (const QString& id : recentIds) {
        if (id.isEmpty() || byId.contains(id))
            continue;
        merged.push_back(std::make_shared<Peer>(Peer::fromJson(Peer::Json{{"id", id.toStdString()}})));
        byId.insert(id, merged.back().get());
    }
    return merged;
}

QStringList autocompleteOnlineQueryIds(const SharedPeers& peers)
{
    QStringList ids;
    QSet<QString> seen;
    for (const SharedPeer& peer : peers) {
        if (ids.size() >= kMaxQueryIds)
            break;
        if (peer->id.isEmpty() || seen.contains(peer->id))
            continue;
        seen.insert(peer->id);
        ids.append(peer->id);
    }
    return ids;
}

bool updateAutocompletePeerOnlineStates(const SharedPeers& peers, const QSet<QString>& onlines,
                                        const QSet<QString>& offlines)
{
    bool changed = false;
    for (const SharedPeer& peer : peers) {
        bool next = peer->online;
        // A peer named in neither set keeps its flag, so a partial answer does not turn the others
        // offline.
        if (onlines.contains(peer->id))
            next = true;
        else if (offlines.contains(peer->id))
            next = false;
        if (next != peer->online) {
            peer->online = next;
            changed = true;
        }
    }
    return changed;
}

QSet<QString> splitPeerIds(const QString& text)
{
    QSet<QString> ids;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.insert(piece);
    return ids;
}

QString autocompleteQuery(const QString& text)
{
    QString stripped = text;
    stripped.remove(QLatin1Char(' '));
    // "123 456 789" parses once its blanks are gone and becomes "123456789"; "My PC" does not, so
    // it keeps its blank and becomes "my pc". Digits too long for 64 bits also keep their blanks.
    bool isNumber = false;
    stripped.toLongLong(&isNumber, 10);
    return (isNumber ? stripped : text).toLower();
}
