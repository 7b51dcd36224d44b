// One terminal of a terminal session: the members the bundle's registry calls.
#pragma once

#include "models/json_fields.h"
#include "models/pending_handler_log.h"

class TerminalModel {
public:
    virtual ~TerminalModel() = default;

    // The event's "terminal_id" as a number (a decimal text is parsed); 0 with a log line otherwise.
    static int getTerminalIdFromEvt(const Json& event);

    virtual void dispose() { logPendingHandler("TerminalModel", "dispose"); }
    virtual void handleTerminalResponse(const Json& /*event*/)
    {
        logPendingHandler("TerminalModel", "handleTerminalResponse");
    }
    virtual void onReady() { logPendingHandler("TerminalModel", "onReady"); }
};
