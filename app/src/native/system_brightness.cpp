/*
 * Merges two sources into one dark-or-light answer: the portal's colour-scheme setting, cached in
 * m_desktopDark, and the application palette while that cache is empty. The constructor reads the
 * setting once, subscribes to its changes and starts watching the application's events. Both the
 * slot and the event filter then compare isDark() with m_last and emit changed() only when the
 * answer differs.
 */
#include "native/system_brightness.h"

#include "native/session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
constexpr uint kPreferDark = 1;

QVariant unwrap(QVariant value)
{
    // The portal nests the value in one or two variants.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool paletteIsDark()
{
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

SystemBrightness::SystemBrightness(QObject* parent) : QObject(parent)
{
    m_desktopDark = readDesktopSetting();
    // Without a reachable bus an unconnected placeholder is used, so Qt is not asked for the
    // session bus and the subscription is skipped.
    if (QDBusConnection bus =
            sessionBusAvailable() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
        bus.isConnected()) {
        bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                    QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                    SLOT(onSettingChanged(QString, QString, QVariant)));
    }
    if (qApp)
        qApp->installEventFilter(this);
    // The baseline for later comparisons. Left at false on a dark desktop, it would make the next
    // event emit changed(true) although nothing had changed.
    m_last = isDark();
}

bool SystemBrightness::isDark() const
{
    return m_desktopDark.value_or(paletteIsDark());
}

std::optional<bool> SystemBrightness::readDesktopSetting()
{
    if (!sessionBusAvailable())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // This blocks the constructor, so the wait for a slow portal is cut off at 500 ms.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint scheme = unwrap(reply.arguments().first()).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // Every other number is a definite "not dark", not a missing answer: 0 yields false, and the
    // palette is then not consulted.
    return scheme == kPreferDark;
}

void SystemBrightness::onSettingChanged(const QString& group, const QString& key, const QVariant& value)
{
    if (group != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme))
        return;
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // A value that is not a number clears the cached answer, which hands the decision back to the
    // palette.
    m_desktopDark = ok ? std::optional<bool>(scheme == kPreferDark) : std::nullopt;
    const bool dark = isDark();
    if (dark != m_last) {
        m_last = dark;
        emit changed(dark);
    }
}

bool SystemBrightness::eventFilter(QObject* watched, QEvent* event)
{
    // While the desktop has given an answer the palette cannot alter isDark(), so its changes are
    // ignored.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_desktopDark) {
        const bool dark = isDark();
        if (dark != m_last) {
            m_last = dark;
            emit changed(dark);
        }
    }
    // The event is only observed; the base class returns false, so it still reaches its receiver.
    return QObject::eventFilter(watched, event);
}
