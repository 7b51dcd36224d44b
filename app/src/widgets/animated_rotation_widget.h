// A clickable control that spins its child one full turn, over 200 ms, at each click.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

class AnimatedRotationWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTurnDuration{200};

    // Takes ownership of `child`, which is drawn turned (and takes no input of its own).
    AnimatedRotationWidget(std::function<void()> onPressed, QWidget* child,
                           std::function<void(bool)> onHover = {}, QWidget* parent = nullptr);

    double turns() const { return m_turns; }
    // The angle drawn now, in degrees.
    double angle() const { return m_angle; }
    const QVariantAnimation& animation() const { return m_animation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* m_child; // owned by this widget; rendered, never shown itself
    std::function<void()> m_onPressed;
    std::function<void(bool)> m_onHover;
    double m_turns = 0;
    double m_angle = 0;
    QVariantAnimation m_animation;
};
