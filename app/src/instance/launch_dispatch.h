// Decides from the command line which kind of window instance this start is.
#pragma once

#include "common/window_types.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

struct LaunchPlan {
    enum class Kind {
        MainWindow,
        SubWindow, // "multi_window" of a known sub-window kind
        NoWindow,  // "multi_window" of type 0, missing, unknown or malformed: the instance stays windowless
        ConnectionManager,
        InstallPage,
    };

    Kind kind = Kind::MainWindow;
    std::optional<int> windowId;            // sub-window starts only
    std::optional<WindowType> windowType;   // sub-window starts only
    std::optional<DesktopType> desktopType; // unset for the install page
    QString appType;                        // the initEnv kind of a sub-window, else empty
    nlohmann::ordered_json params = nlohmann::ordered_json::object(); // sub-window arguments, with "windowId"
    QString error; // why a "multi_window" start stays windowless
};

LaunchPlan dispatchLaunchArgs(const QStringList& args);

// The initEnv kind and instance kind of a sub-window kind; none for Main and Unknown.
std::optional<std::pair<DesktopType, QString>> subWindowAppType(WindowType type);
