#include "models/withdrawal_gate.h"

#include "utils/deferred_runner.h"

#include <QTimer>

std::shared_ptr<WithdrawalGate> WithdrawalGate::start(DeferredRunner* runner, QObject* owner,
                                                      std::chrono::milliseconds delay)
{
    auto gate = std::make_shared<WithdrawalGate>();
    auto open = [gate] { gate->openNow(); };
    if (runner)
        runner->schedule(delay, open);
    else if (owner)
        QTimer::singleShot(delay, owner, open);
    else
        QTimer::singleShot(delay, open);
    return gate;
}

void WithdrawalGate::openNow()
{
    m_open = true;
    const auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto handle : waiters)
        handle.resume();
}
