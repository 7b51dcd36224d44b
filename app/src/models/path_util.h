// Path rules of the Windows and the POSIX style, on text alone: both sets in every build.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace PathUtil {

// b appended to a with one separator; a rooted b replaces a. A bare "C:" is no root.
QString join(const QString& a, const QString& b, bool isWindows);
// The root first (normalised: "C:\", "\\server\share\", "/" or "\"), then each component.
QStringList split(const QString& path, bool isWindows);
// The parent; a root is its own parent, a single relative component has ".".
QString dirname(const QString& path, bool isWindows);
// Also refuses "." and ".." and every control character, under both rule sets.
bool validName(const QString& name, bool isWindows);
// path, relative to thisDirectory, placed below otherDirectory with the other side's rules; none
// for a path outside thisDirectory or a part that would leave otherDirectory ("..", a root).
std::optional<QString> getOtherSidePath(const QString& thisDirectory, const QString& path, bool thisIsWindows,
                                        const QString& otherDirectory, bool otherIsWindows);
// path is base or lies below it, by whole components under the side's rules.
bool isSameOrBelow(const QString& path, const QString& base, bool isWindows);
// The length of path's root, 0 for a relative path.
qsizetype rootLength(const QString& path, bool isWindows);

} // namespace PathUtil
