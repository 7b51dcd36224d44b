// The connection manager's file log: the member the dispatcher calls on the global bundle.
#pragma once

#include "models/json_fields.h"
#include "models/pending_handler_log.h"

class CmFileModel {
public:
    void onFileTransferLog(const Json& /*event*/) { logPendingHandler("CmFileModel", "onFileTransferLog"); }
};
