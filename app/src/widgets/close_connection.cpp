/*
 * Picks how to close: a terminal window with a hook runs it as a detached task, and everything
 * else goes to closeBy.
 */
#include "widgets/close_connection.h"

#include "common/connection_closer.h"
#include "common/dialog_services.h"
#include "utils/detached_task.h"

#include <QDebug>

void closeConnection(DialogServices& services, const std::optional<QString>& id)
{
    ConnectionCloser* controller = services.connectionCloser();
    if (!controller) {
        qWarning().noquote() << "[closeConnection] the window has no tab controller";
        return;
    }
    if (controller->isTerminal()) {
        // A terminal window without a hook falls through and closes by tab like the others.
        if (const auto hook = controller->closeWindowHook()) {
            runDetached(hook(), QStringLiteral("[closeConnection] Failed to close terminal window:"));
            return;
        }
    }
    controller->closeBy(id);
}
