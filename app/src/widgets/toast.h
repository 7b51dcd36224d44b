// Short notices over a window: a rounded box with the text for 3 seconds, letting the pointer
// through; several stack, each on its own timer.
#pragma once

#include <QPointF>
#include <QString>

#include <chrono>

class DialogServices;
class Overlay;

inline constexpr std::chrono::milliseconds kToastDuration{3000};

// `alignment` runs from -1 (left, top) to 1 (right, bottom). Nothing happens without an overlay.
void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text,
               QPointF alignment = QPointF(0, 0.8));

// Puts a fingerprint on the clipboard and says so; an empty one only says there is none.
void onCopyFingerprint(DialogServices& services, Overlay* windowOverlay, const QString& fingerprint);
