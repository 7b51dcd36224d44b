// Which peers of a view to ask the core about, and when: the visible set once it has settled for a
// second, then periodically while the main window is active (on the public server three times per
// reset).
#pragma once

#include "utils/deferred_runner.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

// One per shown peer view; UI thread only. The loop ends with the poller.
class PeersOnlinePoller {
public:
    using Clock = std::chrono::milliseconds;
    static constexpr Clock kTick{300};
    static constexpr Clock kSettle{1000};
    static constexpr Clock kPublicInterval{20000};
    static constexpr Clock kPrivateInterval{6000};
    static constexpr Clock kBlurGrace{300};
    static constexpr int kMaxPublicQueries = 3;

    struct Hooks {
        DeferredRunner& runner;
        std::function<Clock()> now;
        std::function<void(QStringList ids)> query; // sends, not awaited
        std::function<QCoro::Task<bool>()> isUsingPublicServer;
    };

    explicit PeersOnlinePoller(Hooks hooks);
    ~PeersOnlinePoller();
    PeersOnlinePoller(const PeersOnlinePoller&) = delete;
    PeersOnlinePoller& operator=(const PeersOnlinePoller&) = delete;

    // After a load: every shown ID is asked about at once.
    void onLoaded(const QStringList& ids);
    // A card's visible fraction of its area.
    void onVisibilityChanged(const QString& id, double visibleFraction);
    void onWindowFocus();
    void onWindowBlur();
    void onWindowRestore();

    const QSet<QString>& curPeers() const { return m_curPeers; }
    int queryCount() const { return m_queryCount; }
    bool isActive() const { return m_isActive; }
    Clock queryInterval() const { return m_queryInterval; }

private:
    void queryOnlines(bool isLoadEvent);
    void turn();
    void send();

    Hooks m_hooks;
    QSet<QString> m_curPeers;
    QSet<QString> m_lastQueryPeers;
    Clock m_lastChangeTime;
    Clock m_lastQueryTime;
    Clock m_lastWindowRestoreTime;
    int m_queryCount = 0;
    bool m_isActive = true;
    bool m_isPublic = true;
    Clock m_queryInterval = kPublicInterval;
    DeferredRunner::Handle m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
