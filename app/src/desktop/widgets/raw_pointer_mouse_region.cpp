/*
 * Catches pointer events over the child and routes each kind to its own call on the input sink.
 * The child is transparent to the mouse, so the region receives the events in its place. Enter,
 * press, release and move also record the pointer's position, which is handed to onExit when the
 * pointer leaves. The cursor is kept separately and applied on entry and whenever it is set.
 */
#include "desktop/widgets/raw_pointer_mouse_region.h"

#include "models/input_sink.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

RawPointerMouseRegion::RawPointerMouseRegion(InputSink& input, QWidget* child, Handlers handlers,
                                             QWidget* parent)
    : QWidget(parent), m_input(input), m_child(child), m_handlers(std::move(handlers))
{
    // Without tracking, moves would arrive only while a button is held, and the hover branch would
    // never run.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    if (child) {
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent hides a widget, so it has to be shown again.
        child->show();
    }
}

QSize RawPointerMouseRegion::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QWidget::sizeHint();
}

void RawPointerMouseRegion::setRegionCursor(std::optional<QCursor> cursor)
{
    m_cursor = std::move(cursor);
    applyCursor();
}

void RawPointerMouseRegion::applyCursor()
{
    // viewOnly is asked only here, so a change in its answer takes effect at the next entry or
    // setRegionCursor call.
    const bool viewOnly = m_handlers.viewOnly && m_handlers.viewOnly();
    if (m_cursor && !viewOnly)
        setCursor(*m_cursor);
    else
        unsetCursor();
}

void RawPointerMouseRegion::resizeEvent(QResizeEvent*)
{
    if (m_child)
        m_child->setGeometry(rect());
}

bool RawPointerMouseRegion::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // For a region at (0, 40) in its window, a pointer at (5, 5) is stored as (5, 45).
        m_lastPosition = mapTo(window(), static_cast<QEnterEvent*>(event)->position());
        applyCursor();
        if (m_handlers.onEnter)
            m_handlers.onEnter();
        return true;
    case QEvent::Leave:
        if (m_handlers.onExit)
            m_handlers.onExit(m_lastPosition);
        return true;
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press. Handling both alike gives the sink a
    // press for each release.
    case QEvent::MouseButtonDblClick: {
        // Qt's kinds as they come; the input side's pointer adapter turns a second button into a move.
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_lastPosition = mapTo(window(), mouse->position());
        // The handler runs before the sink sees the press, so what it changes is already in place.
        if (m_handlers.onPointerDown)
            m_handlers.onPointerDown();
        m_input.onPointDownImage(*mouse);
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_lastPosition = mapTo(window(), mouse->position());
        m_input.onPointUpImage(*mouse);
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_lastPosition = mapTo(window(), mouse->position());
        // buttons() tells which buttons are held during the move: a drag goes to the move call, a
        // free pointer to hover.
        if (mouse->buttons() != Qt::NoButton)
            m_input.onPointMoveImage(*mouse);
        else
            m_input.onPointHoverImage(*mouse);
        event->accept();
        return true;
    }
    case QEvent::Wheel:
        m_input.onPointerSignalImage(*static_cast<QWheelEvent*>(event));
        event->accept();
        return true;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_input.onPointerPanZoomStart(*gesture);
            break;
        case Qt::EndNativeGesture:
            m_input.onPointerPanZoomEnd(*gesture);
            break;
        // Whatever lies between begin and end, such as zoom, rotate or pan, counts as an update.
        default:
            m_input.onPointerPanZoomUpdate(*gesture);
            break;
        }
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
