/*
 * Formats sizes, durations and connection descriptions for display, and prepares texts for
 * translation and tool tips. The functions are independent and keep no state; the caller passes in
 * the translator.
 */
#include "common/text_utils.h"

#include <QStringList>
#include <QTextDocument>

#include <array>

QString readableFileSize(double bytes)
{
    struct Unit {
        double limit;
        double divisor;
        const char* name;
    };
    static constexpr std::array<Unit, 3> kUnits{{
        {1024.0, 1.0, "B"},
        {1048576.0, 1024.0, "KB"},
        {1073741824.0, 1048576.0, "MB"},
    }};
    // The first limit above the value wins, so the units must stay in ascending order: 1536 is not
    // below 1024 but is below 1048576, and 1536 / 1024 prints "1.50 KB".
    for (const auto& unit : kUnits) {
        if (bytes < unit.limit)
            return QStringLiteral("%1 %2").arg(bytes / unit.divisor, 0, 'f', 2).arg(QLatin1String(unit.name));
    }
    return QStringLiteral("%1 GB").arg(bytes / 1073741824.0, 0, 'f', 2);
}

QString formatDurationToTime(std::chrono::milliseconds duration)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const auto pad = [](qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
    // 3725 seconds give 1, 62 % 60 = 2 and 5, shown as "01:02:05".
    return pad(seconds / 3600) + QLatin1Char(':') + pad((seconds / 60) % 60) + QLatin1Char(':') +
           pad(seconds % 60);
}

bool isPointInRect(QPointF point, QRectF rect)
{
    // A rectangle with negative width or height contains no point, since its right or bottom lies
    // before its left or top.
    return rect.left() <= point.x() && point.x() <= rect.right() && rect.top() <= point.y() &&
           point.y() <= rect.bottom();
}

QString connectionTextKey(bool secure, bool direct)
{
    if (secure)
        return direct ? QStringLiteral("Direct and encrypted connection")
                      : QStringLiteral("Relayed and encrypted connection");
    return direct ? QStringLiteral("Direct and unencrypted connection")
                  : QStringLiteral("Relayed and unencrypted connection");
}

QString connectionStreamSuffix(const QString& streamType)
{
    const QString shown = streamType == QLatin1String("Relay") ? QStringLiteral("TCP") : streamType;
    return shown.isEmpty() ? QString() : QStringLiteral(" (") + shown + QLatin1Char(')');
}

QString translateWith(const QString& text, const std::function<QString(const QString&)>& translateWhole)
{
    const QString kSeparator = QStringLiteral(": ");
    // After the split no piece holds the separator, so the recursion goes one level deep. "Failed
    // to open: Timeout" is translated as "Failed to open" and "Timeout", then joined again.
    if (text.startsWith(QLatin1String("Failed to")) && text.contains(kSeparator)) {
        QStringList pieces = text.split(kSeparator);
        for (QString& piece : pieces)
            piece = translateWith(piece, translateWhole);
        return pieces.join(kSeparator);
    }
    return translateWhole(text);
}

QString plainToolTip(const QString& text)
{
    // The conversion wraps its input in paragraph markup, so an empty text has to be returned
    // early to stay empty.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
