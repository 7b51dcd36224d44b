#include "desktop/widgets/layer_stack.h"

#include <QEvent>

#include <algorithm>

LayerStack::LayerStack(QWidget* parent) : QWidget(parent) {}

void LayerStack::addLayer(QWidget* layer)
{
    layer->setParent(this);
    layer->setGeometry(rect());
    layer->raise();
    layer->show();
}

void LayerStack::addTopRight(QWidget* child, int top, int right)
{
    child->setParent(this);
    m_corners.append({child, top, right});
    // Its size follows what it shows (a monitor that hides takes no space).
    child->installEventFilter(this);
    place(child);
    child->raise();
    child->show();
}

void LayerStack::place(QWidget* child)
{
    for (const Corner& corner : m_corners) {
        if (corner.child != child)
            continue;
        const QSize size = child->sizeHint().expandedTo(QSize(0, 0));
        child->setGeometry(width() - corner.right - size.width(), corner.top, size.width(), size.height());
    }
}

bool LayerStack::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        place(qobject_cast<QWidget*>(watched));
    return false;
}

void LayerStack::resizeEvent(QResizeEvent*)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool corner = std::any_of(m_corners.begin(), m_corners.end(),
                                        [child](const Corner& entry) { return entry.child == child; });
        if (corner)
            place(child);
        else
            child->setGeometry(rect());
    }
}
