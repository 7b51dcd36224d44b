#include "platform/shift_key_listener.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

#if defined(Q_OS_WIN)
// The left Shift key's scan code.
constexpr quint32 kLeftShiftScanCode = 0x2A;
#else
// X11 and Wayland: the evdev code 42 plus 8, and the key symbol Shift_L.
constexpr quint32 kLeftShiftScanCode = 42 + 8;
constexpr quint32 kLeftShiftKeySym = 0xFFE1;
#endif

bool isLeftShift(const QKeyEvent* key)
{
    if (key->key() != Qt::Key_Shift)
        return false;
    // 0 where the platform gives no codes (offscreen).
    const quint32 scanCode = key->nativeScanCode();
    if (scanCode == 0 || scanCode == kLeftShiftScanCode)
        return true;
#if !defined(Q_OS_WIN)
    if (key->nativeVirtualKey() == kLeftShiftKeySym)
        return true;
#endif
    return false;
}

} // namespace

ShiftKeyListener::ShiftKeyListener(QWidget* window, std::function<void(bool)> onShift, QObject* parent)
    : QObject(parent), m_onShift(std::move(onShift))
{
    window->winId(); // makes the native window
    m_window = window->windowHandle();
    m_window->installEventFilter(this);
}

ShiftKeyListener::~ShiftKeyListener()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

bool ShiftKeyListener::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !m_window)
        return false;
    if (watched != m_window || !isLeftShift(static_cast<QKeyEvent*>(event)))
        return false;
    if (static_cast<QKeyEvent*>(event)->isAutoRepeat())
        return false;
    m_onShift(type == QEvent::KeyPress);
    return false;
}
