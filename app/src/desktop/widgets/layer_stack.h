// A stack of layers that each fill the stack, bottom first in the order added.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class LayerStack : public QWidget {
    Q_OBJECT
public:
    explicit LayerStack(QWidget* parent = nullptr);

    // Takes ownership; the layer goes on top.
    void addLayer(QWidget* layer);
    // Takes ownership; the child goes on top at its own size, `top` and `right` units from those edges.
    void addTopRight(QWidget* child, int top, int right);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget* child);

    struct Corner {
        QPointer<QWidget> child;
        int top = 0;
        int right = 0;
    };
    QList<Corner> m_corners;
};
