/*
 * Turns link text into a parsed link, that link into command-line switches, and switches into a
 * session request. parseLink only splits the text, urlLinkToCmdArgs decides which authority and
 * path forms ask for a session, and parseConnectionSwitches reads the resulting kind of list. The
 * password positions come from the same walk as the parse, so the two can't disagree. Nothing is
 * kept between calls except the regular expressions.
 */
#include "common/links.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <array>

namespace {

// Each word becomes a switch once "--" is put in front of it, so a new entry also needs a row in
// kSessionSwitches to be read back.
constexpr std::array kLinkAuthorities{"connect",      "play", "file-transfer", "view-camera",
                                      "port-forward", "rdp",  "terminal",      "terminal-admin"};

bool isLinkAuthority(const QString& authority)
{
    return std::any_of(kLinkAuthorities.begin(), kLinkAuthorities.end(),
                       [&](const char* name) { return authority == QLatin1String(name); });
}

// The first item wins when a name is repeated, and case is ignored, so "Password" is found under
// "password".
std::optional<QString> queryValue(const ParsedLink& link, const QString& key)
{
    for (const auto& [name, value] : link.query) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

struct SessionSwitch {
    const char* name;
    UriLinkType kind;
};

// Both terminal switches give one kind; the walk keeps them apart through terminalAdmin.
constexpr std::array<SessionSwitch, 8> kSessionSwitches{{
    {"--connect", UriLinkType::remoteDesktop},
    {"--play", UriLinkType::remoteDesktop},
    {"--file-transfer", UriLinkType::fileTransfer},
    {"--view-camera", UriLinkType::viewCamera},
    {"--port-forward", UriLinkType::portForward},
    {"--rdp", UriLinkType::rdp},
    {"--terminal", UriLinkType::terminal},
    {"--terminal-admin", UriLinkType::terminal},
}};

} // namespace

std::optional<ParsedLink> parseLink(const QString& text)
{
    // Groups 1, 3, 4 and 6 hold scheme, authority, path and query; 2 and 5 only wrap optional
    // parts, and the fragment is dropped. An absent group is captured as an empty string.
    static const QRegularExpression kShape(
        QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.\-]*):(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#.*)?$)"));
    const QRegularExpressionMatch match = kShape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    ParsedLink link;
    link.scheme = match.captured(1);
    link.authority = match.captured(3);
    link.path = match.captured(4);
    const QString query = match.captured(6);
    if (!query.isEmpty()) {
        // A broken escape is a malformed link.
        static const QRegularExpression kBadEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
        if (kBadEscape.match(query).hasMatch())
            return std::nullopt;
        // Items are split before they are decoded, so an escaped "&" inside a value doesn't cut it
        // in two.
        const QUrlQuery items(query);
        link.query = items.queryItems(QUrl::FullyDecoded);
    }
    return link;
}

std::optional<QStringList> urlLinkToCmdArgs(const ParsedLink& link)
{
    static const QRegularExpression kOnlySlashes(QStringLiteral("^/*$"));
    const QString& authority = link.authority;
    const QString& path = link.path;

    QString command;
    QString id;
    if (authority.isEmpty() && kOnlySlashes.match(path).hasMatch())
        return QStringList{};
    if (authority == QLatin1String("connection") && path.startsWith(QLatin1String("/new/"))) {
        command = QStringLiteral("--connect");
        // Skips the five characters of "/new/", so "/new/123" gives "123".
        id = path.mid(5);
    } else if (authority == QLatin1String("config") || authority == QLatin1String("password")) {
        return std::nullopt;
    } else if (isLinkAuthority(authority)) {
        // The path counts its leading slash, so fewer than two characters means no id follows.
        if (path.size() < 2)
            return std::nullopt;
        command = QStringLiteral("--") + authority;
        id = path.mid(1);
    } else if (authority.size() < 3) {
        return std::nullopt;
    } else if (path.size() < 2) {
        command = QStringLiteral("--connect");
        // Here the authority is itself the peer id, with an empty path or a lone "/".
        id = authority;
    } else if (path == QLatin1String("/r") || path.startsWith(QLatin1String("/r@"))) {
        command = QStringLiteral("--connect");
        // The suffix stays part of the id: "123456" with "/r@host" gives "123456/r@host".
        id = authority + path;
    } else {
        return std::nullopt;
    }

    // The key travels inside the id, since the switch walk knows no switch for it.
    if (const auto key = queryValue(link, QStringLiteral("key")))
        id += QStringLiteral("?key=") + *key;
    QStringList args{command, id};
    if (const auto password = queryValue(link, QStringLiteral("password")))
        args << QStringLiteral("--password") << *password;
    if (const auto switchUuid = queryValue(link, QStringLiteral("switch_uuid")))
        args << QStringLiteral("--switch_uuid") << *switchUuid;
    // Presence alone counts here; the item's value is not looked at.
    if (queryValue(link, QStringLiteral("relay")))
        args << QStringLiteral("--relay");
    return args;
}

namespace {

// The one walk over the switches: what parseConnectionSwitches reads, and where it found each
// password (so that masking hides exactly what the parse takes as one).
struct SwitchWalk {
    ConnectionSwitches switches;
    std::optional<UriLinkType> kind;
    QList<qsizetype> passwordIndexes;
};

SwitchWalk walkConnectionSwitches(const QStringList& args)
{
    SwitchWalk walk;
    ConnectionSwitches& result = walk.switches;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto session =
            std::find_if(kSessionSwitches.begin(), kSessionSwitches.end(),
                         [&](const SessionSwitch& s) { return arg == QLatin1String(s.name); });
        if (session != kSessionSwitches.end()) {
            if (!hasValue)
                continue;
            if (arg == QLatin1String("--terminal-admin"))
                result.terminalAdmin = true;
            walk.kind = session->kind;
            // Stepping over the value keeps it from being read as a switch. When session switches
            // repeat, the last one with a value sets both kind and id.
            result.id = args[++i];
        } else if (arg == QLatin1String("--password")) {
            if (hasValue) {
                result.password = args[++i];
                // The index is already on the value: {"--connect", "123", "--password", "x"}
                // records 3. Passwords that a later one overwrites are recorded too.
                walk.passwordIndexes.append(i);
            }
        } else if (arg == QLatin1String("--switch_uuid")) {
            if (hasValue)
                result.switchUuid = args[++i];
        } else if (arg == QLatin1String("--relay")) {
            result.forceRelay = true;
        }
    }
    return walk;
}

} // namespace

std::optional<ConnectionSwitches> parseConnectionSwitches(const QStringList& args)
{
    SwitchWalk walk = walkConnectionSwitches(args);
    // The walk keeps its own optional kind because the default in ConnectionSwitches,
    // remoteDesktop, couldn't show that no session switch was seen.
    if (!walk.kind || walk.switches.id.isEmpty())
        return std::nullopt;
    walk.switches.kind = *walk.kind;
    return walk.switches;
}

QList<qsizetype> connectionPasswordIndexes(const QStringList& args)
{
    return walkConnectionSwitches(args).passwordIndexes;
}
