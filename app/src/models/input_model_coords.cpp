// The input model's moves asked for by the cursor model, and the other remote windows under a point.
#include "models/input_model.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "platform/multi_window_facility.h"
#include "platform/window_call_value.h"

#include <QDebug>

#include <cmath>

namespace {

// The cast to qint64 drops the fraction, so -3.7 becomes "-3" and a large value never turns into
// exponent notation. The value must fit in qint64.
QString truncatedText(double value)
{
    return QString::number(qint64(std::trunc(value)));
}

} // namespace

QCoro::Task<> InputModel::moveMouse(double x, double y)
{
    auto ffi = m_parent.lock();
    if (!ffi || ffi->connType() == ConnType::viewCamera)
        co_return;
    const auto& permissions = *ffi->ffiModel().permissions;
    // A missing "keyboard" entry counts as granted; just an explicit false stops the move.
    if (const auto it = permissions.find(QStringLiteral("keyboard")); it != permissions.end() && !it->second)
        co_return;
    Json message = Json::object();
    message["x"] = truncatedText(x).toStdString();
    message["y"] = truncatedText(y).toStdString();
    modify(message);
    auto sending = ffi->environment().platformFfi->ffiBind().sessionSendMouse(
        ffi->sessionId(), QString::fromStdString(message.dump()));
    // The strong reference goes before the wait, so a pending send doesn't keep the FFI alive.
    // Nothing after the wait touches the model.
    ffi.reset();
    co_await std::move(sending);
}

std::optional<RemoteWindowCoords> InputModel::findRemoteCoords(const QList<RemoteWindowCoords>& list,
                                                               double x, double y, double ratio)
{
    // Offsets and window sizes are compared in scaled pixels, so the logical point is multiplied
    // first: x = 1000 at ratio 2 is tested as 2000.
    const double px = x * ratio;
    const double py = y * ratio;
    for (const RemoteWindowCoords& coords : list) {
        // The window's own origin isn't used here, only its size. With an offset of 1920 and a
        // width of 800, px = 2000 hits because it lies in 1920..2720. Where windows overlap, list
        // order decides.
        const QPointF offset = coords.relativeOffset;
        if (offset.x() <= px && px <= offset.x() + coords.windowRect.width() && offset.y() <= py &&
            py <= offset.y() + coords.windowRect.height())
            return coords;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QRectF>>
InputModel::fillRemoteCoordsAndGetCurFrame(SessionEnvironment environment,
                                           std::shared_ptr<QList<RemoteWindowCoords>> list)
{
    if (!environment.facility)
        co_return std::nullopt;
    LifetimeGuard guard(environment.lifetimeOwner);
    const WindowCallValue argument = QString::number(environment.windowId);
    auto call = environment.facility->invokeMethod(MultiWindowFacility::kMainWindowId,
                                                   QStringLiteral("remote_window_coords"), argument,
                                                   environment.windowId);
    const WindowCallValue answer = co_await std::move(call);
    guard.check();
    // Entries collect in a local list first, so a decoding error or an unreadable frame leaves the
    // caller's list untouched.
    QList<RemoteWindowCoords> others;
    // The answer is a JSON array of strings, each holding a JSON document of its own, hence the
    // second parse.
    for (const Json& text : Json::parse(windowCallText(answer).toStdString()))
        others.append(RemoteWindowCoords::fromJson(Json::parse(text.get<std::string>())));
    QRectF frame;
    try {
        frame = environment.facility->getFrame(environment.windowId);
    } catch (const std::exception&) {
        qDebug().noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(environment.windowId);
        co_return std::nullopt;
    }
    for (RemoteWindowCoords& coords : others) {
        // Another window at left 2000 and this one at 80 give an offset of 1920, the form
        // findRemoteCoords compares against.
        coords.relativeOffset = coords.windowRect.topLeft() - frame.topLeft();
        list->append(coords);
    }
    co_return frame;
}
