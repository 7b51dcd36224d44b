/*
 * Computes the region covered by controls and makes it the layer's mask, so the pointer reaches
 * only those controls. An event filter on the whole widget tree below the layer reports children
 * that come or go and widgets that move, resize, show or hide. Each such event recomputes the
 * region from scratch, so no partial state has to be kept in step.
 */
#include "desktop/widgets/pass_through_layer.h"

#include <QChildEvent>
#include <QEvent>

namespace {

// The offset is the parent's origin in the layer's coordinates. If a child fills the layer and
// holds a button at (10, 10) sized 80 by 30, only the button's rectangle is added.
void addControls(const QWidget& parent, QPoint offset, QRegion& area)
{
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // isHidden, unlike a test for visibility, does not depend on the ancestors, so the area is
        // also right before the layer itself is shown.
        if (!child || child->isWindow() || child->isHidden() ||
            child->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        if (child->geometry() == parent.rect())
            addControls(*child, offset + child->pos(), area);
        else
            area += child->geometry().translated(offset);
    }
}

bool changesArea(QEvent::Type type)
{
    switch (type) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        return true;
    default:
        return false;
    }
}

} // namespace

PassThroughLayer::PassThroughLayer(QWidget* parent) : LayerStack(parent)
{
    updateArea();
}

QRegion PassThroughLayer::pointerArea() const
{
    QRegion area;
    addControls(*this, QPoint(0, 0), area);
    return area & rect();
}

void PassThroughLayer::watch(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || widget->isWindow())
        return;
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    for (QObject* child : widget->children())
        watch(child);
}

bool PassThroughLayer::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded)
        watch(static_cast<QChildEvent*>(event)->child());
    // The base class goes first because its resize handling resizes the layers, and the area must
    // be measured after that.
    const bool handled = LayerStack::event(event);
    if (changesArea(event->type()))
        updateArea();
    return handled;
}

bool PassThroughLayer::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = LayerStack::eventFilter(watched, event);
    if (event->type() == QEvent::ChildAdded)
        watch(static_cast<QChildEvent*>(event)->child());
    if (changesArea(event->type()))
        updateArea();
    return handled;
}

void PassThroughLayer::updateArea()
{
    const QRegion area = pointerArea();
    // An empty mask would mean no mask at all: with nothing to take, the whole layer lets the pointer
    // through.
    setAttribute(Qt::WA_TransparentForMouseEvents, area.isEmpty());
    if (area.isEmpty())
        clearMask();
    else
        setMask(area);
}
