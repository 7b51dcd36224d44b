/*
 * Turns the argument list into a LaunchPlan and opens nothing itself. A first argument
 * "multi_window" leads to the sub-window parser, which reads an id and a JSON object from the next
 * two places. That parser starts from NoWindow and moves to SubWindow only once the window type
 * proves to be a known sub-window kind.
 */
#include "instance/launch_dispatch.h"

namespace {

LaunchPlan subWindowPlan(const QStringList& args)
{
    LaunchPlan plan;
    plan.kind = LaunchPlan::Kind::NoWindow;

    bool idOk = false;
    // A missing id reads as an empty string, which toInt refuses, so it ends in the same error as
    // a malformed one.
    const int windowId = args.value(1).toInt(&idOk);
    if (!idOk) {
        plan.error = QStringLiteral("window id '%1' is not a number").arg(args.value(1));
        return plan;
    }
    plan.windowId = windowId;

    const QString json = args.value(2);
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    if (!json.isEmpty()) {
        try {
            params = nlohmann::ordered_json::parse(json.toStdString());
        } catch (const nlohmann::json::exception& e) {
            plan.error = QString::fromStdString(e.what());
            return plan;
        }
        if (!params.is_object()) {
            plan.error = QStringLiteral("arguments are not a JSON object");
            return plan;
        }
    }

    // A missing "type" leaves -1, while one that is not an integer, such as "1" or 1.0, becomes
    // the index of Unknown.
    qint64 type = -1;
    if (const auto it = params.find("type"); it != params.end() && it->is_number_integer())
        type = it->get<qint64>();
    else if (it != params.end())
        type = windowTypeIndex(WindowType::Unknown);
    // Overwrites any id in the JSON: the arguments multi_window 3 {"windowId":9} give a windowId
    // of 3.
    params["windowId"] = windowId;

    plan.windowType = windowTypeFromIndex(type);
    plan.params = std::move(params);
    // For Main and Unknown the plan stays NoWindow with an empty error, which tells it apart from
    // malformed input.
    if (const auto kind = subWindowAppType(*plan.windowType)) {
        plan.kind = LaunchPlan::Kind::SubWindow;
        plan.desktopType = kind->first;
        plan.appType = kind->second;
    }
    return plan;
}

} // namespace

std::optional<std::pair<DesktopType, QString>> subWindowAppType(WindowType type)
{
    switch (type) {
    case WindowType::RemoteDesktop:
        return std::pair{DesktopType::remote, QStringLiteral("remote")};
    case WindowType::FileTransfer:
        return std::pair{DesktopType::fileTransfer, QStringLiteral("file transfer")};
    case WindowType::ViewCamera:
        return std::pair{DesktopType::viewCamera, QStringLiteral("view camera")};
    case WindowType::PortForward:
        return std::pair{DesktopType::portForward, QStringLiteral("port forward")};
    case WindowType::Terminal:
        return std::pair{DesktopType::terminal, QStringLiteral("terminal")};
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return std::nullopt;
}

LaunchPlan dispatchLaunchArgs(const QStringList& args)
{
    // "multi_window" and "--cm" count only in first place, "--install" anywhere; "--cm --install"
    // therefore gives the connection manager.
    if (args.value(0) == QLatin1String("multi_window"))
        return subWindowPlan(args);

    LaunchPlan plan;
    if (args.value(0) == QLatin1String("--cm")) {
        plan.kind = LaunchPlan::Kind::ConnectionManager;
        plan.desktopType = DesktopType::cm;
    } else if (args.contains(QStringLiteral("--install"))) {
        plan.kind = LaunchPlan::Kind::InstallPage;
    } else {
        plan.kind = LaunchPlan::Kind::MainWindow;
        plan.desktopType = DesktopType::main;
    }
    return plan;
}
