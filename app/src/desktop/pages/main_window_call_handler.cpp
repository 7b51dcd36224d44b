/*
 * Carries out the method calls that other windows send to the main window and gives each an
 * answer. handle() logs the call, then picks a branch by method name, and the free functions above
 * it read and check values from a map argument. The work itself goes to the window's multi-window
 * manager, its connection requests or the hooks given at construction. Calls whose argument is one
 * packed text are split up in moveTab() and openMonitorSession(). Answers are null, a bool, text
 * or JSON text, and a map value of the wrong kind leaves the coroutine as std::invalid_argument.
 */
#include "desktop/pages/main_window_call_handler.h"

#include "common/secret_masking.h"
#include "common/window_types.h"
#include "platform/native_window_manager.h"
#include "platform/window_frame.h"
#include "utils/connection_requests.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"
#include "utils/window_geometry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// Right and bottom are left plus width and top plus height, because QRect::right() and bottom()
// lie one less. A 1920x1080 screen at 0,0 gives r = 1920 and b = 1080, not 1919 and 1079.
Json rectJson(const QRect& rect)
{
    // Reals, as the other side decodes them.
    return Json{{"l", double(rect.left())},
                {"t", double(rect.top())},
                {"r", double(rect.left() + rect.width())},
                {"b", double(rect.top() + rect.height())}};
}

// Dereferences the screen unchecked, so callers must rule out null first, as "get_window_info"
// does.
Json screenToMap(QScreen* screen)
{
    return Json{{"frame", rectJson(screen->geometry())},
                {"visibleFrame", rectJson(screen->availableGeometry())},
                {"scaleFactor", double(screen->devicePixelRatio())}};
}

// The returned reference points into `argument` and is valid only while that lives. In handle()
// the argument is a by-value coroutine parameter, so the map survives each co_await.
const QVariantMap& requireMap(const QString& method, const WindowCallValue& argument)
{
    if (const auto* map = std::get_if<QVariantMap>(&argument))
        return *map;
    throw std::invalid_argument("\"" + method.toStdString() + "\" takes a map");
}

// Tests the stored type, not whether a conversion would work: the text "5" and the double 5.0 are
// both refused, though QVariant could turn them into an int.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

int requireInt(const QVariantMap& map, const char* key)
{
    // A missing key yields an invalid QVariant, which is no integer type, so absence fails just
    // like a wrong kind.
    const QVariant value = map.value(QLatin1String(key));
    if (!isInteger(value))
        throw std::invalid_argument(std::string("\"") + key + "\" must be an integer");
    return value.toInt();
}

// Absent or null gives none; another kind than `type` fails.
std::optional<QVariant> optionalOf(const QVariantMap& map, const char* key, QMetaType::Type type)
{
    const QVariant value = map.value(QLatin1String(key));
    // Must come before the type test: an absent key gives an invalid variant, whose type would
    // never match and would be reported as an error.
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() != type)
        throw std::invalid_argument(std::string("\"") + key + "\" has the wrong kind");
    return value;
}

// Absent, null and false all come out as false; use optionalFlag() where absence has to stay
// distinguishable.
bool flag(const QVariantMap& map, const char* key)
{
    const auto value = optionalOf(map, key, QMetaType::Bool);
    return value && value->toBool();
}

std::optional<QString> optionalText(const QVariantMap& map, const char* key)
{
    const auto value = optionalOf(map, key, QMetaType::QString);
    return value ? std::optional(value->toString()) : std::nullopt;
}

// Keeps three states, so a request can tell "not given" from an explicit false.
std::optional<bool> optionalFlag(const QVariantMap& map, const char* key)
{
    const auto value = optionalOf(map, key, QMetaType::Bool);
    return value ? std::optional(value->toBool()) : std::nullopt;
}

} // namespace

// The window is kept by reference and must outlive the handler. Hooks may be empty, so each one is
// tested before it is called.
MainWindowCallHandler::MainWindowCallHandler(WindowContext& window, Hooks hooks)
    : m_window(window), m_hooks(std::move(hooks))
{
}

bool MainWindowCallHandler::isChattyMethod(const QString& method)
{
    return method == QLatin1String("bump_mouse");
}

QString MainWindowCallHandler::loggedArgument(const QString& method, const WindowCallValue& argument)
{
    if (method == QLatin1String("connect")) {
        if (const auto* map = std::get_if<QVariantMap>(&argument)) {
            // Works on a copy, since handle() still needs the password and token from the original
            // to build the request.
            QVariantMap shown = *map;
            shown.remove(QStringLiteral("password"));
            shown.remove(QStringLiteral("connToken"));
            return maskSecrets(windowCallValueToString(shown));
        }
    }
    // Also reached by a "connect" whose argument is not a map; there masking the text is the only
    // filter.
    return maskSecrets(windowCallValueToString(argument));
}

