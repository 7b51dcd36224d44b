/*
 * Runs a password-writing action behind a busy flag, which is cleared before the result is
 * returned, so the caller can start another write on receiving it.
 */
#include "models/vesk_password_write.h"

#include <QDebug>

QCoro::Task<std::optional<bool>> VeskPasswordWriteOperation::run(std::function<QCoro::Task<bool>()> action)
{
    if (busy.value())
        co_return std::nullopt;
    busy.set(true);
    bool result = false;
    try {
        result = co_await action();
    } catch (const std::exception& error) {
        qWarning().noquote() << "password write failed:" << error.what();
    }
    busy.set(false);
    co_return result;
}
