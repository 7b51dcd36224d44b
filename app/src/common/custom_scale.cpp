/*
 * Reads a session's scale option and turns it into a percentage or a factor. getSessionCustomScale
 * awaits getSessionCustomScalePercent, which fetches the text and parses it. percentToScale clamps
 * again, so a percentage from elsewhere is bounded too.
 */
#include "common/custom_scale.h"

#include "common/dialog_services.h"

#include <algorithm>

int clampCustomScalePercent(int percent)
{
    return std::clamp(percent, kMinCustomScalePercent, kMaxCustomScalePercent);
}

double percentToScale(int percent)
{
    return clampCustomScalePercent(percent) / 100.0;
}

int parseCustomScalePercent(const std::optional<QString>& text)
{
    bool ok = false;
    // Wider than int so that a huge number clamps instead of failing.
    const qlonglong parsed = text.value_or(QString()).trimmed().toLongLong(&ok);
    // Missing, empty or non-numeric text and numbers beyond 64 bits end here; "5000" parses and is
    // clamped to 1000 below.
    if (!ok)
        return kDefaultCustomScalePercent;
    return int(std::clamp<qlonglong>(parsed, kMinCustomScalePercent, kMaxCustomScalePercent));
}

QCoro::Task<int> getSessionCustomScalePercent(DialogServices& services, QUuid sessionId)
{
    const std::optional<QString> text =
        co_await services.sessionGetFlutterOption(sessionId, QStringLiteral("custom_scale_percent"));
    co_return parseCustomScalePercent(text);
}

QCoro::Task<double> getSessionCustomScale(DialogServices& services, QUuid sessionId)
{
    const int percent = co_await getSessionCustomScalePercent(services, sessionId);
    co_return percentToScale(percent);
}
