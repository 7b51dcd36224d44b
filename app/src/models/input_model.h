// Input of one session towards the core: the members the bundle and the dispatcher call.
#pragma once

#include "common/observable.h"
#include "models/pending_handler_log.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

class InputModel {
public:
    explicit InputModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    void updateTrackpadSpeed() { logPendingHandler("InputModel", "updateTrackpadSpeed"); }
    // The session's keyboard mode as last read from the core; the key path does not read it.
    QString keyboardMode;
    // Reads the mode from the core once and caches it; no answer caches "legacy".
    QCoro::Task<> updateKeyboardMode();

    // Relative mouse mode and the pointer replay come with the input work; the mode stays off until then.
    Observable<bool>& relativeMouseMode() { return m_relativeMouseMode; }
    void setRelativeMouseMode(bool /*on*/) { logPendingHandler("InputModel", "setRelativeMouseMode"); }
    void updatePointerLockCenter() { logPendingHandler("InputModel", "updatePointerLockCenter"); }
    void refreshMousePos() { logPendingHandler("InputModel", "refreshMousePos"); }
    void resetModifiers() { logPendingHandler("InputModel", "resetModifiers"); }
    void disposeRelativeMouseMode() { logPendingHandler("InputModel", "disposeRelativeMouseMode"); }
    void exitRelativeMouseModeWithKeyRelease()
    {
        logPendingHandler("InputModel", "exitRelativeMouseModeWithKeyRelease");
    }

private:
    std::weak_ptr<FFI> m_parent;
    Observable<bool> m_relativeMouseMode{false};
};
