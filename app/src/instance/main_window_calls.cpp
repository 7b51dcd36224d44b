/*
 * Answers the method calls that other windows send to the main window. A call arrives as a method
 * name and a WindowCallValue, is logged with its secrets masked, and runs through one chain of
 * name checks that hands the work to the window manager, the connection requests or the page
 * seams. Depending on the method, the argument is read as a map, as JSON text or as plain text.
 * The answer goes back as JSON text, a bool or an empty value, while an unknown method or a
 * missing required field surfaces as an exception to whoever awaits the call.
 */
#include "instance/main_window_calls.h"

#include "common/secret_masking.h"
#include "instance/window_instance.h"
#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"
#include "utils/window_geometry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// Right and bottom are left plus width and top plus height, so they lie one past the last pixel.
// QRect::right() would be one less: a 1920 wide screen at left 0 gives r = 1920 here, not 1919.
Json screenJson(QScreen* screen)
{
    const QRect frame = screen->geometry();
    const QRect visible = screen->availableGeometry();
    return Json{{"frame",
                 {{"l", frame.left()},
                  {"t", frame.top()},
                  {"r", frame.left() + frame.width()},
                  {"b", frame.top() + frame.height()}}},
                {"visibleFrame",
                 {{"l", visible.left()},
                  {"t", visible.top()},
                  {"r", visible.left() + visible.width()},
                  {"b", visible.top() + visible.height()}}},
                {"scaleFactor", screen->devicePixelRatio()}};
}

// A missing key gives an invalid QVariant, whose toInt clears ok, so an absent value and one that
// is not a number both come back as nullopt. Numeric text converts: "12" gives 12.
std::optional<int> mapInt(const QVariantMap& map, const char* key)
{
    bool ok = false;
    const int value = map.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Separates "not given" from "given but empty": a missing key or a null gives nullopt, while an
// empty, non-null string stays a value.
std::optional<QString> mapText(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isNull() ? std::nullopt : std::optional(value.toString());
}

// Brings both argument forms to one map, so the callers need not know which one was sent. From
// JSON text only booleans, integers, strings and nulls are taken over; fractions, arrays and
// nested objects are left out. A null becomes an invalid QVariant, which mapInt and mapText treat
// like a missing key.
QVariantMap argumentMap(const WindowCallValue& argument)
{
    if (const auto* map = std::get_if<QVariantMap>(&argument))
        return *map;
    const QString text = windowCallText(argument);
    // Answers sent as JSON text are accepted too.
    try {
        const Json json = Json::parse(text.toStdString());
        QVariantMap map;
        for (const auto& [key, value] : json.items()) {
            if (value.is_boolean())
                map.insert(QString::fromStdString(key), value.get<bool>());
            else if (value.is_number_integer())
                map.insert(QString::fromStdString(key), value.get<qint64>());
            else if (value.is_string())
                map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
            else if (value.is_null())
                map.insert(QString::fromStdString(key), QVariant());
        }
        return map;
    } catch (const std::exception&) {
        // Unparsable text counts as a map without entries, so "show" then throws for its missing
        // id, while "bump_mouse" goes on with 0 and 0.
        return {};
    }
}

// Expects "windowId,text,text,kind", with no commas inside the fields, since one would shift those
// after it. QStringList::value gives an empty string past the end, so text with too few parts
// fails the number or kind check instead of reading out of range. Both failures are logged and
// answered with an empty value.
QCoro::Task<WindowCallValue> moveTab(WindowInstance& main, QString args)
{
    const QStringList parts = args.split(QLatin1Char(','));
    bool ok = false;
    const int windowId = parts.value(0).toInt(&ok);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("Failed to parse window id '%1': not a number").arg(args);
        co_return WindowCallValue{};
    }
    const auto kind = windowTypeFromName(parts.value(3));
    if (!kind) {
        qWarning().noquote() << QStringLiteral("Failed to parse window type '%1': unknown kind").arg(args);
        co_return WindowCallValue{};
    }
    co_await main.tavrixWinManager().moveTabToNewWindow(windowId, parts.value(1), parts.value(2), *kind);
    co_return WindowCallValue{};
}

// Stricter than argumentMap: text that does not parse, or a key that at() cannot find, throws, and
// the exception reaches the caller through the awaited task.
QCoro::Task<WindowCallValue> openMonitor(WindowInstance& main, QString text)
{
    const Json request = Json::parse(text.toStdString());
    co_await main.tavrixWinManager().openMonitorSession(
        request.at("window_id").get<int>(), QString::fromStdString(request.at("peer_id").get<std::string>()),
        request.at("display").get<int>(), request.at("display_count").get<int>(),
        parseParamScreenRect(request), request.at("window_type").get<int>());
    co_return WindowCallValue{};
}

} // namespace

