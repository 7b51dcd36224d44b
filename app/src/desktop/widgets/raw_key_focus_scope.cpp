/*
 * Holds the keyboard focus for the child it wraps and passes key presses and releases to the input
 * sink. Keys are caught in event, ahead of the usual key handlers, while focus changes are
 * reported to the callback and then still handled by QWidget.
 */
#include "desktop/widgets/raw_key_focus_scope.h"

#include "models/input_sink.h"

#include <QKeyEvent>

RawKeyFocusScope::RawKeyFocusScope(InputSink& input, std::function<void(bool)> onFocusChange, QWidget* child,
                                   QWidget* parent)
    : QWidget(parent), m_input(input), m_onFocusChange(std::move(onFocusChange)), m_child(child)
{
    setObjectName(QStringLiteral("rawkeyFocusNode"));
    setFocusPolicy(Qt::StrongFocus);
    if (child) {
        child->setParent(this);
        // Focus given to the child lands here instead, so keys keep reaching the sink.
        child->setFocusProxy(this);
    }
}

void RawKeyFocusScope::resizeEvent(QResizeEvent*)
{
    if (m_child)
        m_child->setGeometry(rect());
}

void RawKeyFocusScope::showEvent(QShowEvent*)
{
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}

bool RawKeyFocusScope::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys the window would take as shortcuts come here as key presses instead.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Returning without calling QWidget::event matters: that function would use Tab and
        // Backtab to move the focus.
        m_input.handleKeyEvent(*static_cast<QKeyEvent*>(event));
        event->accept();
        return true;
    case QEvent::FocusIn:
        if (m_onFocusChange)
            m_onFocusChange(true);
        return QWidget::event(event);
    case QEvent::FocusOut:
        if (m_onFocusChange)
            m_onFocusChange(false);
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}
