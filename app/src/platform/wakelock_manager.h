// Keeps the computer awake while at least one page asks for it.
#pragma once

#include <QString>

#include <functional>
#include <set>

class WakeLock;

// One per window instance; UI thread only. Pages enable with a key of their own and disable with it.
class WakelockManager {
public:
    // `keepAwake` reads "keep-awake-during-outgoing-sessions" as a boolean.
    WakelockManager(WakeLock& wakeLock, std::function<bool()> keepAwake)
        : m_wakeLock(wakeLock), m_keepAwake(std::move(keepAwake))
    {
    }

    static constexpr char kKeepAwakeOption[] = "keep-awake-during-outgoing-sessions";

    void enable(const QString& key);
    void disable(const QString& key);
    bool wakelockOn() const { return m_wakelockOn; }

private:
    WakeLock& m_wakeLock; // not owned
    std::function<bool()> m_keepAwake;
    std::set<QString> m_enabledKeys;
    bool m_wakelockOn = false;
};
