#include "widgets/window_session_ui.h"

#include "models/ffi.h"
#include "utils/platform_helpers.h"
#include "widgets/close_connection.h"
#include "widgets/msg_box.h"
#include "widgets/toast.h"

WindowSessionUi::WindowSessionUi(OverlayDialogManager& windowDialogs,
                                 OverlayDialogManager::Environment sessionDialogs, DialogServices& services,
                                 FrameCoreCalls& core, std::function<Overlay*()> overlay)
    : m_windowDialogs(&windowDialogs), m_sessionEnvironment(std::move(sessionDialogs)), m_services(services),
      m_core(core), m_overlay(std::move(overlay))
{
}

WindowSessionUi::~WindowSessionUi()
{
    detachSessionDialogs();
}

std::shared_ptr<SessionDialogs> WindowSessionUi::dialogManager(const QUuid& sessionId)
{
    std::erase_if(m_sessions, [](const auto& entry) { return entry.second.expired(); });
    auto manager = std::make_shared<OverlayDialogManager>(m_sessionEnvironment);
    if (!m_windowDialogs)
        manager->detach();
    m_sessions[sessionId] = manager;
    return manager;
}

OverlayDialogManager* WindowSessionUi::sessionManager(const QUuid& sessionId) const
{
    const auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? nullptr : it->second.lock().get();
}

void WindowSessionUi::detachSessionDialogs()
{
    for (const auto& [id, weak] : std::exchange(m_sessions, {})) {
        if (const auto manager = weak.lock())
            manager->detach();
    }
    m_windowDialogs = nullptr;
}

void WindowSessionUi::closeConnection(const std::optional<QString>& peerId)
{
    ::closeConnection(m_services, peerId);
}

QCoro::Task<> WindowSessionUi::sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount)
{
    return ::sessionRefreshVideo(m_core, sessionId, currentDisplay, displayCount);
}

void WindowSessionUi::msgBox(const QUuid& sessionId, const QString& type, const QString& title,
                             const QString& text, const QString& link)
{
    if (!m_windowDialogs)
        return;
    OverlayDialogManager* manager = sessionManager(sessionId);
    ::msgBox(sessionId, type, title, text, link, manager ? *manager : *m_windowDialogs);
}

void WindowSessionUi::showToast(const QString& text)
{
    ::showToast(m_services, m_overlay ? m_overlay() : nullptr, text);
}

// The logout's waiting dialog belongs to the window, not to a session.
QString WindowSessionUi::showLoading(const QString& text)
{
    return m_windowDialogs ? m_windowDialogs->showLoading(text) : QString();
}

OverlayDialogManager* sessionDialogManager(FFI& ffi)
{
    return dynamic_cast<OverlayDialogManager*>(&ffi.dialogManager());
}
