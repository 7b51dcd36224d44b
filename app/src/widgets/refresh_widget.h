// A refresh button whose icon turns while its `spinning` value is true.
#pragma once

#include "common/observable.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// Owned by its page; UI thread only. `spinning` belongs to the page's model and outlives the button.
class RefreshWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 200;
    static constexpr int kHoverRadius = 6;

    RefreshWidget(std::function<void()> onPressed, QPixmap child, Observable<bool>& spinning,
                  QWidget* parent = nullptr);

    double turns() const { return m_turns; }
    bool hovered() const { return m_hover; }
    double angle() const { return m_angle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void addTurn();

    std::function<void()> m_onPressed;
    QPixmap m_child;
    Observable<bool>& m_spinning; // not owned
    QVariantAnimation m_rotation;
    double m_turns = 0; // only grows
    double m_angle = 0; // degrees shown now
    bool m_hover = false;
};
