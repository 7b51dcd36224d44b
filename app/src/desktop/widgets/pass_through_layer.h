// A layer over a page whose empty area lets the pointer through to the layers below it.
#pragma once

#include "desktop/widgets/layer_stack.h"

#include <QRegion>

// Takes the pointer only over the visible controls in it: a child that fills its parent (a layer of
// its own) counts by its own controls, and a child marked transparent for mouse events not at all.
// The area is the layer's mask, which also clips what the layer paints, so its controls draw inside
// their own rectangles. UI thread only.
class PassThroughLayer : public LayerStack {
    Q_OBJECT
public:
    explicit PassThroughLayer(QWidget* parent = nullptr);

    // In this layer's coordinates.
    QRegion pointerArea() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void updateArea();
};
