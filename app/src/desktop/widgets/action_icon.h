// A small square button of the tab bar: an icon in a box, with hover background and a delayed tooltip.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class MyTheme;

// Owned by its parent widget; UI thread only. Without onTap it is disabled and grey. Colours follow
// the window's theme (not owned; outlives the widget).
class ActionIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 1000;
    static constexpr QRgb kCloseHoverBackground = 0xFFC42B1C;

    struct Config {
        QString message;   // translated tooltip text; empty: none
        QString iconAsset; // an "assets/…" SVG
        std::function<void()> onTap;
        std::function<void(QPoint globalPos)> onTapDown;
        bool isClose = false;
        int iconSize = 12;
        int boxSize = 27;
    };

    ActionIcon(Config config, MyTheme& theme, QWidget* parent = nullptr);

    bool hovered() const { return m_hover; }
    bool isEnabledAction() const { return bool(m_config.onTap); }
    const QString& message() const { return m_config.message; }
    QColor currentIconColor() const;
    QColor currentBackground() const;
    QSize sizeHint() const override { return {m_config.boxSize, m_config.boxSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Config m_config;
    MyTheme& m_theme;
    QTimer m_tooltipTimer;
    bool m_hover = false;
    bool m_pressed = false;
};
