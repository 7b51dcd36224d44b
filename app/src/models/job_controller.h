// The transfer jobs of a file-transfer session: the members the dispatcher calls.
#pragma once

#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <qcoro/qcorotask.h>

#include <optional>

class JobController {
public:
    void tryUpdateJobProgress(const Json& /*event*/)
    {
        logPendingHandler("JobController", "tryUpdateJobProgress");
    }
    // True asks the caller to refresh both directory views.
    QCoro::Task<std::optional<bool>> jobDone(Json /*event*/)
    {
        logPendingHandler("JobController", "jobDone");
        co_return std::nullopt;
    }
    void loadLastJob(const Json& /*event*/) { logPendingHandler("JobController", "loadLastJob"); }
    void updateFolderFiles(const Json& /*event*/) { logPendingHandler("JobController", "updateFolderFiles"); }
};
