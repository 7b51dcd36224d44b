#include "utils/periodic_immediate.h"

#include "utils/detached_task.h"

QTimer* periodic_immediate(QObject* context, std::chrono::milliseconds interval,
                           std::function<QCoro::Task<>()> callback)
{
    auto* timer = new QTimer(context);
    timer->setInterval(interval);
    const auto run = [callback] { runDetached(callback(), QStringLiteral("periodic task failed:")); };
    QObject::connect(timer, &QTimer::timeout, timer, run);
    QTimer::singleShot(0, timer, run);
    timer->start();
    return timer;
}
