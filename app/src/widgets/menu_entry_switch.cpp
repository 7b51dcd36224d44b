/*
 * Keeps m_value as a copy of what the asynchronous getter last returned; it is false until the
 * first read ends. Each co_await is followed by a guard check, since the entry may be gone on
 * resumption.
 */
#include "widgets/menu_entry_switch.h"

#include "common/lifetime_guard.h"
#include "utils/detached_task.h"

MenuEntrySwitch::MenuEntrySwitch(QString text, Getter getter, Setter setter)
    : m_getter(std::move(getter)), m_setter(std::move(setter))
{
    this->text = std::move(text);
    runDetached(readValue(), QStringLiteral("Failed to read the option:"));
}

QCoro::Task<> MenuEntrySwitch::readValue()
{
    LifetimeGuard guard(this);
    const bool value = co_await m_getter();
    guard.check();
    m_value.set(value);
}

QCoro::Task<> MenuEntrySwitch::setOption(std::optional<bool> option)
{
    // No option means no change and no read.
    if (!option)
        co_return;
    LifetimeGuard guard(this);
    co_await m_setter(*option);
    guard.check();
    // Reads back instead of storing `option`, so a setter that refuses the change is reflected.
    const bool value = co_await m_getter();
    guard.check();
    m_value.set(value);
}
