// Callbacks under keys, each belonging to the owner that registered it.
#pragma once

#include <QString>

#include <functional>
#include <map>

// UI thread only. A registration replaces what its key held; an owner's removal takes away only
// its own, so an owner that goes after its successor registered leaves the successor in place.
class KeyedListeners {
public:
    using Listener = std::function<void()>;

    void add(const QString& key, Listener listener, const void* owner = nullptr)
    {
        m_entries[key] = Entry{std::move(listener), owner};
    }
    // Without an owner: whatever the key holds.
    void remove(const QString& key, const void* owner = nullptr)
    {
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && (!owner || it->second.owner == owner))
            m_entries.erase(it);
    }
    bool contains(const QString& key) const { return m_entries.count(key) != 0; }
    // Over a copy: a listener may add or remove listeners.
    void notify() const
    {
        const auto entries = m_entries;
        for (const auto& [key, entry] : entries)
            entry.listener();
    }

private:
    struct Entry {
        Listener listener;
        const void* owner = nullptr;
    };
    std::map<QString, Entry> m_entries;
};
