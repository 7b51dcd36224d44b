/*
 * Forwards enter and leave events to two optional callbacks and adopts the child, if there is one.
 */
#include "desktop/widgets/hover_region.h"

HoverRegion::HoverRegion(QWidget* child, std::function<void()> onEnter, std::function<void()> onLeave,
                         QWidget* parent)
    : QWidget(parent), m_child(child), m_onEnter(std::move(onEnter)), m_onLeave(std::move(onLeave))
{
    if (child)
        child->setParent(this);
}

void HoverRegion::enterEvent(QEnterEvent*)
{
    if (m_onEnter)
        m_onEnter();
}

void HoverRegion::leaveEvent(QEvent*)
{
    if (m_onLeave)
        m_onLeave();
}

void HoverRegion::resizeEvent(QResizeEvent*)
{
    // No layout is installed, so this is what keeps the child at full size.
    if (m_child)
        m_child->setGeometry(rect());
}
