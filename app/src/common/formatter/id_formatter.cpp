/*
 * Groups a numeric ID for display and strips the spaces again. formatID runs trimID first, so text
 * that is already grouped comes out the same.
 */
#include "common/formatter/id_formatter.h"

#include <QStringList>

namespace {

constexpr int kGroupSize = 3;

bool isDecimalInteger(const QString& text)
{
    if (text.isEmpty())
        return false;
    const int start = text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-') ? 1 : 0;
    if (start == text.size())
        return false;
    // Checked by hand because toLongLong alone would accept white space around the digits.
    for (int i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    bool fits = false;
    // toLongLong takes a leading '+' and refuses values outside 64 bits.
    text.toLongLong(&fits, 10);
    return fits;
}

} // namespace

QString trimID(const QString& id)
{
    QString trimmed = id;
    trimmed.remove(QLatin1Char(' '));
    return trimmed;
}

QString formatID(const QString& id)
{
    QString text = trimID(id);
    QString suffix;
    if (text.endsWith(QLatin1String("\\r")) || text.endsWith(QLatin1String("/r"))) {
        suffix = text.right(2);
        text.chop(2);
    }
    // Gives back the argument itself, with its spaces and suffix, not the trimmed text.
    if (!isDecimalInteger(text))
        return id;
    if (text.size() <= kGroupSize)
        return text + suffix;
    // The first group takes the remainder so that the later ones are full: 1234567 has 7 % 3 = 1
    // and becomes "1 234 567".
    const int first = text.size() % kGroupSize == 0 ? kGroupSize : text.size() % kGroupSize;
    QStringList groups{text.left(first)};
    for (int i = first; i < text.size(); i += kGroupSize)
        groups << text.mid(i, kGroupSize);
    return groups.join(QLatin1Char(' ')) + suffix;
}
