// Guards the writing of a password: one write at a time, its outcome a truth value.
#pragma once

#include "common/observable.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// UI thread only. Keep it alive (by a shared pointer) while a write runs; its owner may go first.
class VeskPasswordWriteOperation {
public:
    Observable<bool> busy{false};

    // The action's result; false when it fails; none, without running it, while busy.
    QCoro::Task<std::optional<bool>> run(std::function<QCoro::Task<bool>()> action);
};
