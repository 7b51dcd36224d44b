// The session models' dialogs, tab closing and video refresh, answered by one window.
#pragma once

#include "models/session_ui_services.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/session_notices.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class DialogServices;
class FFI;
class FrameCoreCalls;
class Overlay;
class OverlayFileTransferDialogs;

// Owned by its window instance; the services and the core outlive it. Each session gets a dialog
// manager of its own, which its page points at its own overlay; the window's manager (the global
// FFI's) takes the message boxes of a session that has none. Once the window's manager is gone (the
// window is closing), nothing more is shown.
class WindowSessionUi final : public SessionUiServices {
public:
    using SessionUiServices::msgBox;

    // `sessionDialogs` is what each session's manager is made with; `overlay` gives the window's
    // overlay for toasts (null while there is none).
    WindowSessionUi(OverlayDialogManager& windowDialogs, OverlayDialogManager::Environment sessionDialogs,
                    DialogServices& services, FrameCoreCalls& core, std::function<Overlay*()> overlay = {});
    ~WindowSessionUi() override;

    std::shared_ptr<SessionDialogs> dialogManager(const QUuid& sessionId) override;
    // Through the window's dialog services to its tab controller.
    void closeConnection(const std::optional<QString>& peerId) override;
    QCoro::Task<> sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount) override;
    void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                const QString& link, SessionMsgBoxOptions options) override;
    void showLoading(const QUuid& sessionId, const QString& text, std::function<void()> onCancel) override;
    // Into the session's own manager (the window's for a session without one).
    void openDialog(std::weak_ptr<FFI> session, SessionDialogRequest request) override;
    QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> session,
                                                          std::optional<QString> type, QString title,
                                                          QString text) override;
    void showToast(const QString& text) override;
    QString showLoading(const QString& text) override;
    void showSessionToast(const QString& type, const QString& text,
                          std::chrono::milliseconds duration) override;
    QCoro::Task<std::optional<QString>> saveFilePicker(QString title, QString fileName,
                                                       QString extension) override;
    void closeWindow() override;
    // Over the session's own manager, else the window's.
    FileTransferDialogs* fileTransferDialogs(const QUuid& sessionId) override;

    // The system's file dialog unless a test gives its own; `closeWindow` closes nothing unless given.
    void setSaveFilePicker(SaveFilePicker picker) { m_picker = std::move(picker); }
    void setCloseWindow(std::function<void()> close) { m_closeWindow = std::move(close); }

    // The window ends: every session's dialogs complete now, while the services they use exist, and
    // none shows later.
    void detachSessionDialogs();

private:
    // The session's own manager while its bundle lives, else null.
    OverlayDialogManager* sessionManager(const QUuid& sessionId) const;
    // The session's own, else the window's while it is there.
    OverlayDialogManager* managerFor(const QUuid& sessionId) const;

    QPointer<OverlayDialogManager> m_windowDialogs;
    OverlayDialogManager::Environment m_sessionEnvironment;
    std::map<QUuid, std::weak_ptr<OverlayDialogManager>> m_sessions;
    DialogServices& m_services; // not owned
    FrameCoreCalls& m_core;     // not owned
    std::function<Overlay*()> m_overlay;
    SaveFilePicker m_picker;
    std::function<void()> m_closeWindow;
    std::map<const OverlayDialogManager*, std::unique_ptr<OverlayFileTransferDialogs>> m_fileDialogs;
};

// The bundle's own dialog manager, made by its window's services; null for a bundle made without them.
OverlayDialogManager* sessionDialogManager(FFI& ffi);
