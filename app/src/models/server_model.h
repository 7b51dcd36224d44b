// Incoming connections of the window's global bundle: the members the dispatcher calls.
#pragma once

#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <memory>

class FFI;

class ServerModel {
public:
    explicit ServerModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    bool showElevation() const { return m_showElevation; }
    void setShowElevation(bool show) { m_showElevation = show; }
    void addConnection(const Json& /*event*/) { logPendingHandler("ServerModel", "addConnection"); }
    void onClientRemove(const Json& /*event*/) { logPendingHandler("ServerModel", "onClientRemove"); }
    void updateVoiceCallState(const Json& /*event*/)
    {
        logPendingHandler("ServerModel", "updateVoiceCallState");
    }

private:
    std::weak_ptr<FFI> m_parent;
    bool m_showElevation = false;
};
