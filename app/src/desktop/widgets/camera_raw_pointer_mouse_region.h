// The camera view's pointer region: a press only reaches its handler, a hover moves the canvas.
#pragma once

#include <QWidget>

#include <functional>

class InputSink;

class CameraRawPointerMouseRegion : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> onEnter;
        std::function<void()> onExit;
        std::function<void()> onPointerDown;
    };

    CameraRawPointerMouseRegion(InputSink& input, QWidget* child, Handlers handlers,
                                QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    InputSink& m_input;
    QWidget* m_child; // owned (Qt child)
    Handlers m_handlers;
};
