// The session toolbar over a remote page: its row of items with the handle bar, shown once the
// stored flags are read and the docking is applied, collapsing 5 s after the pointer entered the
// image unless pinned, and dragged by its grip along the top edge or to any edge.
#pragma once

#include "desktop/widgets/remote_toolbar_handle.h"
#include "utils/deferred_runner.h"
#include "widgets/toolbar/toolbar_geometry.h"

#include <QPointer>
#include <QRegion>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ClipboardTextReader;
class FFI;
class OverlayDialogManager;
class PeerInfo;
class RemoteToolbarMemory;
class StateGlobal;
class ToolbarCoreCalls;
class ToolbarState;

// What the toolbar uses of its window; everything outlives the toolbar.
struct RemoteToolbarServices {
    std::shared_ptr<ToolbarCoreCalls> core;
    RemoteToolbarMemory* memory = nullptr;
    DeferredRunner* clock = nullptr; // the collapse timer; null: Qt timers
    StateGlobal* stateGlobal = nullptr;
    std::function<void()> minimize;
    std::function<QString(const QString&)> translate;
    std::function<void(const QString&)> showToast;
    std::shared_ptr<ClipboardTextReader> clipboard;
    // The peer's privacy-mode key; empty while none is active.
    std::function<QString()> privacyModeKey;
};

// Covers the whole page; only the toolbar, its handle bar and the dragged copy take the pointer
// (inputRegion). UI thread only.
class RemoteToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAutoHideDelay{5000};
    static constexpr char kAllowMultiEdgeOption[] = "allow-multi-edge-toolbar-dock";
    static constexpr char kAllowMonitorSwitchOption[] = "allow-monitor-switch-main-toolbar";
    static constexpr char kEdgeOption[] = "remote-menubar-edge";
    static constexpr char kFractionOption[] = "remote-menubar-frac";
    static constexpr char kDragXOption[] = "remote-menubar-drag-x";
    static constexpr char kDragLeftOption[] = "remote-menubar-drag-left";
    static constexpr char kDragRightOption[] = "remote-menubar-drag-right";

    using ImageHookSetter = std::function<void(const QString& key, std::function<void(bool)> callback)>;
    using ImageHookCleaner = std::function<void(const QString& key)>;

    // `rebuild` (the page's) is accepted and not used.
    RemoteToolbar(QString peerId, std::weak_ptr<FFI> ffi, ToolbarState& state, ImageHookSetter setImageHook,
                  ImageHookCleaner clearImageHook, std::function<void()> rebuild,
                  RemoteToolbarServices services, QWidget* parent = nullptr);
    ~RemoteToolbar() override;

    // The page's inputs changed (peer information set or replaced, displays, first image): a
    // docking synchronisation without force after the frame, and the row built anew.
    void didUpdateWidget();

    // What the pointer may hit; empty while nothing is shown.
    QRegion inputRegion() const;

    int triggerAutoHide();
    QCoro::Task<> syncDockingOptions(bool force);

    // Dragging by the grip, in this widget's coordinates (the page under the tab bar).
    void gripPressed(QPointF position);
    void gripMoved(QPointF position);
    void gripReleased();

    // State, for the views and tests.
    ToolbarEdge dockEdge() const { return m_dockEdge; }
    double dockFraction() const { return m_dockFraction; }
    bool dragging() const { return m_dragging; }
    bool dockingReady() const { return m_dockingReady; }
    bool multiEdgeDockApplied() const { return m_multiEdgeDockApplied; }
    bool dockingSyncPending() const { return m_dockingSyncPending; }
    std::optional<ToolbarEdge> previewEdge() const { return m_previewEdge; }
    std::optional<double> previewFraction() const { return m_previewFraction; }
    std::optional<QSizeF> toolbarSize() const { return m_toolbarSize; }
    std::pair<double, double> dragBounds() const { return {m_leftBound, m_rightBound}; }
    bool pointerOverImage() const { return m_pointerOverImage; }
    QWidget* toolbarView() const { return m_frame; }
    DraggableShowHide* handleBar() const { return m_handle; }
    QWidget* dragPreview() const { return m_preview; }
    QWidget* dragCopy() const { return m_copy; }
    QWidget* rowItem(const QString& objectName) const;

signals:
    void inputRegionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initState();
    void applyCachedDocking(bool& force);
    void afterFrame(std::function<void()> work);
    void autoCollapse();
    void rebuild();
    QWidget* buildRow(bool horizontal);
    void buildHandle(bool horizontal);
    void place();
    void measure();
    void updatePreview();
    void updateInputRegion();
    void readDragBounds();
    void deferDockingOptionsSync();
    void syncDockingOptionsAfterDragIfNeeded();
    void setFullscreen(bool fullscreen);
    void fixGrabOffset(QPointF position);
    void endDrag();
    void watchPeerInfo();
    QUuid sessionId() const;

    QString m_peerId;
    std::weak_ptr<FFI> m_ffi;
    ToolbarState& m_state; // the tab's; outlives the toolbar
    ImageHookSetter m_setImageHook;
    ImageHookCleaner m_clearImageHook;
    RemoteToolbarServices m_services;
    QString m_hookKey;
    std::unique_ptr<QtDeferredRunner> m_ownClock;
    DeferredRunner* m_clock = nullptr;
    std::optional<DeferredRunner::Handle> m_autoHide;
    int m_autoHideCounter = 0;
    bool m_pointerOverImage = false;

    ToolbarEdge m_dockEdge = ToolbarEdge::top;
    double m_dockFraction = 0.5;
    bool m_dragging = false;
    std::optional<ToolbarEdge> m_previewEdge;
    std::optional<double> m_previewFraction;
    std::optional<QSizeF> m_toolbarSize;
    bool m_multiEdgeDockApplied = false;
    bool m_dockingReady = false;
    bool m_dockingSyncPending = false;
    int m_dockingSyncEpoch = 0;
    int m_dragEpoch = 0;

    // The handle bar's bounds and the drag under way.
    bool m_boundsRead = false;
    double m_leftBound = 0;
    double m_rightBound = 1;
    bool m_dragAllowMultiEdge = false; // as the handle bar was built
    std::optional<QPointF> m_pointerDownPosition;
    std::optional<QPointF> m_grabOffset;
    std::optional<double> m_grabAlongEdge;
    std::optional<QSizeF> m_dragToolbarSize;
    QPointF m_copyGrab; // the pointer within the dragged copy

    QPointer<QWidget> m_frame; // owned (child); null while nothing is shown
    QPointer<DraggableShowHide> m_handle;
    QWidget* m_preview = nullptr; // owned (child)
    QWidget* m_copy = nullptr;    // owned (child)
    bool m_rebuildPending = false;
    std::weak_ptr<PeerInfo> m_watchedPeerInfo;
    // What the handle bar was last built for: its build restarts the collapse timer.
    std::optional<std::tuple<bool, bool, bool>> m_handleBuiltFor;
};

// Shows the keyboard-type chooser when the platforms need it; nothing to choose here yet.
void showKBLayoutTypeChooserIfNeeded(const QString& peerPlatform, OverlayDialogManager& dialogManager);
