// The kind of window that owns a tab controller; compared only for identity.
#pragma once

enum class DesktopTabType {
    main,
    cm,
    remoteScreen,
    fileTransfer,
    viewCamera,
    portForward,
    terminal,
    install
};

// The window is its process's own top-level window (main, cm, install), not a sub-window.
inline bool isMainWindowTabType(DesktopTabType type)
{
    return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}
