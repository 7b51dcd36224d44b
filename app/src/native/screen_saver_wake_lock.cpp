/*
 * Holds the desktop's screensaver off through two D-Bus calls: Inhibit returns a cookie, and
 * UnInhibit hands the same cookie back. The cookie, not m_enabled, says whether an inhibition is
 * held, so enabling twice does not ask for a second one. Each call blocks its caller for up to
 * kCallTimeoutMs.
 */
#include "native/screen_saver_wake_lock.h"

#include "native/session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
constexpr int kCallTimeoutMs = 1000;

QDBusMessage screenSaverCall(const char* method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface), QString::fromLatin1(method));
}

} // namespace

ScreenSaverWakeLock::~ScreenSaverWakeLock()
{
    setEnabled(false);
}

void ScreenSaverWakeLock::setEnabled(bool enabled)
{
    // Recorded before the bus is looked at, so enabled() gives the requested state even where no
    // inhibition could be had.
    m_enabled = enabled;
    if (!sessionBusAvailable())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // After a failed Inhibit the cookie is still empty, so the next setEnabled(true) tries again.
    if (enabled && !m_cookie) {
        if (!bus.isConnected())
            return;
        QDBusMessage call = screenSaverCall("Inhibit");
        call << QStringLiteral("Veskara") << QStringLiteral("Remote session in progress");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_cookie = reply.arguments().first().toUInt();
        else
            qInfo().noquote() << "wake lock: no screensaver-inhibit service;" << reply.errorMessage();
    } else if (!enabled && m_cookie) {
        if (bus.isConnected()) {
            QDBusMessage call = screenSaverCall("UnInhibit");
            call << *m_cookie;
            bus.call(call, QDBus::Block, kCallTimeoutMs);
        }
        // Dropped even if the bus is gone or the call failed, so that a later enabling asks for a
        // new cookie.
        m_cookie.reset();
    }
}