// Parameters are taken by value because the coroutine may suspend and outlast the caller's own
// objects.
QCoro::Task<WindowCallValue> MainWindowCallHandler::handle(QString method, WindowCallValue argument,
                                                           int fromWindowId)
{
    if (!isChattyMethod(method)) {
        qDebug().noquote() << QStringLiteral("[Main] call %1 with args %2 from window %3")
                                  .arg(method, loggedArgument(method, argument))
                                  .arg(fromWindowId);
    }
    TavrixMultiWindowManager& manager = m_window.tavrixWinManager();

    if (method == QLatin1String("main_window_on_top")) {
        // Started without co_await, so the caller gets its null at once; "show" and "hide" below
        // answer only after the manager has finished.
        runDetached(manager.windowOnTop(std::nullopt), QStringLiteral("main_window_on_top failed:"));
    } else if (method == QLatin1String("refresh_current_user")) {
        if (m_hooks.refreshCurrentUser)
            m_hooks.refreshCurrentUser();
    } else if (method == QLatin1String("get_window_info")) {
        WindowFrame* frame = m_window.windowManager().frame();
        QScreen* screen = frame ? frame->screen() : nullptr;
        // Without a frame or a screen the answer is an empty text, not JSON.
        if (!screen)
            co_return QString();
        co_return JsonText{QString::fromStdString(screenToMap(screen).dump())};
    } else if (method == QLatin1String("get_screen_list")) {
        // Starts as an explicit array so that an empty list is written as "[]"; a default Json
        // would give "null".
        Json list = Json::array();
        for (QScreen* screen : QGuiApplication::screens())
            list.push_back(screenToMap(screen));
        co_return JsonText{QString::fromStdString(list.dump())};
    } else if (method == QLatin1String("rebuild")) {
        m_window.reloadCurrentWindow();
    } else if (method == QLatin1String("show")) {
        const int id = requireInt(requireMap(method, argument), "id");
        co_await manager.registerActiveWindow(id);
    } else if (method == QLatin1String("hide")) {
        const int id = requireInt(requireMap(method, argument), "id");
        co_await manager.unregisterActiveWindow(id);
    } else if (method == QLatin1String("connect")) {
        const QVariantMap& map = requireMap(method, argument);
        const auto id = optionalText(map, "id");
        // Only an absent or null id gets here; one of another kind has already thrown in
        // optionalText().
        if (!id)
            throw std::invalid_argument("\"id\" must be a text");
        ConnectRequest request;
        request.isFileTransfer = flag(map, "isFileTransfer");
        request.isViewCamera = flag(map, "isViewCamera");
        request.isTerminal = flag(map, "isTerminal");
        request.isTcpTunneling = flag(map, "isTcpTunneling");
        request.isRDP = flag(map, "isRDP");
        request.password = optionalText(map, "password");
        request.isSharedPassword = optionalFlag(map, "isSharedPassword");
        request.connToken = optionalText(map, "connToken");
        const bool forceRelay = optionalFlag(map, "forceRelay").value_or(false);
        co_await m_window.connectionRequests().connectMainDesktop(*id, forceRelay, request);
    } else if (method == QLatin1String("bump_mouse")) {
        const QVariantMap& map = requireMap(method, argument);
        const int dx = requireInt(map, "dx");
        const int dy = requireInt(map, "dy");
        // Checked after the arguments are read, so a malformed call throws even when no hook is
        // set.
        if (!m_hooks.bumpMouse)
            co_return false;
        const bool moved = co_await m_hooks.bumpMouse(dx, dy);
        co_return moved;
    } else if (method == QLatin1String("move_tab_to_new_window")) {
        co_return co_await moveTab(windowCallText(argument));
    } else if (method == QLatin1String("open_monitor_session")) {
        co_return co_await openMonitorSession(windowCallText(argument));
    } else if (method == QLatin1String("remote_window_coords")) {
        bool ok = false;
        const int windowId = windowCallText(argument).toInt(&ok);
        // Text that is no integer, such as "abc", is answered with null instead of an exception.
        if (!ok)
            co_return WindowCallValue{};
        const QStringList coords = co_await manager.getOtherRemoteWindowCoords(windowId);
        Json list = Json::array();
        for (const QString& coord : coords)
            list.push_back(coord.toStdString());
        co_return JsonText{QString::fromStdString(list.dump())};
    }
    // Every other method answers null.
    co_return WindowCallValue{};
}

// Expects "<window id>,<text>,<text>,<window type name>"; parts after the fourth are ignored. Bad
// input is logged and answered with null, not thrown.
QCoro::Task<WindowCallValue> MainWindowCallHandler::moveTab(QString argument)
{
    const QStringList parts = argument.split(QLatin1Char(','));
    bool ok = false;
    const int windowId = parts.value(0).toInt(&ok);
    if (!ok) {
        qDebug().noquote() << QStringLiteral("Failed to parse window id '%1': not an integer").arg(argument);
        co_return WindowCallValue{};
    }
    // The size test guards parts[3]: "3,a,b" has only three parts and so ends as an unknown type.
    // It also ensures that parts[1] and parts[2] exist for the call below.
    const auto kind = parts.size() > 3 ? windowTypeFromName(parts[3]) : std::nullopt;
    if (!kind) {
        qDebug().noquote()
            << QStringLiteral("Failed to parse window type '%1': no such window type").arg(argument);
        co_return WindowCallValue{};
    }
    co_await m_window.tavrixWinManager().moveTabToNewWindow(windowId, parts[1], parts[2], *kind);
    co_return WindowCallValue{};
}

// The argument is a JSON object. Unlike moveTab(), malformed JSON, a missing key or a value of the
// wrong kind throws the JSON library's exception out of the task.
QCoro::Task<WindowCallValue> MainWindowCallHandler::openMonitorSession(QString argument)
{
    const Json request = Json::parse(argument.toStdString());
    const int windowId = request.at("window_id").get<int>();
    const QString peerId = QString::fromStdString(request.at("peer_id").get<std::string>());
    const int display = request.at("display").get<int>();
    const int displayCount = request.at("display_count").get<int>();
    const int windowType = request.at("window_type").get<int>();
    co_await m_window.tavrixWinManager().openMonitorSession(windowId, peerId, display, displayCount,
                                                            parseParamScreenRect(request), windowType);
    co_return WindowCallValue{};
}
