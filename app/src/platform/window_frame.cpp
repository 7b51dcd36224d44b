/*
 * Builds a top-level window whose content fills it, with a thin band stacked over the content's
 * top edge for resizing. placeBand keeps the band at full width and on top after each change of
 * size, content or thickness. A press on the band either starts a system resize, as resizeEdgesAt
 * decides, or is sent on to the widget beneath. The close button and requestClose both obey the
 * prevent-close flag.
 */
#include "platform/window_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The top resize band: takes the presses over the content's top edge and resizes the window. Any
// other press (and the moves and the release that follow it) goes to the content under the band.
class WindowFrame::ResizeBand final : public QWidget {
public:
    explicit ResizeBand(WindowFrame& frame) : QWidget(&frame), m_frame(frame) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The band's own coordinates are mapped to the frame's, which resizeEdgesAt expects.
        const Qt::Edges edges = m_frame.resizeEdgesAt(mapToParent(event->position().toPoint()));
        if (edges && event->button() == Qt::LeftButton && m_frame.windowHandle()) {
            // The window system runs the drag from here, so the content gets no press.
            m_frame.windowHandle()->startSystemResize(edges);
            event->accept();
            return;
        }
        m_target = widgetBelow(event->position().toPoint());
        forward(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Qt sends the second press of a double click as this event, not as a press, and the
        // release before it cleared the target, so it is looked up again.
        m_target = widgetBelow(event->position().toPoint());
        forward(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        forward(event);
        // buttons() no longer holds the released button. With two buttons down, the target stays
        // until the second one is up.
        if (event->buttons() == Qt::NoButton)
            m_target = nullptr;
    }

private:
    QWidget* widgetBelow(QPoint position) const
    {
        QWidget* content = m_frame.m_content;
        if (!content)
            return nullptr;
        // childAt gives null where no child lies under the point; the content itself is then the
        // target.
        QWidget* below = content->childAt(content->mapFrom(&m_frame, mapToParent(position)));
        return below ? below : content;
    }
    void forward(QMouseEvent* event)
    {
        if (!m_target) {
            event->ignore();
            return;
        }
        const QPointF local = m_target->mapFrom(&m_frame, mapTo(&m_frame, event->position()));
        // Only the local position is rewritten for the target; the scene and global positions stay
        // as they were.
        QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
                         event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
        QCoreApplication::sendEvent(m_target, &copy);
        // Hands the target's verdict back, so Qt passes an event the target ignored on to the
        // band's parent.
        event->setAccepted(copy.isAccepted());
    }

    WindowFrame& m_frame;
    QPointer<QWidget> m_target; // the widget the last press went to
};

WindowFrame::WindowFrame(QWidget* parent) : QWidget(parent, Qt::Window)
{
    m_background = palette().color(QPalette::Window);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Has to exist before setResizeEdgeSize, which places it through placeBand.
    m_band = new ResizeBand(*this);
    setResizeEdgeSize(m_resizeEdgeSize);
    setAutoFillBackground(true);
    resize(kInitialSize);
}

void WindowFrame::setTitleBarHidden(bool hidden)
{
    if (hidden == m_titleBarHidden)
        return;
    m_titleBarHidden = hidden;
    // Read before the flag change, after which it would be false.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, hidden);
    // Changing the flags hides a shown window.
    if (wasVisible)
        show();
}

void WindowFrame::setBackgroundColor(const QColor& color)
{
    m_background = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
}

void WindowFrame::setContent(QWidget* content)
{
    // Deletion waits for the event loop, so content may be replaced from within one of its own
    // handlers.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        m_layout->addWidget(content);
    // A newly added child is stacked on top, so the band has to be raised over it again.
    placeBand();
}

void WindowFrame::setResizeEdgeSize(double size)
{
    m_resizeEdgeSize = size;
    placeBand();
}

QWidget* WindowFrame::resizeBand() const
{
    return m_band;
}

void WindowFrame::placeBand()
{
    // Rounded up so the band covers each row resizeEdgesAt accepts: a size of 4.2 accepts y = 4
    // and needs 5 pixels.
    const int thickness = static_cast<int>(std::ceil(m_resizeEdgeSize));
    m_band->setGeometry(0, 0, width(), std::max(0, thickness));
    m_band->setVisible(thickness > 0);
    m_band->raise();
}

void WindowFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBand();
}

// With size 5 and width 1280, y from 0 to 4 counts. There x from 0 to 4 gives top-left, 1275 to
// 1279 top-right, and the rest top alone.
Qt::Edges WindowFrame::resizeEdgesAt(QPoint pos) const
{
    const double band = m_resizeEdgeSize;
    if (band <= 0 || pos.y() < 0 || pos.y() >= band)
        return {};
    Qt::Edges edges = Qt::TopEdge;
    if (pos.x() < band)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= width() - band)
        edges |= Qt::RightEdge;
    return edges & kResizeEdges;
}

void WindowFrame::requestClose()
{
    if (m_preventClose) {
        emit closeRequested();
        return;
    }
    // hide() does not go through closeEvent, so closed is emitted here.
    hide();
    emit closed();
}

void WindowFrame::closeEvent(QCloseEvent* event)
{
    if (m_preventClose) {
        event->ignore();
        emit closeRequested();
        return;
    }
    event->accept();
    emit closed();
}
