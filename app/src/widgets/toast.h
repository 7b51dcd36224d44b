// Short notices over a window: a rounded box with the text for 3 seconds, letting the pointer
// through; several stack, each on its own timer.
#pragma once

#include <QPointF>
#include <QString>

#include <chrono>

class DialogServices;
class Overlay;

inline constexpr std::chrono::milliseconds kToastDuration{3000};

struct ToastOptions {
    std::chrono::milliseconds duration = kToastDuration;
    bool loading = false;      // a spinning indicator instead of the text
    bool error = false;        // the text in red
    bool clickToClose = false; // a click on the box closes it
    bool replace = false;      // takes the place of the replacing toast already shown
    QPointF alignment = QPointF(0, 0.8);
};

// `alignment` runs from -1 (left, top) to 1 (right, bottom). Nothing happens without an overlay.
void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text,
               QPointF alignment = QPointF(0, 0.8));
void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text,
               const ToastOptions& options);

// Puts a fingerprint on the clipboard and says so; an empty one only says there is none.
void onCopyFingerprint(DialogServices& services, Overlay* windowOverlay, const QString& fingerprint);
