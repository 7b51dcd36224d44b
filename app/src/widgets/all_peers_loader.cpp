/*
 * Merges the peers of four sources into one list and picks suggestions from it for a typed text.
 * `init` subscribes to the sources and to the online event; after that a source change rebuilds
 * `m_peers` and `m_lowered` together. `queryOnlines` sends a delayed query for the suggested ids,
 * while online states arrive separately as an event in `updateOnlineState`, which marks the peers
 * and asks for a redraw. Callbacks that may come late reach the loader through `m_self`, whose
 * weak references expire with it.
 */
#include "widgets/all_peers_loader.h"

#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_model.h"
#include "utils/detached_task.h"

#include <QDebug>

AllPeersLoader::AllPeersLoader(Sources sources) : m_sources(std::move(sources)) {}

AllPeersLoader::~AllPeersLoader()
{
    clear();
}

void AllPeersLoader::init(SetState setState)
{
    m_setState = std::move(setState);
    m_isCleared = false;
    m_recentListener = m_sources.recent.addListener([this] { mergeAllPeers(); });
    m_lanListener = m_sources.lan.addListener([this] { mergeAllPeers(); });
    // Registrations are this loader's own: a rebuilt page's loader starts before the old one clears.
    m_sources.ab.addPeerUpdateListener(
        QString::fromLatin1(kTag), [this] { mergeAllPeers(); }, this);
    m_sources.group.addPeerUpdateListener(
        QString::fromLatin1(kTag), [this] { mergeAllPeers(); }, this);
    // The handler holds a weak reference instead of `this`, so an event delivered after the loader
    // is destroyed does nothing.
    const std::weak_ptr<AllPeersLoader*> weak = m_self;
    if (m_sources.registerHandler)
        m_sources.registerHandler(
            QString::fromLatin1(Peers::kOnlineEvent), QString::fromLatin1(kTag),
            [weak](const GlobalEvent& event) -> QCoro::Task<> {
                if (const auto self = weak.lock())
                    (*self)->updateOnlineState(event);
                co_return;
            },
            this);
}

void AllPeersLoader::getAllPeers()
{
    if (m_isCleared || m_isPeersLoaded || m_isPeersLoading)
        return;
    m_isPeersLoading = true;
    if (m_sources.recent.peers().empty() && m_sources.loadRecentPeers)
        m_sources.loadRecentPeers();
    if (m_sources.lan.peers().empty() && m_sources.loadLanPeers)
        m_sources.loadLanPeers();
    // The loads are not awaited, so this merges what the sources hold now; a later change comes in
    // through the listeners.
    mergeAllPeers();
}

void AllPeersLoader::mergeAllPeers()
{
    if (m_isCleared)
        return;
    m_peers = mergeAutocompletePeers(m_sources.ab.allPeers(), *m_sources.group.peers.value(),
                                     m_sources.lan.peers(), m_sources.recent.peers(), m_sources.recent.ids());
    // `options` reads both lists with one index, so `m_lowered[i]` must belong to `m_peers[i]`.
    m_lowered.clear();
    m_lowered.reserve(m_peers.size());
    for (const SharedPeer& peer : m_peers)
        m_lowered.push_back(
            {peer->id.toLower(), peer->username.toLower(), peer->hostname.toLower(), peer->alias.toLower()});
    // The rebuilt list has new peer objects, so the latest reported states are applied to them
    // again.
    updateAutocompletePeerOnlineStates(m_peers, m_lastOnlines, m_lastOfflines);
    scheduleSetState([this] {
        m_isPeersLoading = false;
        m_isPeersLoaded = true;
    });
}

SharedPeers AllPeersLoader::options(const QString& text) const
{
    SharedPeers result;
    if (text.isEmpty())
        return result;
    // Before the first merge one blank peer is returned, which sets "not loaded yet" apart from
    // "no match".
    if (m_peers.empty() && !m_isPeersLoaded) {
        result.push_back(std::make_shared<Peer>());
        return result;
    }
    const QString query = autocompleteQuery(text);
    for (std::size_t i = 0; i < m_peers.size(); ++i) {
        for (const QString& field : m_lowered[i]) {
            if (field.contains(query)) {
                result.push_back(m_peers[i]);
                break;
            }
        }
    }
    return result;
}

