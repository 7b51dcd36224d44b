/*
 * Runs a timer that re-arms itself and compares the peers now shown with the set last asked about.
 * Its first turn waits for the answer about the public server, which also picks the interval.
 * Visibility events edit the shown set and restamp the change time, so a changed set is asked
 * about once it has been still for longer than kSettle; a load asks at once. Window events steer
 * the periodic queries through the active flag and the query count.
 */
#include "models/peers_online_poller.h"

#include "utils/detached_task.h"

#include <QDebug>

#include <algorithm>

namespace {

// The task can outlive the poller, so it shares `alive` and tests it before calling `done`, which
// captures the poller. If the ask throws, the server counts as public.
QCoro::Task<> askServer(std::function<QCoro::Task<bool>()> ask, std::shared_ptr<bool> alive,
                        std::function<void(bool)> done)
{
    bool isPublic = true;
    try {
        isPublic = co_await ask();
    } catch (const std::exception& error) {
        qWarning().noquote() << "mainIsUsingPublicServer failed:" << error.what();
    }
    if (*alive)
        done(isPublic);
}

} // namespace

PeersOnlinePoller::PeersOnlinePoller(Hooks hooks)
    : m_hooks(std::move(hooks)), m_lastChangeTime(m_hooks.now()), m_lastQueryTime(m_lastChangeTime),
      m_lastWindowRestoreTime(m_lastChangeTime)
{
    auto start = [this](bool isPublic) {
        m_isPublic = isPublic;
        if (!isPublic)
            m_queryInterval = kPrivateInterval;
        turn();
    };
    if (m_hooks.isUsingPublicServer)
        runDetached(askServer(m_hooks.isUsingPublicServer, m_alive, start),
                    QStringLiteral("online poll failed:"));
    else
        start(true);
}

PeersOnlinePoller::~PeersOnlinePoller()
{
    *m_alive = false;
    m_hooks.runner.cancel(m_timer);
}

void PeersOnlinePoller::onLoaded(const QStringList& ids)
{
    m_curPeers = QSet<QString>(ids.begin(), ids.end());
    queryOnlines(true);
}

void PeersOnlinePoller::onVisibilityChanged(const QString& id, double visibleFraction)
{
    if (visibleFraction > 0.00001)
        m_curPeers.insert(id);
    else
        m_curPeers.remove(id);
    m_lastChangeTime = m_hooks.now();
}

void PeersOnlinePoller::send()
{
    QStringList ids(m_curPeers.begin(), m_curPeers.end());
    std::sort(ids.begin(), ids.end());
    m_hooks.query(ids);
}

void PeersOnlinePoller::queryOnlines(bool isLoadEvent)
{
    if (!m_curPeers.isEmpty()) {
        send();
        m_queryCount = 0;
    }
    m_lastQueryPeers = m_curPeers;
    // After a settled change the query time is set back a full interval, so the next tick already
    // passes the interval test and, if the window is active, asks about the same set again.
    if (isLoadEvent)
        m_lastChangeTime = m_hooks.now();
    else
        m_lastQueryTime = m_hooks.now() - m_queryInterval;
}

void PeersOnlinePoller::turn()
{
    const Clock now = m_hooks.now();
    if (m_curPeers != m_lastQueryPeers) {
        if (now - m_lastChangeTime > kSettle)
            queryOnlines(false);
    } else if (m_isActive && (m_queryCount < kMaxPublicQueries || !m_isPublic) &&
               now - m_lastQueryTime >= m_queryInterval && !m_curPeers.isEmpty()) {
        send();
        m_lastQueryTime = now;
        ++m_queryCount;
    }
    m_timer = m_hooks.runner.schedule(kTick, [this] { turn(); });
}

void PeersOnlinePoller::onWindowFocus()
{
    m_queryCount = 0;
    m_isActive = true;
}

void PeersOnlinePoller::onWindowBlur()
{
    // A blur less than 300 ms after a restore, or after construction, leaves the polling active.
    if (m_hooks.now() - m_lastWindowRestoreTime < kBlurGrace)
        return;
    m_queryCount = kMaxPublicQueries;
    m_isActive = false;
}

void PeersOnlinePoller::onWindowRestore()
{
    m_queryCount = 0;
    m_isActive = true;
    m_lastWindowRestoreTime = m_hooks.now();
}
