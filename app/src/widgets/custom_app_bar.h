// The title strip of the floating chat window: its content, with every drag over it reported.
#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class CustomAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    // `onPanUpdate` receives each drag step's movement; takes ownership of `content`.
    CustomAppBar(std::function<void(QPointF delta)> onPanUpdate, QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QPointF)> m_onPanUpdate;
    std::optional<QPointF> m_last;
};
