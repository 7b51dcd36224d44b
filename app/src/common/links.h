// Links and command-line switches that ask for a session: parsing only, no side effects.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// A link split into its parts; the authority and path are kept as written (a numeric peer id
// must not be read as an address).
struct ParsedLink {
    QString scheme;
    QString authority;
    QString path;
    QList<QPair<QString, QString>> query; // decoded
};

// None when the text is not a link (no scheme, bad characters, or a malformed query).
std::optional<ParsedLink> parseLink(const QString& text);

// The switches a link stands for; none when it asks for nothing; an empty list: bring the program to the
// front.
std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink& link);

struct ConnectionSwitches {
    UriLinkType kind = UriLinkType::remoteDesktop;
    QString id;
    std::optional<QString> password;
    std::optional<QString> switchUuid;
    std::optional<bool> forceRelay; // true with "--relay", else none
    bool terminalAdmin = false;     // "--terminal-admin" was given
};

// Walks command-line switches; none when no session kind or no peer id was given. A switch that
// needs a value but stands last is ignored.
std::optional<ConnectionSwitches> parseConnectionSwitches(const QStringList& args);
// The positions of the arguments that parseConnectionSwitches reads as a password.
QList<qsizetype> connectionPasswordIndexes(const QStringList& args);
