// An outlined button 150 wide whose one-line label shrinks (to 12 pt at least) to fit.
#pragma once

#include "common/observable.h"

#include <QAbstractButton>

#include <functional>

class DialogServices;

class FixedWidthButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr qreal kLabelSize = 20;
    static constexpr qreal kMinLabelSize = 12;

    // `label` is a translation key.
    FixedWidthButton(DialogServices& services, std::function<void()> onTap, const QString& label,
                     QWidget* parent = nullptr);

    Observable<bool>& hovered() { return m_hovered; }
    Observable<bool>& pressed() { return m_pressed; }
    // The label's size after shrinking to fit.
    qreal labelPointSize() const { return m_labelFont.pointSizeF(); }
    QColor borderColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont m_labelFont;
    Observable<bool> m_hovered{false};
    Observable<bool> m_pressed{false};
};
