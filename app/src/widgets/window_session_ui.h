// The session models' dialogs, tab closing and video refresh, answered by one window.
#pragma once

#include "models/session_ui_services.h"

#include <QPointer>

#include <functional>

class DialogServices;
class FrameCoreCalls;
class Overlay;
class OverlayDialogManager;

// Owned by its window instance; the services and the core outlive it. Every session of the window
// shares the window's dialog manager; once that is gone (the window is closing), dismissing does nothing.
class WindowSessionUi final : public SessionUiServices {
public:
    // `overlay` gives the window's overlay for toasts (null while there is none).
    WindowSessionUi(OverlayDialogManager& dialogs, DialogServices& services, FrameCoreCalls& core,
                    std::function<Overlay*()> overlay = {});

    SessionDialogs& dialogManager(const QUuid& sessionId) override;
    // Through the window's dialog services to its tab controller.
    void closeConnection(const std::optional<QString>& peerId) override;
    QCoro::Task<> sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount) override;
    void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                const QString& link) override;
    void showToast(const QString& text) override;
    QString showLoading(const QString& text) override;

private:
    class Dialogs final : public SessionDialogs {
    public:
        explicit Dialogs(OverlayDialogManager& manager) : m_manager(&manager) {}
        void dismissAll() override;
        void dismissByTag(const QString& tag) override;
        OverlayDialogManager* manager() const { return m_manager.data(); }

    private:
        QPointer<OverlayDialogManager> m_manager;
    };

    Dialogs m_dialogs;
    DialogServices& m_services; // not owned
    FrameCoreCalls& m_core;     // not owned
    std::function<Overlay*()> m_overlay;
};
