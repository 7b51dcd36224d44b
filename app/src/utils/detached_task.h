// Starts a task nobody awaits; its failure is logged with `what` instead of being lost.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

void runDetached(QCoro::Task<> task, QString what);
