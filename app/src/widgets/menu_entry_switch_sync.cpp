/*
 * Awaits the owner's setter before writing the observable, so a setter that throws leaves the
 * shown value as it was.
 */
#include "widgets/menu_entry_switch_sync.h"

#include "common/lifetime_guard.h"

MenuEntrySwitchSync::MenuEntrySwitchSync(QString text, std::shared_ptr<Observable<bool>> value, Setter setter)
    : m_value(std::move(value)), m_setter(std::move(setter))
{
    this->text = std::move(text);
}

QCoro::Task<> MenuEntrySwitchSync::setOption(std::optional<bool> option)
{
    if (!option)
        co_return;
    LifetimeGuard guard(this);
    co_await m_setter(*option);
    guard.check();
    m_value->set(*option);
}
