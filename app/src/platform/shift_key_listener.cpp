#include "platform/shift_key_listener.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {

// The left Shift key's scan code on Windows; 0 where the platform gives none.
constexpr quint32 kLeftShiftScanCode = 0x2A;

bool isLeftShift(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Shift &&
           (key->nativeScanCode() == kLeftShiftScanCode || key->nativeScanCode() == 0);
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