void installMainWindowMethodHandler(WindowInstance& main, const WindowPages& pages)
{
    // Both references are kept inside the handler, so `main` and `pages` must outlive it. The
    // lambda only returns the task and is no coroutine itself, so a suspended call does not depend
    // on the lambda's captures.
    main.setMethodHandler([&main, &pages](QString method, WindowCallValue argument, int from) {
        return handleMainWindowCall(main, pages, std::move(method), std::move(argument), from);
    });
}

QCoro::Task<WindowCallValue> handleMainWindowCall(WindowInstance& main, const WindowPages& pages,
                                                  QString method, WindowCallValue argument, int fromWindowId)
{
    // Every method but bump_mouse is logged. The arguments pass through maskSecrets first, because
    // a "connect" call can carry a password and a connToken.
    if (method != QLatin1String("bump_mouse")) {
        qInfo().noquote() << QStringLiteral("[Main] call %1 with args %2 from window %3")
                                 .arg(method, maskSecrets(windowCallValueToString(argument)))
                                 .arg(fromWindowId);
    }
    TavrixMultiWindowManager& manager = main.tavrixWinManager();
    const QString text = windowCallText(argument);

    if (method == QLatin1String("main_window_on_top")) {
        co_await manager.windowOnTop(std::nullopt);
    } else if (method == QLatin1String("refresh_current_user")) {
        if (pages.refreshCurrentUser)
            pages.refreshCurrentUser(main);
    } else if (method == QLatin1String("get_window_info")) {
        // Without a frame, or with a frame that has no screen, the answer is an empty string
        // instead of a JSON object.
        QScreen* screen = main.frame() ? main.frame()->screen() : nullptr;
        co_return screen ? WindowCallValue(JsonText{QString::fromStdString(screenJson(screen).dump())})
                         : WindowCallValue(QString());
    } else if (method == QLatin1String("get_screen_list")) {
        Json list = Json::array();
        for (QScreen* screen : QGuiApplication::screens())
            list.push_back(screenJson(screen));
        co_return JsonText{QString::fromStdString(list.dump())};
    } else if (method == QLatin1String("rebuild")) {
        main.reloadCurrentWindow();
    } else if (method == QLatin1String("show") || method == QLatin1String("hide")) {
        // Both methods share the id check, so neither reaches the manager without a valid window
        // id.
        const auto id = mapInt(argumentMap(argument), "id");
        if (!id)
            throw std::invalid_argument("\"id\" is missing");
        if (method == QLatin1String("show"))
            co_await manager.registerActiveWindow(*id);
        else
            co_await manager.unregisterActiveWindow(*id);
    } else if (method == QLatin1String("connect")) {
        // Flags absent from the map read as false, and an absent password or connToken stays
        // nullopt instead of becoming an empty string.
        const QVariantMap map = argumentMap(argument);
        ConnectRequest request;
        request.isFileTransfer = map.value("isFileTransfer").toBool();
        request.isRDP = map.value("isRDP").toBool();
        request.isTcpTunneling = map.value("isTcpTunneling").toBool();
        request.isTerminal = map.value("isTerminal").toBool();
        request.isViewCamera = map.value("isViewCamera").toBool();
        request.password = mapText(map, "password");
        request.connToken = mapText(map, "connToken");
        co_await main.connectionRequests().connectMainDesktop(map.value("id").toString(),
                                                              map.value("forceRelay").toBool(), request);
    } else if (method == QLatin1String("bump_mouse")) {
        const QVariantMap map = argumentMap(argument);
        // An unfilled seam is answered with false, the same type as a real result. A missing dx or
        // dy counts as no movement on that axis.
        if (!pages.bumpMouse)
            co_return false;
        const bool moved =
            co_await pages.bumpMouse(main, mapInt(map, "dx").value_or(0), mapInt(map, "dy").value_or(0));
        co_return moved;
    } else if (method == QLatin1String("move_tab_to_new_window")) {
        co_return co_await moveTab(main, text);
    } else if (method == QLatin1String("open_monitor_session")) {
        co_return co_await openMonitor(main, text);
    } else if (method == QLatin1String("remote_window_coords")) {
        // Here the whole argument is the window id as plain text; anything else gets an empty
        // value, with no exception.
        bool ok = false;
        const int windowId = text.toInt(&ok);
        if (!ok)
            co_return WindowCallValue{};
        const QStringList coords = co_await manager.getOtherRemoteWindowCoords(windowId);
        Json list = Json::array();
        for (const QString& coord : coords)
            list.push_back(coord.toStdString());
        co_return JsonText{QString::fromStdString(list.dump())};
    } else {
        throw std::invalid_argument("the main window does not answer \"" + method.toStdString() + "\"");
    }
    // Reached by the branches that only act and have no answer of their own, such as "rebuild" and
    // "connect".
    co_return WindowCallValue{};
}
