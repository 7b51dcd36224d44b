// Window kinds, instance kinds and the Windows-version classification that decides the title-bar style.
#pragma once

#include <QString>

#include <array>
#include <optional>

// The kind of a window. Index and name travel between windows and name stored frame keys, so neither may
// change.
enum class WindowType {
    Main = 0,
    RemoteDesktop = 1,
    FileTransfer = 2,
    ViewCamera = 3,
    PortForward = 4,
    Terminal = 5,
    Unknown = 6
};

// The kind of window instance; only ever compared.
enum class DesktopType { main, remote, fileTransfer, viewCamera, portForward, terminal, cm };

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };

inline constexpr std::array kSubWindowTypes{WindowType::RemoteDesktop, WindowType::FileTransfer,
                                            WindowType::ViewCamera, WindowType::PortForward,
                                            WindowType::Terminal};

int windowTypeIndex(WindowType type);
// 0 to 5 give their kind, anything else Unknown.
WindowType windowTypeFromIndex(qint64 index);
QString windowTypeName(WindowType type);
// none for a name that is not one of the seven.
std::optional<WindowType> windowTypeFromName(const QString& name);

// Title of a window kind; unset means the main window.
QString getWindowName(std::optional<WindowType> type);

// A peer's tab label, " - " and the kind's title.
QString getWindowNameWithId(const QString& tabLabel, std::optional<WindowType> type);

WindowsTarget getWindowsTarget(qint64 buildNumber);
