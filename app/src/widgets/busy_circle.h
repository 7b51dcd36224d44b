// The circular progress indicator of loading dialogs and waiting views: a turning arc.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class BusyCircle : public QWidget {
    Q_OBJECT
public:
    explicit BusyCircle(int size = 36, QColor colour = QColor::fromRgba(0xFF0071FF),
                        QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    QTimer m_timer; // runs while the circle exists
};
