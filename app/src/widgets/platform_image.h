// The small picture of a peer's platform.
#pragma once

#include <QString>

class QWidget;

// "assets/mac.svg", "assets/linux.svg", "assets/android.svg", else "assets/win.svg"; empty for no platform.
QString platformImageAsset(const QString& platform);
// The picture at size x size; an empty box of that size for an empty platform name.
QWidget* getPlatformImage(const QString& platform, int size = 50, QWidget* parent = nullptr);
