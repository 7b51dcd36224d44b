// The multi-window facility: several top-level windows in one process, each run by its own window instance,
// and the named method calls between them.
#pragma once

#include "platform/window_call_value.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

class WindowEventSource;
class WindowFrame;

// A call or window operation the facility cannot carry out: no such window, no handler, or an
// argument that is not plain data.
class MultiWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One per process, owned by the process object; UI thread only. It owns every window's frame;
// window 0 is the process's first window (the main window), sub-windows get 1, 2, ... in creation order.
// A new sub-window's instance is started on the next turn of the event loop with the arguments
// "multi_window", its id and the JSON text, through the instance starter the process installs.
// Method calls are always queued: the callee's handler never runs inside the caller's call.
class MultiWindowFacility : public QObject {
    Q_OBJECT
public:
    using InstanceStarter = std::function<void(const QStringList& args)>;
    // (method, argument, calling window id) -> answer
    using MethodHandler = std::function<QCoro::Task<WindowCallValue>(QString, WindowCallValue, int)>;

    static constexpr int kMainWindowId = 0;

    explicit MultiWindowFacility(QObject* parent = nullptr);
    ~MultiWindowFacility() override;

    void setInstanceStarter(InstanceStarter starter) { m_starter = std::move(starter); }

    // Creates a hidden sub-window and starts its instance; returns its id.
    int createWindow(const QString& argumentsJson);
    // The frame of a window; window 0's frame is made on first use. Throws for an unknown sub-window.
    WindowFrame* frame(int windowId);
    bool hasWindow(int windowId) const;
    QList<int> getAllSubWindowIds() const;

    void setMethodHandler(int windowId, MethodHandler handler);
    // Sends `method` to `targetId` and awaits its answer. Throws MultiWindowError when the window or
    // its handler is missing or a value is not plain data, and whatever the handler throws.
    QCoro::Task<WindowCallValue> invokeMethod(int targetId, QString method, WindowCallValue argument,
                                              int fromId);

    void show(int windowId);
    void hide(int windowId);
    void focus(int windowId);
    // Closes the window; with prevent-close on this only reaches its close handler.
    void close(int windowId);
    void setPreventClose(int windowId, bool prevent);
    // The window's frame in physical pixels (the logical geometry times the device pixel ratio).
    QRectF getFrame(int windowId);
    void setFrame(int windowId, const QRectF& frame);
    void center(int windowId);
    void setTitle(int windowId, const QString& title);
    void setBackgroundColor(int windowId, const QColor& color);
    void setTitleBarHidden(int windowId, bool hidden);
    void setFullscreen(int windowId, bool fullscreen);
    bool isFullscreen(int windowId);
    void maximize(int windowId);
    bool isMaximized(int windowId);
    bool isHidden(int windowId);
    // The window's events (focus, blur, minimise, …), made on first use and ended with the window.
    WindowEventSource* windowEvents(int windowId);

signals:
    // The window closed for real; its frame is gone after this returns to the event loop.
    void windowClosed(int windowId);

private:
    WindowFrame* existingFrame(int windowId) const;
    WindowFrame* makeFrame(int windowId);

    InstanceStarter m_starter;
    QMap<int, QPointer<WindowFrame>> m_frames; // owned: deleted when the window closes or with the facility
    QMap<int, MethodHandler> m_handlers;
    int m_nextId = 1;
};

// Centres `frame` on the available area of the screen it is on.
void centerWindowFrame(WindowFrame* frame);
