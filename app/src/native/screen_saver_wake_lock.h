// The wake lock through the desktop's screensaver-inhibit service; without one it only records its state.
#pragma once

#include "native/wake_lock.h"

#include <QtGlobal>

#include <optional>

// One per window instance; UI thread only. Ends its inhibition when destroyed.
class ScreenSaverWakeLock final : public WakeLock {
public:
    ScreenSaverWakeLock() = default;
    ~ScreenSaverWakeLock() override;
    ScreenSaverWakeLock(const ScreenSaverWakeLock&) = delete;
    ScreenSaverWakeLock& operator=(const ScreenSaverWakeLock&) = delete;

    void setEnabled(bool enabled) override;
    bool enabled() const override { return m_enabled; }
    // Whether the desktop's service holds our inhibition.
    bool inhibiting() const { return m_cookie.has_value(); }

private:
    bool m_enabled = false;
    std::optional<quint32> m_cookie;
};
