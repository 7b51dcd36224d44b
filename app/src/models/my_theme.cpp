/*
 * Holds one window's theme mode, turns it into light or dark theme data, and passes changes on. A
 * change sets m_mode first, then emits changed(), and only afterwards awaits the core, so
 * observers repaint without waiting for it. The stored option, not m_mode, decides whether the
 * system's brightness is followed.
 */
#include "models/my_theme.h"

#include "common/frame_core_calls.h"
#include "common/option_rules.h"

#include <QWidget>

MyTheme::MyTheme(FrameCoreCalls& core, bool isMainWindow, std::function<bool()> systemIsDark, QObject* parent)
    : QObject(parent), m_core(core), m_isMainWindow(isMainWindow), m_systemIsDark(std::move(systemIsDark))
{
    m_mode = currentThemeMode();
}

const ThemeData& MyTheme::lightTheme()
{
    static const ThemeData theme = ThemeData::light();
    return theme;
}

const ThemeData& MyTheme::darkTheme()
{
    static const ThemeData theme = ThemeData::dark();
    return theme;
}

ThemeMode MyTheme::themeModeFromShort(const QString& text)
{
    if (text == QLatin1String("light"))
        return ThemeMode::light;
    if (text == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

ThemeMode MyTheme::getThemeModePreference() const
{
    return themeModeFromShort(m_core.getLocalOption(QString::fromLatin1(kThemeOptionKey)));
}

ThemeMode MyTheme::currentThemeMode() const
{
    const ThemeMode preference = getThemeModePreference();
    if (preference != ThemeMode::system)
        return preference;
    // With no callback the system counts as light.
    return m_systemIsDark && m_systemIsDark() ? ThemeMode::dark : ThemeMode::light;
}

bool MyTheme::isDark() const
{
    // Only changeDarkMode can leave m_mode at system; the constructor and
    // onSystemBrightnessChanged store a resolved light or dark.
    if (m_mode == ThemeMode::system)
        return m_systemIsDark && m_systemIsDark();
    return m_mode == ThemeMode::dark;
}

std::optional<QColor> MyTheme::disabledTextColor(bool enabled) const
{
    if (enabled)
        return std::nullopt;
    const std::optional<QColor> title = theme().titleLarge.color;
    if (!title)
        return std::nullopt;
    QColor color = *title;
    // Scales the title's own alpha instead of replacing it: 0.5 becomes 0.3.
    color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

QCoro::Task<> MyTheme::changeDarkMode(ThemeMode mode)
{
    m_mode = mode;
    emit changed();
    if (!m_isMainWindow)
        co_return;
    // Following the system is stored as the default option's text, while changeTheme below still
    // receives the mode itself.
    const QString stored =
        mode == ThemeMode::system ? DefaultOptions{m_core.isCustomClient()}.theme() : toShortString(mode);
    co_await m_core.setLocalOption(QString::fromLatin1(kThemeOptionKey), stored);
    co_await m_core.changeTheme(toShortString(mode));
    co_await updateSystemWindowTheme();
}

QCoro::Task<> MyTheme::updateSystemWindowTheme()
{
    co_return;
}

QCoro::Task<> MyTheme::onSystemBrightnessChanged(bool dark)
{
    // Asks the stored preference because m_mode may already hold the light or dark of an earlier
    // brightness change, which looks just like an explicit choice.
    if (getThemeModePreference() != ThemeMode::system)
        co_return;
    m_mode = dark ? ThemeMode::dark : ThemeMode::light;
    emit changed();
    co_await updateSystemWindowTheme();
    if (m_isMainWindow)
        co_await m_core.changeTheme(toShortString(m_mode));
}

void MyTheme::applyTo(QWidget* window) const
{
    if (!window)
        return;
    const ThemeData& data = theme();
    window->setPalette(data.palette());
    window->setStyleSheet(data.styleSheet());
}
