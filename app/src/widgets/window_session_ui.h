// The session models' dialogs, tab closing and video refresh, answered by one window.
#pragma once

#include "models/session_ui_services.h"
#include "widgets/session_notices.h"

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
    using SessionUiServices::msgBox;

    // `overlay` gives the window's overlay for toasts (null while there is none).
    WindowSessionUi(OverlayDialogManager& dialogs, DialogServices& services, FrameCoreCalls& core,
                    std::function<Overlay*()> overlay = {});

    SessionDialogs& dialogManager(const QUuid& sessionId) override;
    // Through the window's dialog services to its tab controller.
    void closeConnection(const std::optional<QString>& peerId) override;
    QCoro::Task<> sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount) override;
    void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                const QString& link, SessionMsgBoxOptions options) override;
    void showLoading(const QUuid& sessionId, const QString& text, std::function<void()> onCancel) override;
    void openDialog(std::weak_ptr<FFI> session, SessionDialogRequest request) override;
    QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> session, std::optional<QString> type,
                                                         QString title, QString text) override;
    void showToast(const QString& text) override;
    void showSessionToast(const QString& type, const QString& text, std::chrono::milliseconds duration) override;
    QCoro::Task<std::optional<QString>> saveFilePicker(QString title, QString fileName, QString extension) override;
    void closeWindow() override;

    // The system's file dialog unless a test gives its own; `closeWindow` closes nothing unless given.
    void setSaveFilePicker(SaveFilePicker picker) { m_picker = std::move(picker); }
    void setCloseWindow(std::function<void()> close) { m_closeWindow = std::move(close); }

private:
    class Dialogs final : public SessionDialogs {
    public:
        explicit Dialogs(OverlayDialogManager& manager) : m_manager(&manager) {}
        void dismissAll() override;
        void dismissByTag(const QString& tag) override;
        bool existing(const QString& tag) const override;
        OverlayDialogManager* manager() const { return m_manager.data(); }

    private:
        QPointer<OverlayDialogManager> m_manager;
    };

    // The dialog manager of that session, or null once it is gone.
    OverlayDialogManager* managerFor(const QUuid& sessionId) const;

    Dialogs m_dialogs;
    DialogServices& m_services; // not owned
    FrameCoreCalls& m_core;     // not owned
    std::function<Overlay*()> m_overlay;
    SaveFilePicker m_picker;
    std::function<void()> m_closeWindow;
};
