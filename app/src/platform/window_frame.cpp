#include "platform/window_frame.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The top resize band: takes the presses over the content's top edge and resizes the window.
class WindowFrame::ResizeBand final : public QWidget {
public:
    explicit ResizeBand(WindowFrame& frame) : QWidget(&frame), m_frame(frame) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const Qt::Edges edges = m_frame.resizeEdgesAt(mapToParent(event->position().toPoint()));
        if (edges && event->button() == Qt::LeftButton && m_frame.windowHandle()) {
            m_frame.windowHandle()->startSystemResize(edges);
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    WindowFrame& m_frame;
};

WindowFrame::WindowFrame(QWidget* parent) : QWidget(parent, Qt::Window)
{
    m_background = palette().color(QPalette::Window);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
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
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        m_layout->addWidget(content);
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
