/*
 * Stacks full-size child widgets, keeping the base apart from the upper layers so that it can be
 * replaced without touching them. Weak pointers let a layer deleted elsewhere drop out of
 * entries(), which also drives resizing.
 */
#include "platform/overlay.h"

#include <QResizeEvent>

Overlay::Overlay(QWidget* parent) : QWidget(parent) {}

void Overlay::insert(QWidget* entry)
{
    // An entry moved from another overlay leaves that one's layers.
    if (auto* previous = qobject_cast<Overlay*>(entry->parentWidget()); previous && previous != this) {
        previous->m_entries.removeAll(entry);
        if (previous->m_base == entry)
            previous->m_base = nullptr;
    }
    // setParent() hides the widget, so it has to be shown again below.
    entry->setParent(this);
    entry->setGeometry(rect());
    m_entries.append(entry);
    entry->show();
    entry->raise();
}

void Overlay::remove(QWidget* entry)
{
    if (!entry || entry->parentWidget() != this)
        return;
    m_entries.removeAll(entry);
    if (entry == m_base)
        m_base = nullptr;
    entry->hide();
    // Deferred, so a layer may remove itself from its own event handler.
    entry->deleteLater();
}

void Overlay::setBase(QWidget* base)
{
    if (m_base)
        remove(m_base);
    m_base = base;
    if (!base)
        return;
    base->setParent(this);
    base->setGeometry(rect());
    base->show();
    // A new child starts on top of its siblings and would cover the open layers.
    base->lower();
}

QList<QWidget*> Overlay::entries() const
{
    QList<QWidget*> all;
    if (m_base)
        all.append(m_base);
    for (const auto& entry : m_entries)
        if (entry)
            all.append(entry);
    return all;
}

void Overlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QWidget* entry : entries())
        entry->setGeometry(rect());
}
