#include "platform/window_frame.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

WindowFrame::WindowFrame(QWidget* parent) : QWidget(parent, Qt::Window)
{
    m_background = palette().color(QPalette::Window);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    setResizeEdgeSize(m_resizeEdgeSize);
    setAutoFillBackground(true);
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
}

void WindowFrame::setResizeEdgeSize(double size)
{
    m_resizeEdgeSize = size;
    m_layout->setContentsMargins(0, static_cast<int>(std::ceil(size)), 0, 0);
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

void WindowFrame::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = resizeEdgesAt(event->position().toPoint());
    if (edges && event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
