// Reports the left Shift key going down and up anywhere inside one window (range selection in peer lists).
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

// Watches the native window of `window`, which sees each key once before the widgets do; other keys
// pass on. GUI thread only.
class ShiftKeyListener : public QObject {
public:
    ShiftKeyListener(QWidget* window, std::function<void(bool down)> onShift, QObject* parent = nullptr);
    ~ShiftKeyListener() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    std::function<void(bool)> m_onShift;
};
