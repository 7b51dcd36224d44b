// What a session needs of its window's dialogs, tabs and frame services, supplied by the page or window
// that owns the bundle. The session models sit below those layers and reach them only through this.
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FFI;
class FileTransferDialogs;

// The session's dialog manager as the models use it.
class SessionDialogs {
public:
    virtual ~SessionDialogs() = default;
    virtual void dismissAll() = 0;
    virtual void dismissByTag(const QString& tag) = 0;
    virtual bool existing(const QString& /*tag*/) const { return false; }
};

// What the generic message box adds to its type word's buttons.
struct SessionMsgBoxOptions {
    // Set with `reconnectTimeout`: a "Connection Error" box counts down to a "Reconnect" button.
    std::function<void()> reconnect;
    std::optional<int> reconnectTimeout; // seconds
    // Set: OK runs it instead of closing the connection.
    std::function<void()> onSubmit;
};

// The session dialogs the models open; each is shown in the session's own dialog manager.
enum class SessionDialogKind {
    password,             // the connection password
    userLogin,            // an OS account on the peer (`tip`, `canRememberAccount`)
    userLoginAndPassword, // both
    twoFactor,
    wrongPassword,   // type, title, text
    waitAccept,      // type, title, text
    onBlock,         // type, title, text
    waitUac,         // type
    elevationError,  // type, title, text
    windowsSessions, // title, text, `sessions` (a JSON text)
    relayHint,       // type, title, text (the tip already added)
    waitingForImage, // type, title, text
    screenshot,      // the three-button dialog of a finished screenshot
    printerRequest,  // `printerJobId`, `printerJobPath`
};

struct SessionDialogRequest {
    SessionDialogKind kind = SessionDialogKind::password;
    QString type;
    QString title;
    QString text;
    QString tip;
    bool canRememberAccount = true;
    QString sessions;
    int printerJobId = 0;
    QString printerJobPath;
};

class SessionUiServices {
public:
    virtual ~SessionUiServices() = default;

    // Makes the session's own dialog manager, over its page's overlay; called once, at the bundle's
    // first use of it, and kept by the bundle for its life.
    virtual std::shared_ptr<SessionDialogs> dialogManager(const QUuid& sessionId) = 0;
    // Closes the tab of that peer, or the selected tab without an id.
    virtual void closeConnection(const std::optional<QString>& peerId) = 0;
    // A refresh of every display (currentDisplay -1) or of the current one.
    virtual QCoro::Task<> sessionRefreshVideo(QUuid sessionId, int currentDisplay, int displayCount) = 0;
    // The message box of the session, among its own dialogs (the title and text are translated there).
    virtual void msgBox(const QUuid& sessionId, const QString& type, const QString& title,
                        const QString& text, const QString& link, SessionMsgBoxOptions options) = 0;
    void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                const QString& link)
    {
        msgBox(sessionId, type, title, text, link, {});
    }
    // The session's loading dialog; its cancel dismisses the session's dialogs, then runs `onCancel`.
    virtual void showLoading(const QUuid& sessionId, const QString& text, std::function<void()> onCancel) = 0;
    // Opens one of the session's dialogs; nothing happens when the session is gone.
    virtual void openDialog(std::weak_ptr<FFI> session, SessionDialogRequest request) = 0;
    // The end-of-connection note: true when the user cancelled the close (or chose a reconnect). A close
    // action's note has no message (`type` unset).
    virtual QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::weak_ptr<FFI> session,
                                                                  std::optional<QString> type, QString title,
                                                                  QString text) = 0;
    // A toast of the text as given, for 3 seconds.
    virtual void showToast(const QString& text) = 0;
    // The window's waiting dialog with the text; its tag for dismissByTag ("" where there is none).
    virtual QString showLoading(const QString& /*text*/) { return QString(); }
    // A session's toast: an empty text shows a loading toast; a type containing "error" shows red.
    virtual void showSessionToast(const QString& type, const QString& text,
                                  std::chrono::milliseconds duration) = 0;
    // The system's save-file dialog: the chosen path, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFilePicker(QString title, QString fileName,
                                                               QString extension) = 0;
    // Closes the window itself (after its sub-windows were closed).
    virtual void closeWindow() = 0;
    // The file-transfer questions of that session; none where the window shows none.
    virtual FileTransferDialogs* fileTransferDialogs(const QUuid& /*sessionId*/) { return nullptr; }
};
