#include "utils/detached_task.h"

#include "common/lifetime_guard.h"

#include <QDebug>

#include <exception>

namespace {

QCoro::Task<> guard(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const TaskCancelled&) {
        // Its owner is gone: nothing to report.
    } catch (const std::exception& e) {
        qWarning().noquote() << what << e.what();
    } catch (...) {
        qWarning().noquote() << what << "unknown error";
    }
}

} // namespace

void runDetached(QCoro::Task<> task, QString what)
{
    // The returned task is dropped: the coroutine runs on and frees itself when done.
    guard(std::move(task), std::move(what));
}
