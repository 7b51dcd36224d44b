// The handle bar beside the session toolbar: the drag grip, full screen, minimise and collapse.
#pragma once

#include "widgets/toolbar/toolbar_geometry.h"

#include <QFrame>
#include <QString>

#include <functional>

class QAbstractButton;

class DraggableShowHide : public QFrame {
    Q_OBJECT
public:
    static constexpr int kThickness = 20;

    struct Args {
        ToolbarEdge edge = ToolbarEdge::top;
        bool collapsed = false;
        bool fullscreen = false;
        bool allowMultiEdgeDock = false;
        std::function<QString(const QString&)> translate;
        // In the toolbar's coordinates.
        std::function<void(QPointF)> onGripPressed;
        std::function<void(QPointF)> onGripMoved;
        std::function<void()> onGripReleased;
        std::function<void(bool)> setFullscreen;
        std::function<void()> setMinimize;
        std::function<void()> switchCollapse;
        QWidget* toolbar = nullptr; // maps the grip's positions
    };

    explicit DraggableShowHide(Args args, QWidget* parent = nullptr);

    // How far the pointer moves on the grip before a drag starts.
    static int dragStartDistance();

    // While a drag is under way the bar shows nothing; its grip keeps the pointer.
    void setGhost(bool ghost);
    QWidget* grip() const { return m_grip; }
    QAbstractButton* fullscreenButton() const { return m_fullscreen; }
    QAbstractButton* minimizeButton() const { return m_minimize; }
    QAbstractButton* collapseButton() const { return m_collapse; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Args m_args;
    bool m_ghost = false;
    QWidget* m_grip = nullptr;
    QAbstractButton* m_fullscreen = nullptr;
    QAbstractButton* m_minimize = nullptr; // only in full screen
    QAbstractButton* m_collapse = nullptr;
};
