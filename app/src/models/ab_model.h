// The address books of the window's global bundle: the member the dispatcher calls.
#pragma once

#include "models/pending_handler_log.h"

#include <QString>

class AbModel {
public:
    void changePersonalHashPassword(const QString& /*peerId*/, const QString& /*hash*/)
    {
        logPendingHandler("AbModel", "changePersonalHashPassword");
    }
};
