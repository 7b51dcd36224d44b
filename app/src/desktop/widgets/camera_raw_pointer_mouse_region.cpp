/*
 * Lays a widget over a child view and takes the pointer for it: enter, leave and press go to
 * optional callbacks, and a move with no button held goes to the input sink as a camera hover. The
 * constructor makes the child ignore the mouse so that the events land here, and each resize
 * stretches the child over the whole region.
 */
#include "desktop/widgets/camera_raw_pointer_mouse_region.h"

#include "models/input_sink.h"

#include <QMouseEvent>

#include <algorithm>

CameraRawPointerMouseRegion::CameraRawPointerMouseRegion(InputSink& input, QWidget* child, Handlers handlers,
                                                         QWidget* parent)
    : QWidget(parent), m_input(input), m_child(child), m_handlers(std::move(handlers))
{
    // Without tracking Qt sends moves only while a button is held, and those are the ones the
    // hover branch drops.
    setMouseTracking(true);
    if (child) {
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void CameraRawPointerMouseRegion::resizeEvent(QResizeEvent*)
{
    if (m_child)
        m_child->setGeometry(rect());
}

bool CameraRawPointerMouseRegion::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (m_handlers.onEnter)
            m_handlers.onEnter();
        return true;
    case QEvent::Leave:
        if (m_handlers.onExit)
            m_handlers.onExit();
        return true;
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a double click as this type, so a fast second press still
    // reaches the handler.
    case QEvent::MouseButtonDblClick:
        if (m_handlers.onPointerDown)
            m_handlers.onPointerDown();
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        event->accept();
        return true;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton) {
            const QPointF position = mouse->scenePosition();
            // The position is relative to the window, not to this widget. A y above the top is
            // raised to 0, so (40, -3) is sent as (40, 0).
            m_input.handleCameraHover(QPointF(position.x(), std::max(0.0, position.y())));
        }
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
