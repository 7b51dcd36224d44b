/*
 * Wraps the page in a container that gives it the full area and lays a one-pixel-high line widget
 * over its top edge. The container passes on the page's size hints, so the wrapping does not
 * change the size asked for. Listeners on the shared window state show or hide the line.
 */
#include "platform/window_border.h"

#include "common/state_global.h"

#include <QPainter>
#include <QPointer>

WindowBorderLine::WindowBorderLine(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark)
{
    // Widget heights are whole pixels; the fractional height, 0.6 or 0.2, is applied when
    // painting.
    setFixedHeight(1);
    // The line covers the top of the page, so clicks there have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WindowBorderLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // black87 on light, grey on dark
    const QColor colour = m_dark ? QColor(0xFF9E9E9E) : QColor(0xDE000000);
    painter.fillRect(QRectF(0, 0, width(), m_dark ? kDarkHeight : kLightHeight), colour);
}

namespace {

// The content fills it; the line lies over the content's top edge (as the frame's resize band does),
// so the page is not moved down by it.
class BorderedContent final : public QWidget {
public:
    BorderedContent(QWidget* child, WindowBorderLine* line) : m_child(child), m_line(line)
    {
        child->setParent(this);
        line->setParent(this);
        // Siblings are stacked in order; without this a page parented later could cover the line.
        line->raise();
    }

    QSize sizeHint() const override { return m_child ? m_child->sizeHint() : QWidget::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return m_child ? m_child->minimumSizeHint() : QWidget::minimumSizeHint();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // There is no layout here, so both children are placed by hand on each resize.
        if (m_child)
            m_child->setGeometry(rect());
        if (m_line)
            m_line->setGeometry(0, 0, width(), m_line->height());
    }

private:
    QPointer<QWidget> m_child;
    QPointer<WindowBorderLine> m_line;
};

} // namespace

QWidget* workaroundWindowBorder(bool isWin10, bool darkTheme, StateGlobal& state, QWidget* child)
{
    if (!isWin10)
        return child;
    auto* line = new WindowBorderLine(darkTheme);
    auto* container = new BorderedContent(child, line);
    // The listeners may run after the line is gone; the pointer then reads null and they do
    // nothing.
    const QPointer<WindowBorderLine> guarded(line);
    // The bool passed in is ignored because both states count: leaving maximised while in full
    // screen must keep the line hidden.
    const auto follow = [guarded, &state](bool) {
        if (guarded)
            guarded->setVisible(!state.maximized.value() && !state.fullscreen.value());
    };
    state.maximized.listen(follow);
    state.fullscreen.listen(follow);
    follow(false);
    return container;
}
