#include "desktop/widgets/toolbar_state.h"

#include "generated_bridge/tavrix_impl.h"

#include <nlohmann/json.hpp>

ToolbarState::ToolbarState(TavrixImpl& core) : m_core(core)
{
    const std::string text =
        core.getLocalFlutterOption(QString::fromLatin1(kMenubarStateOption)).toStdString();
    const auto stored = nlohmann::ordered_json::parse(text, nullptr, false);
    if (stored.is_object()) {
        const auto it = stored.find("pin");
        if (it != stored.end() && it->is_boolean())
            m_pin = it->get<bool>();
    }
}

QCoro::Task<> ToolbarState::switchHide(QUuid sessionId)
{
    co_await m_core.sessionToggleOption(sessionId, QStringLiteral("hide-toolbar"));
    m_hide.set(!m_hide.value());
}
