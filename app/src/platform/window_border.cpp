#include "platform/window_border.h"

#include "common/state_global.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

WindowBorderLine::WindowBorderLine(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark)
{
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WindowBorderLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // black87 on light, grey on dark
    const QColor colour = m_dark ? QColor(0xFF9E9E9E) : QColor(0xDE000000);
    painter.fillRect(QRectF(0, 0, width(), m_dark ? kDarkHeight : kLightHeight), colour);
}

QWidget* workaroundWindowBorder(bool isWin10, bool darkTheme, StateGlobal& state, QWidget* child)
{
    if (!isWin10)
        return child;
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new WindowBorderLine(darkTheme, container);
    layout->addWidget(line);
    layout->addWidget(child, 1);
    const QPointer<WindowBorderLine> guarded(line);
    const auto follow = [guarded, &state](bool) {
        if (guarded)
            guarded->setVisible(!state.maximized.value() && !state.fullscreen.value());
    };
    state.maximized.listen(follow);
    state.fullscreen.listen(follow);
    follow(false);
    return container;
}
