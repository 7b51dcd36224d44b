// A window's theme: the two themes, the user's choice and its passing on to the other windows.
#pragma once

#include "common/theme_data.h"
#include "common/theme_mode.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FrameCoreCalls;
class QWidget;

// One per window instance, kept in its object registry; UI thread only. The window's theme mode starts
// as currentThemeMode(); it changes through changeDarkMode and, while following the system, through
// onSystemBrightnessChanged. Emits changed() whenever the effective theme may differ.
class MyTheme : public QObject {
    Q_OBJECT
public:
    static constexpr char kThemeOptionKey[] = "theme";

    MyTheme(FrameCoreCalls& core, bool isMainWindow, std::function<bool()> systemIsDark,
            QObject* parent = nullptr);

    // Built once, on first use.
    static const ThemeData& lightTheme();
    static const ThemeData& darkTheme();
    // "light" and "dark" name themselves; any other text follows the system.
    static ThemeMode themeModeFromShort(const QString& text);

    ThemeMode getThemeModePreference() const;
    // The preference with the system resolved by the platform's brightness.
    ThemeMode currentThemeMode() const;
    ThemeMode themeMode() const { return m_mode; }
    bool isDark() const;
    const ThemeData& theme() const { return isDark() ? darkTheme() : lightTheme(); }
    const ColorThemeExtension& color() const { return theme().color; }
    const TabbarTheme& tabbar() const { return theme().tabbar; }
    // The large-title colour at 60 % for a disabled label; none (the default colour) when enabled.
    std::optional<QColor> disabledTextColor(bool enabled) const;

    // Switches at once; in the main window also stores the choice and tells the core. Throws what
    // the core calls throw, after the switch.
    QCoro::Task<> changeDarkMode(ThemeMode mode);
    // The system frame follows the theme; the Windows frame needs nothing.
    QCoro::Task<> updateSystemWindowTheme();
    // While the preference follows the system: switches to the matching theme and, in the main window,
    // tells the core.
    QCoro::Task<> onSystemBrightnessChanged(bool dark);

    // Gives `window` the palette and style sheet of the current theme.
    void applyTo(QWidget* window) const;

signals:
    void changed();

private:
    FrameCoreCalls& m_core; // not owned; the window's
    bool m_isMainWindow = false;
    std::function<bool()> m_systemIsDark;
    ThemeMode m_mode = ThemeMode::light;
};
