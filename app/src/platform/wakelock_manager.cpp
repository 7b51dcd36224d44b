/*
 * Keeps the asking keys in a set, so a key enabled twice needs one disable; the lock switches on
 * with the first key and off with the last.
 */
#include "platform/wakelock_manager.h"

#include "native/wake_lock.h"

void WakelockManager::enable(const QString& key)
{
    if (m_keepAwake && !m_keepAwake())
        return;
    m_enabledKeys.insert(key);
    if (!m_wakelockOn) {
        m_wakelockOn = true;
        m_wakeLock.setEnabled(true);
    }
}

void WakelockManager::disable(const QString& key)
{
    // Not tied to the option, so a lock taken before the option was turned off is still released.
    m_enabledKeys.erase(key);
    if (m_enabledKeys.empty() && m_wakelockOn) {
        m_wakeLock.setEnabled(false);
        m_wakelockOn = false;
    }
}
