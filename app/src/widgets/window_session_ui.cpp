#include "widgets/window_session_ui.h"

#include "utils/platform_helpers.h"
#include "widgets/close_connection.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/toast.h"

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

QString WindowSessionUi::showLoading(const QString& text)
{
    OverlayDialogManager* manager = m_dialogs.manager();
    return manager ? manager->showLoading(text) : QString();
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
