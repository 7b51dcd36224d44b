// The lifecycle of a remote-desktop tab's page: its session bundle, the session's start, its wiring
// into the window, the first-image work, the Wayland keyboard normalisation and the disposal.
#pragma once

#include "common/observable.h"
#include "desktop/pages/remote_window_services.h"
#include "platform/window_event_source.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BlockableOverlayState;
class DesktopTabController;
class FFI;
class InputSink;
class OverlayDialogManager;
class QTimer;
class ToolbarState;

// The values a remote page is made with; fixed at construction.
struct RemotePageArgs {
    QString id;
    QString password;
    std::optional<bool> isSharedPassword;
    std::optional<bool> forceRelay;
    QString switchUuid;
    std::optional<QUuid> sessionId;
    std::optional<int> tabWindowId;
    std::optional<int> display;
    std::optional<QList<qint32>> displays;
    QPointer<DesktopTabController> tabController;
    std::shared_ptr<ToolbarState> toolbarState;
};

// Shared by the page widget and the page's own disposal, which outlives the widget: the state, the
// bundle and the per-peer states stay until the disposal ends. `mounted` is false from the widget's
// end on; timers and tasks of a gone page check it. UI thread only.
class RemotePageState : public QObject, public std::enable_shared_from_this<RemotePageState> {
    Q_OBJECT
public:
    static constexpr int kPointerLockCenterDebounceMs = 100;
    static constexpr int kPrivacyModeSwitchGraceSecs = 3;

    RemotePageState(RemoteWindowServices& services, RemotePageArgs args);
    ~RemotePageState() override;

    // Starts the session and wires it into the window. A refused start leaves a message box
    // (type "error", title "Connection Error", the core's text) whose OK closes this tab.
    void initState();
    // Closes the session (or keeps it for the window that took the tab) and releases the page's
    // models; the per-peer states go last, while the bundle's registry entry is still this page's.
    QCoro::Task<> dispose();
    // The window ends with this page's session still open (its disposal not begun, or not yet at the
    // core's close): the core session is closed now unless the tab went to another window.
    void closeSessionAtWindowEnd(struct CloseSessionOnDispose* marks);

    const RemotePageArgs& args() const { return m_args; }
    const QString& peerId() const { return m_args.id; }
    std::shared_ptr<FFI> ffi() const { return m_ffi; }
    InputSink& input() const;
    RemoteWindowServices& services() const { return m_services; }
    bool mounted() const { return m_mounted; }
    // False once the window instance is gone: the state may outlive it, its services not.
    bool windowAlive() const { return !m_window.isNull(); }
    void unmount() { m_mounted = false; }
    std::optional<QString> startError() const { return m_startError; }

    Observable<bool>& showRemoteCursor() const { return *m_showRemoteCursor; }
    Observable<bool>& zoomCursor() const { return *m_zoomCursor; }
    Observable<bool>& remoteCursorMoved() const { return *m_remoteCursorMoved; }
    Observable<bool>& keyboardEnabled() const { return *m_keyboardEnabled; }
    Observable<bool>& cursorOverImage() { return m_cursorOverImage; }
    bool windowBlurred() const { return m_windowBlurred; }
    std::shared_ptr<BlockableOverlayState> overlayState() const { return m_overlayState; }
    // The session's own dialog manager (the window's for a page without a bundle).
    OverlayDialogManager& dialogs() const;
    // A new blockable overlay state (flag false, new key), bound to the session's dialogs.
    void renewOverlayState();
    const QString& wakeLockKey() const { return m_wakeLockKey; }
    bool pointerLockCenterPending() const;

    // The raw-key focus view of the page, set by the page's view.
    void setFocusNode(QWidget* node) { m_focusNode = node; }
    QWidget* focusNode() const { return m_focusNode; }

    // The toolbar's image hook.
    void setImageHook(const QString& key, std::function<void(bool)> callback);
    void clearImageHook(const QString& key);

    // The view's handlers.
    void enterView();
    void leaveView(QPointF position);
    void onPointerDown();
    void onFocusChange(bool focused);
    void onWindowEvent(WindowEventKind kind);
    void updatePointerLockCenterIfNeeded();
    void cancelPointerLockCenterDebounceTimer();

    QCoro::Task<> normalizeWaylandKeyboardModeIfNeeded();
    bool waylandNormalized() const { return m_waylandNormalized; }

private:
    void firstImageWork();
    void afterFirstFrame();
    QObject* lifetimeOwner() const;

    RemoteWindowServices& m_services;
    QPointer<QObject> m_window; // the window instance
    RemotePageArgs m_args;
    std::shared_ptr<FFI> m_ffi;
    Observable<bool>* m_showRemoteCursor = nullptr; // per-peer states; removed at the disposal's end
    Observable<bool>* m_zoomCursor = nullptr;
    Observable<bool>* m_remoteCursorMoved = nullptr;
    Observable<bool>* m_keyboardEnabled = nullptr;
    Observable<bool> m_cursorOverImage{false};
    bool m_windowBlurred = false;
    std::shared_ptr<BlockableOverlayState> m_overlayState;
    QString m_wakeLockKey;
    QPointer<QWidget> m_focusNode;
    QTimer* m_pointerLockCenterTimer = nullptr; // owned (child), at most one pending
    QString m_imageHookKey;
    std::function<void(bool)> m_imageHookCallback;
    bool m_watchingPeerInfo = false;
    QMetaObject::Connection m_windowEvents;
    bool m_waylandNormalized = false;
    bool m_waylandNormalizing = false;
    bool m_mounted = true;
    bool m_disposed = false;
    bool m_closeSession = true;   // the disposal's decision
    bool m_sessionClosed = false; // the disposal's close has run
    std::optional<QString> m_startError;
};
