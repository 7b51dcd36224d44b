// Input of one session towards the core: the members the bundle and the dispatcher call.
#pragma once

#include "models/pending_handler_log.h"
#include "models/remote_window_coords.h"
#include "models/session_environment.h"

#include <QList>
#include <QRectF>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FFI;

class InputModel {
public:
    explicit InputModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    void updateTrackpadSpeed() { logPendingHandler("InputModel", "updateTrackpadSpeed"); }
    QCoro::Task<> updateKeyboardMode()
    {
        logPendingHandler("InputModel", "updateKeyboardMode");
        co_return;
    }
    void resetModifiers() { logPendingHandler("InputModel", "resetModifiers"); }
    void disposeRelativeMouseMode() { logPendingHandler("InputModel", "disposeRelativeMouseMode"); }
    void exitRelativeMouseModeWithKeyRelease()
    {
        logPendingHandler("InputModel", "exitRelativeMouseModeWithKeyRelease");
    }

    // Pointer position mapping across windows (input_model_coords.cpp).
    // Sends {"x", "y"} (truncated toward zero) with the keyboard permission, outside camera views.
    QCoro::Task<> moveMouse(double x, double y);
    // The first entry whose window holds (x, y) x ratio, edges included.
    static std::optional<RemoteWindowCoords> findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                                              double y, double ratio);
    // Appends the other remote windows' coordinates (with their offset to this window) to `list` and
    // answers this window's frame, none when it cannot be read. Throws what the main window's call or
    // the decoding of its answer throws.
    static QCoro::Task<std::optional<QRectF>>
    fillRemoteCoordsAndGetCurFrame(SessionEnvironment environment,
                                   std::shared_ptr<QList<RemoteWindowCoords>> list);

private:
    std::weak_ptr<FFI> m_parent;
};
