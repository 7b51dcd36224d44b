// The session state of one FFI and the dispatcher of its core events by name.
#pragma once

#include "common/observable.h"
#include "models/cached_peer_data.h"
#include "models/change_notifier.h"
#include "models/json_fields.h"
#include "models/peer_info.h"
#include "utils/deferred_runner.h"

#include <QRectF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FFI;
class FfiModel;

// The dispatcher: handles one decoded event with the session id and peer id bound into it.
using SessionEventDispatcher = std::function<QCoro::Task<void>(const Json&)>;

// Touch use's virtual mouse; nothing on the desktop reads or changes it after construction.
struct VirtualMouseMode {
    explicit VirtualMouseMode(FfiModel* owner) : owner(owner) {}
    bool showVirtualMouse = false;
    bool showVirtualJoystick = false;
    double virtualMouseScale = 1;
    FfiModel* owner; // not owned
};

// Owned by its FFI, which it holds weakly; UI thread only. Observers are told after changes.
class FfiModel : public ChangeNotifier {
public:
    // The number of event names the dispatcher knows.
    static int knownEventCount();
    // Whether the dispatcher has a row for exactly this name.
    static bool isKnownEvent(const QString& name);

    // Takes the session id from the parent, which must be alive.
    explicit FfiModel(std::weak_ptr<FFI> parent);
    ~FfiModel();

    CachedPeerData cachedPeerData;
    // Replaced by a fresh record on clear; a holder of the old one keeps a record that no longer changes.
    std::shared_ptr<PeerInfo> pi = std::make_shared<PeerInfo>();
    std::optional<int> lastSelectedDisplay;
    std::optional<int> pendingMonitorRestoreDisplay;
    // A handle on the window's clock while a restore is pending.
    std::optional<DeferredRunner::Handle> pendingMonitorRestoreTimer;
    std::optional<QRectF> rect;
    std::shared_ptr<PermissionMap> permissions; // the very map of cachedPeerData
    std::optional<bool> secure;
    std::optional<bool> direct;
    bool touchMode = false;
    VirtualMouseMode virtualMouseMode{this};
    // Handles on the window's clock while pending.
    std::optional<DeferredRunner::Handle> reconnectTimer;
    std::optional<DeferredRunner::Handle> restartTimer;
    int reconnectTimeout = 1;
    std::optional<std::chrono::steady_clock::time_point> offlineSince;
    bool viewOnly = false;
    bool showMyCursor = false;
    Observable<bool> waitForImageDialogShow{true};
    // Every pending one: a second notice adds a timer without cancelling the first.
    std::vector<DeferredRunner::Handle> waitForImageTimer;
    Observable<bool> waitForFirstImage{true};
    bool textureRenderSwitched = false;
    std::optional<DeferredRunner::Handle> screenshotTimer;

    std::shared_ptr<FFI> parent() const { return m_parent.lock(); }
    QUuid sessionId() const { return m_sessionId; }

    void clear();
    SessionEventDispatcher startEventListener(const QUuid& sessionId, const QString& peerId);
    // What a dispatcher made by startEventListener runs, for a caller that owns the event.
    static QCoro::Task<void> dispatchEvent(std::weak_ptr<FFI> parent, QUuid sessionId, QString peerId,
                                           Json event);
    // Makes this model the window's receiver of unclaimed global events.
    void updateEventListener(const QUuid& sessionId, const QString& peerId);

    void updateLastCursorId(const Json& event);
    void handleCursorId(const Json& event);
    QCoro::Task<> handleCursorData(Json event);
    void _handleUseTextureRender(const Json& event,
                                 const QUuid& sessionId); // NOLINT: the name the callers use

