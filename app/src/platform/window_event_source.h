// The window events every page of a window hears: focus, blur, minimise, restore, maximise,
// unmaximise, resize, move and full screen on or off.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

enum class WindowEventKind {
    focus,
    blur,
    minimize,
    restore,
    maximize,
    unmaximize,
    resize,
    move,
    enterFullScreen,
    leaveFullScreen
};

// A child of the window it watches; UI thread only.
class WindowEventSource : public QObject {
    Q_OBJECT
public:
    explicit WindowEventSource(QWidget* window);

signals:
    void windowEvent(WindowEventKind kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};
