#include "widgets/window_session_ui.h"

#include "models/ffi.h"
#include "utils/detached_task.h"
#include "utils/platform_helpers.h"
#include "widgets/audit_dialog.h"
#include "widgets/close_connection.h"
#include "widgets/connection_dialogs.h"
#include "widgets/elevation_dialogs.h"
#include "widgets/file_transfer_dialogs.h"
#include "widgets/msg_box.h"
#include "widgets/toast.h"

#include <QFileDialog>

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

OverlayDialogManager* WindowSessionUi::managerFor(const QUuid& sessionId) const
{
    if (!m_windowDialogs)
        return nullptr;
    OverlayDialogManager* own = sessionManager(sessionId);
    return own ? own : m_windowDialogs.data();
}

FileTransferDialogs* WindowSessionUi::fileTransferDialogs(const QUuid& sessionId)
{
    OverlayDialogManager* manager = managerFor(sessionId);
    if (!manager)
        return nullptr;
    // A manager at the address of a gone one gets its own.
    std::unique_ptr<OverlayFileTransferDialogs>& dialogs = m_fileDialogs[manager];
    if (!dialogs || !dialogs->attached())
        dialogs = std::make_unique<OverlayFileTransferDialogs>(*manager);
    return dialogs.get();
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
                             const QString& text, const QString& link, SessionMsgBoxOptions options)
{
    OverlayDialogManager* manager = managerFor(sessionId);
    if (!manager)
        return;
    MsgBoxOptions box;
    box.onSubmit = std::move(options.onSubmit);
    if (options.reconnect) {
        box.reconnect = [reconnect = std::move(options.reconnect)](OverlayDialogManager&, QUuid, bool) {
            reconnect();
        };
    }
    box.reconnectTimeout = options.reconnectTimeout;
    ::msgBox(sessionId, type, title, text, link, *manager, std::move(box));
}

void WindowSessionUi::showLoading(const QUuid& sessionId, const QString& text, std::function<void()> onCancel)
{
    if (OverlayDialogManager* manager = managerFor(sessionId))
        manager->showLoading(text, std::move(onCancel));
}

void WindowSessionUi::openDialog(std::weak_ptr<FFI> weak, SessionDialogRequest request)
{
    const auto session = weak.lock();
    if (!session)
        return;
    if (!m_windowDialogs)
        return;
    OverlayDialogManager* manager = sessionDialogManager(*session);
    if (!manager)
        manager = m_windowDialogs.data();
    const QString& type = request.type;
    const QString& title = request.title;
    const QString& text = request.text;
    switch (request.kind) {
    case SessionDialogKind::password:
        runDetached(enterPasswordDialog(weak, *manager), QStringLiteral("Failed to show the login dialog:"));
        break;
    case SessionDialogKind::userLogin:
        runDetached(enterUserLoginDialog(weak, *manager, request.tip, request.canRememberAccount),
                    QStringLiteral("Failed to show the login dialog:"));
        break;
    case SessionDialogKind::userLoginAndPassword:
        runDetached(enterUserLoginAndPasswordDialog(weak, *manager, request.tip, request.canRememberAccount),
                    QStringLiteral("Failed to show the login dialog:"));
        break;
    case SessionDialogKind::twoFactor:
        enter2FaDialog(weak, *manager);
        break;
    case SessionDialogKind::wrongPassword:
        wrongPasswordDialog(weak, *manager, type, title, text);
        break;
    case SessionDialogKind::waitAccept:
        showWaitAcceptDialog(*manager, type, title, text);
        break;
    case SessionDialogKind::onBlock:
        showOnBlockDialog(weak, *manager, type, title, text);
        break;
    case SessionDialogKind::waitUac:
        showWaitUacDialog(weak, *manager, type);
        break;
    case SessionDialogKind::elevationError:
        showElevationError(weak, *manager, type, title, text);
        break;
    case SessionDialogKind::windowsSessions:
        showWindowsSessionsDialog(weak, *manager, title, text, request.sessions);
        break;
    case SessionDialogKind::relayHint:
        showRelayHint(weak, *manager, type, title, text);
        break;
    case SessionDialogKind::waitingForImage:
        showWaitingForImage(weak, *manager, type, title, text);
        break;
    case SessionDialogKind::screenshot:
        showScreenshotDialog(weak, *manager, [this](QString t, QString f, QString e) {
            return saveFilePicker(std::move(t), std::move(f), std::move(e));
        });
        break;
    case SessionDialogKind::printerRequest:
        showPrinterRequestDialog(weak, *manager, m_core, request.printerJobId, request.printerJobPath);
        break;
    }
}

QCoro::Task<bool> WindowSessionUi::showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> session,
                                                                       std::optional<QString> type,
                                                                       QString title, QString text)
{
    const auto alive = session.lock();
    OverlayDialogManager* manager = alive && m_windowDialogs ? sessionDialogManager(*alive) : nullptr;
    if (!manager)
        co_return false;
    co_return co_await ::showConnEndAuditDialogCloseCanceled(std::move(session), *manager, std::move(type),
                                                             std::move(title), std::move(text));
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

void WindowSessionUi::showSessionToast(const QString& type, const QString& text,
                                       std::chrono::milliseconds duration)
{
    ToastOptions options;
    options.duration = duration;
    options.loading = text.isEmpty();
    options.error = type.contains(QLatin1String("error"));
    options.clickToClose = !options.loading;
    options.replace = true;
    ::showToast(m_services, m_overlay ? m_overlay() : nullptr, text, options);
}

QCoro::Task<std::optional<QString>> WindowSessionUi::saveFilePicker(QString title, QString fileName,
                                                                    QString extension)
{
    if (m_picker) {
        auto picked = m_picker(std::move(title), std::move(fileName), std::move(extension));
        co_return co_await std::move(picked);
    }
    const QString path =
        QFileDialog::getSaveFileName(nullptr, title, fileName, QStringLiteral("*.") + extension);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

void WindowSessionUi::closeWindow()
{
    if (m_closeWindow)
        m_closeWindow();
}

OverlayDialogManager* sessionDialogManager(FFI& ffi)
{
    return dynamic_cast<OverlayDialogManager*>(&ffi.dialogManager());
}
