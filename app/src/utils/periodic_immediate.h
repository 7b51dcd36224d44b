// A periodic timer that also runs its callback once at once.
#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Runs `callback` on the next turn (not awaited), then every `interval`. The timer is a child of
// `context`; deleting or stopping it ends the repetitions (and the first run, if it has not come).
QTimer* periodic_immediate(QObject* context, std::chrono::milliseconds interval,
                           std::function<QCoro::Task<>()> callback);
