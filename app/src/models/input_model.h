// Input of one session towards the core: keys, mouse messages and where a pointer lands on the peer.
#pragma once

#include "common/observable.h"
#include "models/canvas_coords.h"
#include "models/input_sink.h"
#include "models/json_fields.h"
#include "models/pending_handler_log.h"
#include "models/relative_mouse_model.h"
#include "models/remote_window_coords.h"
#include "models/session_environment.h"
#include "models/to_release_keys.h"
#include "native/key_adapter.h"
#include "native/key_event_info.h"
#include "native/keyboard_lock_state.h"
#include "native/pointer_event_info.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FFI;
class QKeyEvent;
class QPointerEvent;
class TavrixImpl;

enum class MouseButtons { left, right, wheel, back, forward };

// The named options of a pointer message.
struct PointerMessageFlags {
    bool edgeScroll = false;
    bool moveCanvas = true;
    bool onExit = false;
};

// The button bits and type of a pointer event ("mousedown", "mouseup" or "mousemove").
struct PointerButtonsAndType {
    int buttons = 0;
    QString type;
};

// Owned by its FFI, holding it weakly; UI thread only. When the bundle is gone, nothing is sent.
class InputModel final : public InputSink {
public:
    static constexpr auto kInputSourceToolkit = "Input source 2";
    static constexpr auto kHidTapCharacter = "flutter_key";
    static constexpr std::chrono::milliseconds kHidTapHold{100};
    static constexpr int kPeerControlHoldPixels = 12;
    static constexpr double kEdgeSnap = 5;

    using PointerFlags = PointerMessageFlags;
    using MouseEventMap = PointerButtonsAndType;
    using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // Takes the session id from the parent, which must be alive.
    explicit InputModel(std::weak_ptr<FFI> parent);
    ~InputModel() override;
    InputModel(const InputModel&) = delete;
    InputModel& operator=(const InputModel&) = delete;

    // Reads the session's trackpad speed (10 to 1000 %); anything else is stored back as 100.
    QCoro::Task<> updateTrackpadSpeed();
    // Reads the mode from the core once and caches it; no answer caches "legacy".
    QCoro::Task<> updateKeyboardMode();

    // Keyboard side.
    QUuid sessionId() const { return m_sessionId; }
    QString keyboardMode;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    ToReleaseKeys toReleaseKeys;
    Observable<bool>& relativeMouseMode() override { return m_relativeMouseMode; }
    bool waylandKeyboardAllowed = true;

    bool keyboardPerm() const;
    bool isViewOnly() const;
    bool isViewCamera() const;
    std::optional<QString> peerPlatform() const;
    QString peerVersion() const;
    bool showMyCursor() const;
    bool useEdgeScroll() const;

    // Every key event of the view; always handled.
    bool handleKeyEvent(const QKeyEvent& event) override;
    bool handleKeyEvent(const KeyEventInfo& event);
    void handleKeyDownEventModifiers(const KeyEventInfo& event);
    void handleKeyUpEventModifiers(const KeyEventInfo& event);
    void newKeyboardMode(const QString& character, int usbHid, bool downOrUp);
    int _buildLockModes() const; // NOLINT: the name the callers use
    Json& modify(Json& message) const;
    void resetModifiers();
    void enterOrLeave(bool enter) override;
    QCoro::Task<> tapHidKey(int usbHid);
    void exitRelativeMouseModeWithKeyRelease();

