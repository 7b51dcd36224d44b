// A stack of layers that each fill the stack, bottom first in the order added.
#pragma once

#include <QWidget>

class LayerStack : public QWidget {
    Q_OBJECT
public:
    explicit LayerStack(QWidget* parent = nullptr);

    // Takes ownership; the layer goes on top.
    void addLayer(QWidget* layer);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
