// File transfer of one session: the members the dispatcher and the peer information call.
#pragma once

#include "models/job_controller.h"
#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

class FileModel {
public:
    explicit FileModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    JobController& jobController() { return m_jobController; }

    void receiveFileDir(const Json& /*event*/) { logPendingHandler("FileModel", "receiveFileDir"); }
    void receiveEmptyDirs(const Json& /*event*/) { logPendingHandler("FileModel", "receiveEmptyDirs"); }
    void handleJobError(const Json& /*event*/) { logPendingHandler("FileModel", "handleJobError"); }
    void postOverrideFileConfirm(const Json& /*event*/)
    {
        logPendingHandler("FileModel", "postOverrideFileConfirm");
    }
    void refreshAll() { logPendingHandler("FileModel", "refreshAll"); }
    QCoro::Task<> onReady()
    {
        logPendingHandler("FileModel", "onReady");
        co_return;
    }

private:
    std::weak_ptr<FFI> m_parent;
    JobController m_jobController;
};
