// A rounded icon button that changes colour while hovered, with a tooltip after 300 ms.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QTimer>

#include <chrono>
#include <functional>

class MenuButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTooltipDelay{300};

    // Takes ownership of `icon`.
    MenuButton(std::function<void()> onPressed, QColor colour, QColor hoverColour, QWidget* icon,
               QString tooltip, QMargins padding = QMargins(5, 1, 5, 1), QWidget* parent = nullptr);

    bool hovered() const { return m_hovered; }
    QColor currentColour() const { return m_hovered ? m_hoverColour : m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor m_colour;
    QColor m_hoverColour;
    QString m_tooltip;
    bool m_hovered = false;
    QTimer m_tooltipTimer;
};
