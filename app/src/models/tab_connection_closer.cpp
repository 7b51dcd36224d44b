/*
 * Lets code that ends a connection act on a window's tab controller through the ConnectionCloser
 * interface. connectionCloserOf finds the controller in the registry, reuses the stored closer
 * while that still points at the same controller, and otherwise stores a new one. Every method
 * tests the pointer first, because the controller can end before its closer.
 */
#include "models/tab_connection_closer.h"

#include "common/object_registry.h"
#include "models/desktop_tab_controller.h"

namespace {

// The hook is taken by value, so the coroutine frame owns it while it runs.
QCoro::Task<> runHook(std::function<void()> hook)
{
    hook();
    co_return;
}

} // namespace

TabConnectionCloser::TabConnectionCloser(DesktopTabController& controller) : m_controller(&controller) {}

bool TabConnectionCloser::isTerminal() const
{
    return m_controller && m_controller->tabType() == DesktopTabType::terminal;
}

std::function<QCoro::Task<>()> TabConnectionCloser::closeWindowHook() const
{
    if (!m_controller || !m_controller->onCloseWindowFromConnection)
        return {};
    // A copy: the hook may end the window and its controller.
    return [hook = m_controller->onCloseWindowFromConnection] { return runHook(hook); };
}

void TabConnectionCloser::closeBy(const std::optional<QString>& key)
{
    if (m_controller)
        m_controller->closeBy(key);
}

ConnectionCloser* connectionCloserOf(ObjectRegistry& objects)
{
    auto* controller = objects.tryFind<DesktopTabController>();
    if (!controller)
        return nullptr;
    // A window that made a new controller gets a new closer.
    if (auto* closer = objects.tryFind<TabConnectionCloser>(); closer && closer->controller() == controller)
        return closer;
    return &objects.put(std::make_shared<TabConnectionCloser>(*controller));
}
