/*
 * Takes paths apart and puts them together purely as text, with a flag choosing Windows or POSIX
 * rules, so one side can handle the other side's paths. rootLength decides where the root ends,
 * and split, join and dirname build on it. The containment check and the mapping between two sides
 * compare the component lists from split, never raw strings.
 */
#include "models/path_util.h"

namespace {

// Under POSIX rules a backslash is an ordinary name character.
bool isSeparator(QChar c, bool isWindows)
{
    return c == QLatin1Char('/') || (isWindows && c == QLatin1Char('\\'));
}

QChar separator(bool isWindows)
{
    return isWindows ? QLatin1Char('\\') : QLatin1Char('/');
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Gives equal roots one spelling so that they compare equal later: "C:/" becomes "C:\", and
// "//srv/share" gains backslashes and a closing one.
QString normalisedRoot(const QString& root, bool isWindows)
{
    if (!isWindows)
        return root;
    QString normal = root;
    normal.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!normal.endsWith(QLatin1Char('\\')))
        normal += QLatin1Char('\\');
    return normal;
}

// Runs of separators and a trailing one yield no empty parts: "a//b/" gives "a" and "b".
QStringList components(const QString& path, qsizetype from, bool isWindows)
{
    QStringList parts;
    QString current;
    for (qsizetype i = from; i < path.size(); ++i) {
        if (isSeparator(path[i], isWindows)) {
            if (!current.isEmpty())
                parts.append(std::exchange(current, {}));
        } else {
            current += path[i];
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// Windows names match regardless of case, POSIX names only exactly.
bool sameComponent(const QString& a, const QString& b, bool isWindows)
{
    return a.compare(b, isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

} // namespace

namespace PathUtil {

// Tries the drive form first, then the double separator, then a single leading one. "C:\x" gives 3
// and "\\srv\share\x" gives 12, the closing separator included; "C:x" gives 0 and so counts as
// relative.
qsizetype rootLength(const QString& path, bool isWindows)
{
    if (path.isEmpty())
        return 0;
    if (!isWindows)
        return path[0] == QLatin1Char('/') ? 1 : 0;
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == QLatin1Char(':') &&
        isSeparator(path[2], true))
        return 3;
    if (path.size() >= 2 && isSeparator(path[0], true) && isSeparator(path[1], true)) {
        // "\\server\share\"
        qsizetype i = 2;
        while (i < path.size() && !isSeparator(path[i], true))
            ++i;
        // i is still 2 when no server name follows the two separators; the root is then just those
        // two.
        if (i == 2 || i >= path.size())
            return i; // "\\server" alone is all root
        ++i;
        while (i < path.size() && !isSeparator(path[i], true))
            ++i;
        return i < path.size() ? i + 1 : i;
    }
    return isSeparator(path[0], true) ? 1 : 0;
}

QString join(const QString& a, const QString& b, bool isWindows)
{
    if (b.isEmpty())
        return a;
    if (a.isEmpty() || rootLength(b, isWindows) > 0)
        return b;
    // Covers roots such as "/" or "C:\", which already end in a separator.
    if (isSeparator(a.back(), isWindows))
        return a + b;
    return a + separator(isWindows) + b;
}

QStringList split(const QString& path, bool isWindows)
{
    const qsizetype root = rootLength(path, isWindows);
    QStringList parts;
    if (root > 0)
        parts.append(normalisedRoot(path.left(root), isWindows));
    parts.append(components(path, root, isWindows));
    return parts;
}

// Works backwards with two marks and never goes into the root. For "/a/b/", end drops the trailing
// separator, cut moves back over "b", then over the separator before it, leaving "/a". For "/a",
// cut reaches the root at once and "/" is returned.
QString dirname(const QString& path, bool isWindows)
{
    const qsizetype root = rootLength(path, isWindows);
    qsizetype end = path.size();
    while (end > root && isSeparator(path[end - 1], isWindows))
        --end;
    // Nothing is left beyond the root: a rooted path is returned as it came, an empty one gives
    // ".".
    if (end == root)
        return root > 0 ? path : QStringLiteral(".");
    qsizetype cut = end;
    while (cut > root && !isSeparator(path[cut - 1], isWindows))
        --cut;
    if (cut == root)
        return root > 0 ? path.left(root) : QStringLiteral(".");
    while (cut > root && isSeparator(path[cut - 1], isWindows))
        --cut;
    return path.left(cut == root ? root : cut);
}

bool validName(const QString& name, bool isWindows)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    static const QString windowsForbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/'))
            return false;
        if (isWindows && windowsForbidden.contains(c))
            return false;
    }
    return true;
}

// Comparing whole components keeps "/ab" from counting as below "/a". An empty base contains
// nothing.
bool isSameOrBelow(const QString& path, const QString& base, bool isWindows)
{
    const QStringList parts = split(path, isWindows);
    const QStringList baseParts = split(base, isWindows);
    if (baseParts.isEmpty() || parts.size() < baseParts.size())
        return false;
    for (qsizetype i = 0; i < baseParts.size(); ++i) {
        if (!sameComponent(parts[i], baseParts[i], isWindows))
            return false;
    }
    return true;
}

// Strips the components of thisDirectory from path and joins the rest to otherDirectory one by
// one. With "C:\docs" here and "/home/u" there, "c:\Docs\a\b.txt" shares two components, the root
// and "docs", and becomes "/home/u/a/b.txt". A path equal to thisDirectory gives otherDirectory
// unchanged.
std::optional<QString> getOtherSidePath(const QString& thisDirectory, const QString& path, bool thisIsWindows,
                                        const QString& otherDirectory, bool otherIsWindows)
{
    const QStringList base = split(thisDirectory, thisIsWindows);
    const QStringList full = split(path, thisIsWindows);
    qsizetype common = 0;
    while (common < base.size() && common < full.size() &&
           sameComponent(base[common], full[common], thisIsWindows))
        ++common;
    // The whole of thisDirectory must have matched; stopping earlier means that path lies
    // elsewhere.
    if (common < base.size())
        return std::nullopt;
    QString result = otherDirectory;
    for (qsizetype i = common; i < full.size(); ++i) {
        // A part the other side reads as "..", a root or two names would land elsewhere.
        if (!validName(full[i], thisIsWindows) || !validName(full[i], otherIsWindows))
            return std::nullopt;
        result = join(result, full[i], otherIsWindows);
    }
    return result;
}

} // namespace PathUtil
