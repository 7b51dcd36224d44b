/*
 * Switches a piece of UI off for mouse and keyboard without disabling it. Blocking makes the
 * content transparent to the mouse, so clicks land on this wrapper and are swallowed, and takes
 * the focus policy from the content and its descendants; unblocking puts the saved policies back.
 */
#include "widgets/prevent_mouse_key.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

PreventMouseKey::PreventMouseKey(bool block, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    setBlocked(block);
}

void PreventMouseKey::setBlocked(bool block)
{
    // Blocking twice must not reach the code below: it would save NoFocus as the policy to
    // restore, and the controls would stay out of the focus chain.
    if (block == m_blocked || !m_content) {
        m_blocked = block;
        return;
    }
    m_blocked = block;
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, block);
    if (block) {
        // NoFocus does not take focus from a control that already has it, so it is cleared
        // explicitly.
        if (QWidget* focused = QApplication::focusWidget(); focused && m_content->isAncestorOf(focused))
            focused->clearFocus();
        QList<QWidget*> controls = m_content->findChildren<QWidget*>();
        // findChildren returns descendants only, so the content itself is added by hand.
        controls.prepend(m_content);
        for (QWidget* control : controls) {
            m_focusPolicies.append({control, control->focusPolicy()});
            control->setFocusPolicy(Qt::NoFocus);
        }
        return;
    }
    // A control deleted meanwhile is skipped.
    for (const auto& [control, policy] : m_focusPolicies)
        if (control)
            control->setFocusPolicy(policy);
    m_focusPolicies.clear();
}

void PreventMouseKey::mousePressEvent(QMouseEvent* event)
{
    if (m_blocked)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void PreventMouseKey::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_blocked)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
}

PreventMouseKey* preventMouseKeyBuilder(bool block, QWidget* content)
{
    return new PreventMouseKey(block, content);
}
