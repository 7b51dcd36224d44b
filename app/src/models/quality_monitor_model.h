// Quality figures of one session: the member the dispatcher calls.
#pragma once

#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <memory>

class FFI;

class QualityMonitorModel {
public:
    explicit QualityMonitorModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}
    void updateQualityStatus(const Json& /*event*/)
    {
        logPendingHandler("QualityMonitorModel", "updateQualityStatus");
    }

private:
    std::weak_ptr<FFI> m_parent;
};
