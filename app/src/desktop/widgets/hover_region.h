// A region that reports the pointer entering and leaving it; its child fills it.
#pragma once

#include <QWidget>

#include <functional>

class HoverRegion : public QWidget {
    Q_OBJECT
public:
    HoverRegion(QWidget* child, std::function<void()> onEnter, std::function<void()> onLeave,
                QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child; // owned (Qt child)
    std::function<void()> m_onEnter;
    std::function<void()> m_onLeave;
};
