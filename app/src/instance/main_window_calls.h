// The main window's answers to calls from other windows.
#pragma once

#include "platform/window_call_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

class WindowInstance;
struct WindowPages;

// Installs the main window's method handler on `main` (its window 0).
void installMainWindowMethodHandler(WindowInstance& main, const WindowPages& pages);

// One call to the main window; throws for an unknown method.
QCoro::Task<WindowCallValue> handleMainWindowCall(WindowInstance& main, const WindowPages& pages,
                                                  QString method, WindowCallValue argument, int fromWindowId);
