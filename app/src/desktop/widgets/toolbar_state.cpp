/*
 * Keeps three observable flags alongside their stored settings. The pin is a JSON local option,
 * read during construction and written back on each flip; collapse and hide are session toggles
 * that init loads asynchronously. The switch methods change the flag without waiting for the
 * core's answer.
 */
#include "desktop/widgets/toolbar_state.h"

#include "utils/detached_task.h"
#include "widgets/toolbar/toolbar_core_calls.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace {

bool readPin(ToolbarCoreCalls& core)
{
    const std::string text =
        core.getLocalFlutterOption(QString::fromLatin1(ToolbarState::kMenubarStateOption)).toStdString();
    if (text.empty())
        return false;
    // {"pin":true} gives true; null or {} gives false without a log line; [1] or {"pin":1} throws,
    // is logged and gives false.
    try {
        const auto stored = nlohmann::ordered_json::parse(text);
        if (stored.is_null())
            return false;
        if (!stored.is_object())
            throw std::runtime_error("not an object: " + stored.dump());
        const auto it = stored.find("pin");
        if (it == stored.end())
            return false;
        return it->get<bool>();
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to decode toolbar state " + QString::fromUtf8(error.what());
    }
    return false;
}

} // namespace

ToolbarState::ToolbarState(std::shared_ptr<ToolbarCoreCalls> core) : m_core(std::move(core))
{
    m_pin.set(readPin(*m_core));
}

QCoro::Task<> ToolbarState::init(QUuid sessionId)
{
    // The first flag covers a finished load, the second a call that arrives while the first one is
    // still waiting.
    if (m_loaded.value() || m_loadingToggles)
        co_return;
    m_loadingToggles = true;
    const std::shared_ptr<ToolbarCoreCalls> core = m_core;
    const std::weak_ptr<bool> alive = m_alive; // the tab may close while the core answers
    // Both reads are started before either is awaited, so they overlap.
    auto collapseRead = core->sessionGetToggleOption(sessionId, QString::fromLatin1(kCollapseToggle));
    auto hideRead = core->sessionGetToggleOption(sessionId, QString::fromLatin1(kHideToggle));
    std::exception_ptr failure;
    std::optional<bool> collapsed;
    std::optional<bool> hidden;
    try {
        collapsed = co_await std::move(collapseRead);
    } catch (...) {
        failure = std::current_exception();
    }
    // The second read is awaited even after the first failed; only the first exception is kept.
    try {
        hidden = co_await std::move(hideRead);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Past this point members are touched, so a destroyed object ends the task here, dropping any
    // failure.
    if (alive.expired())
        co_return;
    // One failed read leaves both flags as they were; an empty answer counts as false.
    if (!failure) {
        m_collapse.set(collapsed.value_or(false));
        m_hide.set(hidden.value_or(false));
    }
    m_loadingToggles = false;
    m_loaded.set(true);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ToolbarState::switchPin()
{
    m_pin.set(!m_pin.value());
    const nlohmann::ordered_json stored{{"pin", m_pin.value()}};
    co_await m_core->setLocalFlutterOption(QString::fromLatin1(kMenubarStateOption),
                                           QString::fromStdString(stored.dump()));
}

QCoro::Task<> ToolbarState::switchHide(QUuid sessionId)
{
    // The core is told to flip, not given a value, so flag and stored toggle agree only if they
    // agreed before.
    runDetached(m_core->sessionToggleOption(sessionId, QString::fromLatin1(kHideToggle)),
                QStringLiteral("Failed to toggle hide-toolbar:"));
    m_hide.set(!m_hide.value());
    co_return;
}

QCoro::Task<> ToolbarState::switchCollapse(QUuid sessionId)
{
    runDetached(m_core->sessionToggleOption(sessionId, QString::fromLatin1(kCollapseToggle)),
                QStringLiteral("Failed to toggle collapse_toolbar:"));
    m_collapse.set(!m_collapse.value());
    co_return;
}
