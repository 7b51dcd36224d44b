// The custom scale of a session's view, as a percentage kept in the session's UI option
// "custom_scale_percent".
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class DialogServices;

inline constexpr int kMinCustomScalePercent = 5;
inline constexpr int kMaxCustomScalePercent = 1000;
inline constexpr int kDefaultCustomScalePercent = 100;

int clampCustomScalePercent(int percent);
double percentToScale(int percent);
// The integer in the text (100 when there is none), clamped.
int parseCustomScalePercent(const std::optional<QString>& text);

QCoro::Task<int> getSessionCustomScalePercent(DialogServices& services, QUuid sessionId);
QCoro::Task<double> getSessionCustomScale(DialogServices& services, QUuid sessionId);
