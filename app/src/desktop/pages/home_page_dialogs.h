// The dialogs, toasts and bars the home page shows, reached through the dialog area.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// Implemented over the window's dialog manager; UI thread only.
class HomePageDialogs {
public:
    virtual ~HomePageDialogs() = default;

    // A dialog with one "OK" button; completes when it is closed.
    virtual QCoro::Task<> showMessage(QString title, QString text) = 0;
    virtual void showToast(const QString& text) = 0;
    // A bar at the bottom of the window.
    virtual void showBar(const QString& text, std::chrono::milliseconds duration) = 0;
};