    KeyboardLockState& lockState() { return m_lockState; }
    // Replaces the 100 ms wait of a HID tap (tests).
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }

    // Mouse side.
    int lastButtons = 0;
    QPointF lastPointerPos;
    bool movedSinceEnter = false;
    bool pointerInsideImage = false;
    Observable<bool> isPhysicalMouse{false};
    std::function<void()> cancelPointerLockDebounce;
    void setCancelPointerLockDebounce(std::function<void()> cancel) override;
    int64_t lastWheelMicros = 0;
    bool stopFling = true;

    // Wheel and trackpad (input_model_wheel.cpp).
    static constexpr int kTrackpadSpeedDefault = 100;
    static constexpr std::chrono::milliseconds kFlingTick{30};
    int trackpadSpeed = kTrackpadSpeedDefault;
    double trackpadSpeedFactor = 1.0;
    double lastScale = 1.0;
    QPointF lastTrackpadDelta;
    QPointF linuxTrackpadRemainder;
    bool flingRunning = false;
    // A scroll of `delta` logical pixels (positive y scrolls down).
    void onWheel(QPointF delta);
    // A trackpad gesture: its start and end position, and each update's pan step and accumulated scale.
    void onPanZoomStart(QPointF position);
    void onPanZoomUpdate(QPointF pan, double scale);
    void onPanZoomEnd(QPointF position);
    static QPointF _filterTrackpadDeltaAxis(QPointF delta); // NOLINT
    // Stops a running fling and cancels its timer.
    void waitLastFlingDone();
    // A touch message of `type` ("pan_start", "pan_update", "pan_end"); the update's position is a step.
    void handlePointerEvent(const QString& type, QPointF position);

    // The toolkit's pointer events, routed by what they are: a second button's press or release is
    // a move with the new buttons whichever handler it reaches.
    void onPointDownImage(const QPointerEvent& event) override;
    void onPointUpImage(const QPointerEvent& event) override;
    void onPointMoveImage(const QPointerEvent& event) override;
    void onPointHoverImage(const QPointerEvent& event) override;
    void onPointerEvent(const QPointerEvent& event);
    // An unphased wheel event is the wheel; a phased one (momentum dropped) and a native gesture are
    // the trackpad's pan and zoom.
    void onPointerSignalImage(const QWheelEvent& event) override;
    void onPointerPanZoomStart(const QNativeGestureEvent& event) override;
    void onPointerPanZoomUpdate(const QNativeGestureEvent& event) override;
    void onPointerPanZoomEnd(const QNativeGestureEvent& event) override;
    // Moves the canvas and the local cursor with the mouse; sends nothing.
    void handleCameraHover(QPointF windowPos) override;
    void onPointDown(const PointerEventInfo& event);
    void onPointUp(const PointerEventInfo& event);
    void onPointMove(const PointerEventInfo& event);
    void onPointHover(const PointerEventInfo& event);

    MouseEventMap _getMouseEvent(const PointerEventInfo& event, const QString& type); // NOLINT
    std::optional<Json> handleMouse(const MouseEventMap& map, QPointF position, PointerFlags flags = {});
    std::optional<Json> processEventToPeer(const MouseEventMap& map, QPointF position,
                                           PointerFlags flags = {});
    bool _checkPeerControlProtected(double x, double y); // NOLINT
    std::optional<Json> refreshMousePos();
    void tryMoveEdgeOnExit(QPointF position) override;
    QCoro::Task<> sendMouse(QString type, MouseButtons button);
    QCoro::Task<> tap(MouseButtons button);
    QCoro::Task<> tapDown(MouseButtons button);
    QCoro::Task<> tapUp(MouseButtons button);
    static QString buttonsText(int buttons);
    static QString mouseButtonText(MouseButtons button);

    // On: whether the request was accepted; off: always true.
    bool setRelativeMouseMode(bool enabled);
    void updatePointerLockCenter() override;
    void updateImageWidgetSize(QSizeF size) override;
    void onWindowBlur() override;
    void onWindowFocus() override;
    bool isRelativeMouseModeSupported() const;
    void disposeRelativeMouseMode();
    RelativeMouseModel& relativeMouse() { return *m_relativeMouse; }

    // Pointer position mapping.
    bool refreshCoordsOnMove = false;
    std::optional<QRectF> windowFrame;
    std::shared_ptr<QList<RemoteWindowCoords>> otherWindowCoords =
        std::make_shared<QList<RemoteWindowCoords>>();

    std::optional<QPointF> handlePointerDevicePos(const QString& kind, bool moveFlag, const QString& type,
                                                  double x, double y, int buttons = 1,
                                                  PointerFlags flags = {});
    static std::optional<QPointF>
    _handlePointerDevicePos(const std::optional<QString>& peerPlatform, // NOLINT
                            const QString& kind, const CanvasCoords& canvas,
                            const std::optional<QRectF>& rect, const QString& type, int buttons, double x,
                            double y, bool onExit);
    static QPointF setNearestEdge(const QRectF& rect, double x, double y);
    static std::optional<QPointF> getPointInRemoteRect(const std::optional<QString>& peerPlatform,
                                                       const QString& kind, const QString& type,
                                                       const QRectF& rect, int buttons, double x, double y);
    bool _isInCurrentWindow(double x, double y) const; // NOLINT

    // Pointer position mapping across windows (input_model_coords.cpp).
    // Sends {"x", "y"} (truncated toward zero) with the keyboard permission, outside camera views.
    QCoro::Task<> moveMouse(double x, double y);
    // The first entry whose window holds (x, y) x ratio, edges included.
    static std::optional<RemoteWindowCoords> findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                                              double y, double ratio);
    // Appends the other remote windows' coordinates (with their offset to this window) to `list` and
    // answers this window's frame, none when it cannot be read. Throws what the main window's call or
    // the decoding of its answer throws.
    static QCoro::Task<std::optional<QRectF>>
    fillRemoteCoordsAndGetCurFrame(SessionEnvironment environment,
                                   std::shared_ptr<QList<RemoteWindowCoords>> list);

private:
    std::shared_ptr<FFI> bundle() const { return m_parent.lock(); }
    // The bundle's bindings, or none when the bundle or its core is gone.
    TavrixImpl* core() const;
    void sendMouseMessage(const Json& message);
    void sendMouseText(const QString& text);
    void sendWheelText(const char* type, qint64 x, qint64 y);
    void sendTouchMessage(const Json& message);
    void scheduleFling(QPointF delta);
    void cancelFlingTimer();
    int64_t nowMicros() const;
    void scheduleOtherWindowCoordsRefresh();

    // Reads of the canvas, cursor and other-window records that the input path depends on.
    double canvasLeftToEdge() const;
    double canvasTopToEdge() const;
    double canvasDevicePixelRatio() const;
    void canvasFollowPointer(double x, double y, bool edgeScroll, bool moveCanvas);
    bool cursorPeerControlProtected() const;
    bool cursorLocalHasMouse() const;
    void setCursorLocalHasMouse(bool value);

    std::weak_ptr<FFI> m_parent;
    QUuid m_sessionId;
    Observable<bool> m_relativeMouseMode{false};
    std::unique_ptr<KeyAdapter> m_keyAdapter;
    KeyboardLockState m_lockState;
    std::unique_ptr<RelativeMouseModel> m_relativeMouse;
    bool m_watcherDisposed = false;
    Sleeper m_sleep;
    std::optional<int> m_flingTimer; // a handle on the session's clock
    double m_gestureScale = 1.0;     // the native gesture's accumulated zoom
};