void AllPeersLoader::queryOnlines(const SharedPeers& suggestions)
{
    if (m_isCleared)
        return;
    // Kept even if no query follows, because a merge may replace `m_peers` while these older
    // objects are still on show.
    m_lastAutocompletePeers = suggestions;
    const QStringList list = autocompleteOnlineQueryIds(suggestions);
    const QSet<QString> ids(list.begin(), list.end());
    // Each call restarts the wait: calls at 0, 100 and 200 ms lead to one query, at 500 ms.
    m_sources.runner.cancel(m_queryTimer);
    m_queryTimer = 0;
    if (ids.isEmpty())
        return;
    // The same ids, in whatever order, wait 5 s from the last finished query: one recorded at
    // 10000 ms blocks a call at 14999 ms but not at 15000 ms.
    if (ids == m_lastQueriedIds && m_sources.now() - m_lastQueryTime < kRepeatAfter)
        return;
    const std::shared_ptr<AllPeersLoader*> self = m_self;
    m_queryTimer = m_sources.runner.schedule(kQueryDelay, [self, list] {
        runDetached(sendQuery(self, list), QStringLiteral("autocomplete online query:"));
    });
}

QCoro::Task<> AllPeersLoader::sendQuery(std::shared_ptr<AllPeersLoader*> self, QStringList ids)
{
    const std::weak_ptr<AllPeersLoader*> weak = self;
    auto send = (*self)->m_sources.queryOnlinesFn;
    // Dropped before the wait; otherwise this reference would let `weak.lock()` succeed after the
    // loader is destroyed.
    self.reset();
    try {
        if (send)
            co_await send(ids);
    } catch (const std::exception& error) {
        // A failure returns before the ids and time are recorded, so the same ids can be asked
        // again without the 5 s pause.
        qDebug().noquote() << "query autocomplete online state failed: " + QString::fromUtf8(error.what());
        co_return;
    }
    const auto alive = weak.lock();
    if (!alive || (*alive)->m_isCleared)
        co_return;
    (*alive)->m_lastQueriedIds = QSet<QString>(ids.begin(), ids.end());
    (*alive)->m_lastQueryTime = (*alive)->m_sources.now();
}

void AllPeersLoader::updateOnlineState(const GlobalEvent& event)
{
    if (m_isCleared)
        return;
    const auto ids = [&event](const char* key) {
        const auto it = event.find(key);
        return it != event.end() && it->is_string()
                   ? splitPeerIds(QString::fromStdString(it->get<std::string>()))
                   : QSet<QString>();
    };
    m_lastOnlines = ids("onlines");
    m_lastOfflines = ids("offlines");
    // Two statements, because `||` on the calls themselves would skip the second list once the
    // first had changed.
    const bool a = updateAutocompletePeerOnlineStates(m_peers, m_lastOnlines, m_lastOfflines);
    const bool b = updateAutocompletePeerOnlineStates(m_lastAutocompletePeers, m_lastOnlines, m_lastOfflines);
    if (a || b)
        scheduleSetState([] {});
}

void AllPeersLoader::scheduleSetState(std::function<void()> update)
{
    if (m_isCleared)
        return;
    if (m_setState)
        m_setState(std::move(update));
    else
        update();
}

void AllPeersLoader::clear()
{
    if (m_isCleared)
        return;
    if (m_recentListener)
        m_sources.recent.removeListener(m_recentListener);
    if (m_lanListener)
        m_sources.lan.removeListener(m_lanListener);
    m_recentListener = m_lanListener = 0;
    m_sources.ab.removePeerUpdateListener(QString::fromLatin1(kTag), this);
    m_sources.group.removePeerUpdateListener(QString::fromLatin1(kTag), this);
    if (m_sources.unregisterHandler)
        m_sources.unregisterHandler(QString::fromLatin1(Peers::kOnlineEvent), QString::fromLatin1(kTag),
                                    this);
    m_sources.runner.cancel(m_queryTimer);
    m_queryTimer = 0;
    m_lastAutocompletePeers.clear();
    m_setState = nullptr;
    m_isCleared = true;
}
