// A window with a tab-bar stand-in above a focus scope that hands every key, focus change and pointer
// event of the view to an InputSink, as the remote page's focus scope does. Events go in through
// the window, so Qt's own delivery finds the focus widget and the widget under the pointer.
#pragma once

#include <QPoint>
#include <QString>

#include <memory>

class InputSink;

class FocusScopeWindow {
public:
    FocusScopeWindow(InputSink& sink, int tabBarHeight);
    ~FocusScopeWindow();

    // Shows and activates the window and gives the view the focus; false when that fails.
    bool show();
    bool focusTabBar();

    // A key as the platform hands it to Qt: evdev code and XKB keysym.
    void key(bool press, int qtKey, int evdev, unsigned keysym, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void mouseMove(QPoint windowPos);
    void mousePress(Qt::MouseButton button, QPoint windowPos);
    void mouseRelease(Qt::MouseButton button, QPoint windowPos);

private:
    struct Widgets;
    std::unique_ptr<Widgets> m;
};
