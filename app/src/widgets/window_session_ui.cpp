#include "common/widgets/window_session_ui.h"

#include "common/widgets/close_connection.h"
#include "common/widgets/msg_box.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/widgets/toast.h"
#include "utils/platform_helpers.h"

WindowSessionUi::WindowSessionUi(OverlayDialogManager& dialogs, DialogServices& services,
                                 FrameCoreCalls& core, std::function<Overlay*()> overlay)
    : m_dialogs(dialogs), m_services(services), m_core(core), m_overlay(std::move(overlay))
{
}

SessionDialogs& WindowSessionUi::dialogManager(const QUuid& /*sessionId*/)
{
    return m_dialogs;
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
    if (OverlayDialogManager* manager = m_dialogs.manager())
        ::msgBox(sessionId, type, title, text, link, *manager);
}

void WindowSessionUi::showToast(const QString& text)
{
    ::showToast(m_services, m_overlay ? m_overlay() : nullptr, text);
}

void WindowSessionUi::Dialogs::dismissAll()
{
    if (m_manager)
        m_manager->dismissAll();
}

void WindowSessionUi::Dialogs::dismissByTag(const QString& tag)
{
    if (m_manager)
        m_manager->dismissByTag(tag);
}
