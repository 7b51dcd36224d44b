// The connection page's suggestion source: every known peer merged into one list of copies,
// kept current when a source changes, with debounced online queries for what is suggested.
#pragma once

#include "core/global_event_router.h"
#include "utils/deferred_runner.h"
#include "widgets/autocomplete.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class AbModel;
class GroupModel;
class Peers;

// One per connection page, owned by it; UI thread only. After `clear` every entry point does nothing.
class AllPeersLoader {
public:
    using Clock = std::chrono::milliseconds;
    using SetState = std::function<void(std::function<void()> update)>;
    static constexpr const char* kTag = "AllPeersLoader";
    static constexpr Clock kQueryDelay{300};
    static constexpr Clock kRepeatAfter{5000};

    struct Sources {
        Peers& recent;
        Peers& lan;
        AbModel& ab;
        GroupModel& group;
        DeferredRunner& runner;
        std::function<Clock()> now;
        // By owner: a later loader takes the tag over, and an earlier one's clear leaves it.
        std::function<bool(const QString& name, const QString& tag, GlobalEventHandler, const void* owner)>
            registerHandler;
        std::function<void(const QString& name, const QString& tag, const void* owner)> unregisterHandler;
        std::function<QCoro::Task<>(QStringList ids)> queryOnlinesFn;
        std::function<void()> loadRecentPeers; // not awaited
        std::function<void()> loadLanPeers;
    };

    explicit AllPeersLoader(Sources sources);
    ~AllPeersLoader();
    AllPeersLoader(const AllPeersLoader&) = delete;
    AllPeersLoader& operator=(const AllPeersLoader&) = delete;

    void init(SetState setState);
    void getAllPeers();
    void queryOnlines(const SharedPeers& suggestions);
    void clear();
    // The suggestions for a typed text, in the merged order; an empty text gives none.
    SharedPeers options(const QString& text) const;

    const SharedPeers& peers() const { return m_peers; }
    bool isPeersLoading() const { return m_isPeersLoading; }
    bool isPeersLoaded() const { return m_isPeersLoaded; }
    bool isCleared() const { return m_isCleared; }

private:
    void mergeAllPeers();
    void updateOnlineState(const GlobalEvent& event);
    void scheduleSetState(std::function<void()> update);
    static QCoro::Task<> sendQuery(std::shared_ptr<AllPeersLoader*> self, QStringList ids);

    Sources m_sources;
    SharedPeers m_peers;
    std::vector<std::array<QString, 4>> m_lowered; // id, user name, host name, alias per peer
    bool m_isPeersLoading = false;
    bool m_isPeersLoaded = false;
    QSet<QString> m_lastQueriedIds;
    Clock m_lastQueryTime{0};
    DeferredRunner::Handle m_queryTimer = 0;
    SharedPeers m_lastAutocompletePeers;
    QSet<QString> m_lastOnlines;
    QSet<QString> m_lastOfflines;
    SetState m_setState;
    bool m_isCleared = false;
    int m_recentListener = 0;
    int m_lanListener = 0;
    std::shared_ptr<AllPeersLoader*> m_self = std::make_shared<AllPeersLoader*>(this);
};
