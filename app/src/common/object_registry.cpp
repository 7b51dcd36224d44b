/*
 * Stores entries under a rising order number and clears them newest first, so later objects can
 * still use earlier ones while they end.
 */
#include "common/object_registry.h"

void ObjectRegistry::store(Key key, Entry entry)
{
    entry.order = m_nextOrder++;
    // The replaced object ends after the new one is in place.
    Entry replaced;
    if (const auto it = m_entries.find(key); it != m_entries.end())
        replaced = std::move(it->second);
    m_entries.insert_or_assign(std::move(key), std::move(entry));
}

void ObjectRegistry::clear()
{
    // The search restarts each round because an ending object may change the map.
    while (!m_entries.empty()) {
        auto latest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.order > latest->second.order)
                latest = it;
        }
        Entry entry = std::move(latest->second);
        m_entries.erase(latest);
    }
}
