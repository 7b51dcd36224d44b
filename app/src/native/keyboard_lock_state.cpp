#include "native/keyboard_lock_state.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// The platform plug-in is chosen once per process.
bool platformCarriesXkbState()
{
    static const bool carries = [] {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    }();
    return carries;
}

} // namespace

void KeyboardLockState::observe(const QKeyEvent& event)
{
    if (!platformCarriesXkbState())
        return;
    const quint32 state = event.nativeModifiers();
    m_observed.capsLock = (state & kLockMask) != 0;
    m_observed.numLock = (state & kNumLockMask) != 0;
    // Scroll Lock is an indicator without a modifier bit in the events' state.
    m_observed.scrollLock = false;
}
