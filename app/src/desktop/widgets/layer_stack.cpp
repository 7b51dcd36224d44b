/*
 * Gives every direct child widget the stack's full rectangle on each resize, and a new layer at
 * once when added.
 */
#include "desktop/widgets/layer_stack.h"

LayerStack::LayerStack(QWidget* parent) : QWidget(parent) {}

void LayerStack::addLayer(QWidget* layer)
{
    layer->setParent(this);
    layer->setGeometry(rect());
    layer->raise();
    layer->show();
}

void LayerStack::resizeEvent(QResizeEvent*)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
}
