// Input of one session towards the core: the members the bundle and the dispatcher call.
#pragma once

#include "models/pending_handler_log.h"

#include <qcoro/qcorotask.h>

#include <memory>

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

private:
    std::weak_ptr<FFI> m_parent;
};
