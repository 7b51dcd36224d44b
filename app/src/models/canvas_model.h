// Where and how large the peer's screen is shown in the remote view: scale, offsets, scrolling and
// edge scrolling.
#pragma once

#include "common/observable.h"
#include "models/change_notifier.h"
#include "models/edge_scroll_fallback_state.h"
#include "models/scroll_controller.h"
#include "models/scroll_style.h"
#include "models/view_style.h"
#include "utils/frame_ticker.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class FFI;

// Owned by its FFI, holding it weakly; UI thread only. View measures are logical pixels of the
// window, display sizes peer pixels, `scale` logical pixels per peer pixel. Observers are told after
// a change (they repaint).
class CanvasModel : public ChangeNotifier {
public:
    static constexpr int kDefaultEdgeScrollEdgeThickness = 100;
    static constexpr int kDefaultDisplayWidth = 1080;
    static constexpr int kDefaultDisplayHeight = 720;

    // Takes the session id from the parent, which must be alive.
    explicit CanvasModel(std::weak_ptr<FFI> parent);
    ~CanvasModel();

    double x() const { return m_x; }
    double y() const { return m_y; }
    double scale() const { return m_scale; }
    double devicePixelRatio() const { return m_devicePixelRatio; }
    double scrollX() const { return m_scrollX; }
    double scrollY() const { return m_scrollY; }
    ScrollStyle scrollStyle() const { return m_scrollStyle; }
    QSizeF size() const { return m_size; }
    int edgeScrollEdgeThickness() const { return m_edgeScrollEdgeThickness; }
    EdgeScrollState edgeScrollState() const { return m_edgeScrollState; }
    bool useBumpMouse() const { return m_useBumpMouse; }
    const ViewStyle& lastViewStyle() const { return m_lastViewStyle; }
    QString peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }
    ScrollController& horizontal() { return m_horizontal; }
    ScrollController& vertical() { return m_vertical; }
    Observable<bool> imageOverflow{false};

    // Distances from the window's edges to the view.
    double windowBorderWidth() const;
    double tabBarHeight() const;
    double leftToEdge() const { return windowBorderWidth(); }
    double rightToEdge() const { return windowBorderWidth(); }
    double topToEdge() const { return tabBarHeight() + windowBorderWidth(); }
    double bottomToEdge() const { return windowBorderWidth(); }

    QSizeF getSize() const;
    QSizeF updateSize();
    int getDisplayWidth() const;
    int getDisplayHeight() const;
    bool cursorEmbedded() const;
    double getAdjustY() const;

    // Reads the session's view style; null changes nothing. Equal inputs are skipped except "custom".
    QCoro::Task<> updateViewStyle(bool refreshMousePos = true);
    // Reads the stored scroll style (null: scrollauto); an unknown text throws and keeps the old style.
    QCoro::Task<> updateScrollStyle();
    // For "original" and "custom" outside scrollauto: resets the fractions, then reads them again after
    // `delay`.
    QCoro::Task<> tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<QString> style);
    void updateScrollPercent();
    void setScrollPercent(double x, double y);
    // (positions, maxima) of the two controllers.
    std::pair<QPointF, QPointF> getScrollInfo() const;
    void pushScrollPositionToUI(double x, double y);
    void resetOffset();
    void moveDesktopMouse(double x, double y);
    void updateLocalCursor();
    void activateLocalCursor();
    void update(double x, double y, double scale);
    void clear();

    // Edge scrolling. The fallback must be made before any pointer move arrives; a null ticker gives
    // the desktop's precise frame timer.
    void initializeEdgeScrollFallback(std::unique_ptr<FrameTicker> ticker = nullptr);
    EdgeScrollFallbackState& edgeScrollFallbackState();
    // Reads the stored edge band width; null keeps the current one.
    QCoro::Task<> initializeEdgeScrollEdgeThickness();
    void updateEdgeScrollEdgeThickness(int thickness);
    void rearmEdgeScroll() { m_edgeScrollState = EdgeScrollState::armed; }
    void disableEdgeScroll();
    void cancelEdgeScroll();
    QCoro::Task<> edgeScrollMouse(double x, double y);
    void performEdgeScroll(QPointF delta);

private:
    void resetScroll() { setScrollPercent(0, 0); }
    void resetCanvasOffset(int displayWidth, int displayHeight);
    void setLocalCursorMoved(bool checkKeyboard);

    std::weak_ptr<FFI> m_parent;
    QUuid m_sessionId;
    QString m_peerId;
    double m_x = 0;
    double m_y = 0;
    double m_scale = 1;
    double m_devicePixelRatio = 1;
    QSizeF m_size{0, 0};
    double m_scrollX = 0;
    double m_scrollY = 0;
    ScrollStyle m_scrollStyle = ScrollStyle::scrollauto;
    int m_edgeScrollEdgeThickness = kDefaultEdgeScrollEdgeThickness;
    EdgeScrollState m_edgeScrollState = EdgeScrollState::inactive;
    std::unique_ptr<EdgeScrollFallbackState> m_edgeScrollFallback;
    bool m_useBumpMouse = true;
    ViewStyle m_lastViewStyle = ViewStyle::defaultViewStyle();
    ScrollController m_horizontal;
    ScrollController m_vertical;
};
