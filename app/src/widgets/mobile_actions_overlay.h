// The overlay entry of a session's floating bar of touch actions (back, home, recent apps, hide),
// placed at its stored position or, the first time, at the bottom centre.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

// The stored position of the bar ("draggablePositionMobile" of the session's draggable positions).
class DraggableKeyPosition {
public:
    static constexpr QPointF kUnset{-999999, -999999};
    virtual ~DraggableKeyPosition() = default;
    virtual QPointF position() const = 0;
    bool isInvalid() const { return position() == kUnset; }
    // Sets and stores the position.
    virtual void update(QPointF position) = 0;
    // Moves the stored position back onto the screen for a view of that size at that scale.
    virtual void tryAdjust(double width, double height, double scale) = 0;
};

struct MobileActionsSession {
    std::function<double()> canvasScale; // the session view's scale (1 without one)
    std::function<void()> onMobileBack;
    std::function<void()> onMobileHome;
    std::function<void()> onMobileApps;
};

// The bar itself (DraggableMobileActions): its position, size, scale and actions.
struct MobileActionsBarSpec {
    DraggableKeyPosition* position = nullptr;
    double width = 200;
    double height = 45;
    double scale = 1;
    std::function<void()> onBack, onHome, onApps, onHide;
};
using MobileActionsBarFactory = std::function<QWidget*(const MobileActionsBarSpec&)>;

// Works the bar's scale and position out for a screen of `screen` size and returns its spec.
MobileActionsBarSpec mobileActionsBarSpec(DraggableKeyPosition& position, QSizeF screen,
                                          const MobileActionsSession& session, std::function<void()> onHide);

// A layer that lets the pointer through except over the bar, which is built again whenever the
// layer is laid out. The position object outlives the entry.
QWidget* makeMobileActionsOverlayEntry(std::function<void()> onHide, MobileActionsSession session,
                                       DraggableKeyPosition& position, MobileActionsBarFactory bar);