    // Applies "peer_info": the peer's texts, its displays and the start of the wait for an image.
    QCoro::Task<> handlePeerInfo(Json event, QString peerId, bool fromCache);
    QCoro::Task<> handleCachedPeerData(CachedPeerData data, QString peerId);
    void setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType);
    // Empties the map and copies `map` into it; the map object stays the same.
    void setPermissions(const PermissionMap& map);
    void clearPermissions() { permissions->clear(); }
    void cancelPendingMonitorRestore();
    // Stops the restore's timer; the pending display stays.
    void cancelPendingMonitorRestoreTimer();
    std::optional<int> takePendingMonitorRestore();
    static Display evtToDisplay(const Json& object) { return Display::fromJson(object); }

    // Whether the session may send input; a permission the peer never named counts as granted.
    bool keyboard() const;
    void setViewOnly(const QString& peerId, bool viewOnly);
    void setShowMyCursor(bool show);
    QCoro::Task<> checkDesktopKeyboardMode();

    // Displays shown now and the core's view of them.
    std::optional<QRectF> displaysRect() const;
    std::optional<QRectF> globalDisplaysRect() const;
    bool isOriginalResolution() const;
    bool isOriginalResolutionSet() const;
    bool isVirtualDisplayResolution() const;
    QCoro::Task<> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
    QCoro::Task<> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);
    // A JSON list of {"width","height"}, or an object holding one under "resolutions"; nothing keeps the
    // list.
    void handleResolutions(const std::optional<QString>& text);
    // The connection's audit record; its query comes with the session's side features.
    QCoro::Task<> _queryAuditGuid(QString peerId); // NOLINT: the name the callers use

    bool isPeerAndroid() const { return pi->platform == QLatin1String("Android"); }
    bool isPeerLinux() const { return pi->platform == QLatin1String("Linux"); }

    QCoro::Task<> handleSyncPeerInfo(Json event, QUuid sessionId, QString peerId);
    QCoro::Task<> handlePlatformAdditions(Json event);
    QCoro::Task<> handleSwitchDisplay(Json event, QUuid sessionId, QString peerId);
    QCoro::Task<> handleFollowCurrentDisplay(Json event, QUuid sessionId, QString peerId);
    void updatePermission(const Json& event, const QString& peerId);
    void updateBlockInputState(const Json& event, const QString& peerId);
    QCoro::Task<> updatePrivacyMode(QUuid sessionId, QString peerId);
    void _handleSyncPeerOption(const Json& event, const QString& peerId); // NOLINT
    // Message boxes and reconnection.
    void handleMsgBox(const Json& event, const QUuid& sessionId);
    QCoro::Task<> showMsgBox(QUuid sessionId, QString type, QString title, QString text, QString link,
                             bool hasRetry);
    bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
    void showPrivacyFailedDialog(const QUuid& sessionId, const QString& type, const QString& title,
                                 const QString& text, const QString& link, bool hasRetry);
    QCoro::Task<> showRelayHintDialog(QUuid sessionId, QString type, QString title, QString text);
    void showConnectedWaitingForImage(const QUuid& sessionId, const QString& type, const QString& title,
                                      const QString& text);
    void reconnect(const QUuid& sessionId, bool forceRelay);
    void cancelMsgBox(const Json& event, const QUuid& sessionId);
    void handleToast(const Json& event);
    void handleMultipleWindowsSession(const Json& event, const QUuid& sessionId);
    // Cancels every timer of this Part that is pending; the handles are cleared.
    void cancelReconnectTimer();
    void cancelRestartTimer();
    void cancelWaitForImageTimers();
    void cancelScreenshotTimer();

    // Side features.
    void _handlePortableServiceRunning(const Json& event); // NOLINT
    void onUrlSchemeReceived(const Json& event);
    void _handlePrinterRequest(const Json& event, const QUuid& sessionId); // NOLINT
    void _handleScreenshot(const Json& event, const QUuid& sessionId);     // NOLINT
    void handlePluginManager(const Json& event);
    void handlePluginEvent(const Json& event, const QUuid& sessionId);
    void handlePluginReload(const Json& event);
    void handlePluginOption(const Json& event);
    void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos);

private:
    void restartReconnect(const QUuid& sessionId);
    std::chrono::steady_clock::time_point steadyNow() const;
    void cancelOnClock(std::optional<DeferredRunner::Handle>& handle);
    void decidePendingMonitorRestore(const FFI& ffi, int reportedDisplay, bool fromCache);
    std::optional<QRectF> getDisplaysRect(const QList<Display>& displays, bool useDisplayScale) const;
    void updateSessionWidthHeight(const QUuid& sessionId);
    QList<Display> decodeDisplays(const QString& text) const;

    std::weak_ptr<FFI> m_parent;
    QUuid m_sessionId;
};
