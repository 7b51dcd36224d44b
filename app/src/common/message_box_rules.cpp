/*
 * Derives a message box's buttons, icon and colour from its type word, and prepares its text for
 * display. Some words must match the whole type and others may stand anywhere in it, so one type
 * can carry several markers. msgBoxRules gathers the button flags and calls msgboxIconKind, while
 * the colour is asked for separately. For the text, splitLinks finds the addresses, linkTarget
 * trims one for opening, and isOpenableWebLink decides whether it qualifies.
 */
#include "common/message_box_rules.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool has(const QString& type, const char* marker)
{
    return type.contains(QLatin1String(marker));
}

bool is(const QString& type, const char* word)
{
    return type == QLatin1String(word);
}

} // namespace

MsgBoxIcon msgboxIconKind(const QString& type)
{
    // Later checks override earlier ones, so their order is the precedence: a type with both
    // "error" and "info" ends with Info.
    MsgBoxIcon icon = MsgBoxIcon::None;
    if (has(type, "error") || is(type, "re-input-password"))
        icon = MsgBoxIcon::Cancel;
    const bool hourglass = is(type, "wait-uac") || is(type, "wait-remote-accept-nook");
    if (hourglass)
        icon = MsgBoxIcon::Hourglass;
    else if (has(type, "success"))
        icon = MsgBoxIcon::Success;
    if (is(type, "on-uac") || is(type, "on-foreground-elevated"))
        icon = MsgBoxIcon::Shield;
    if (has(type, "info"))
        icon = MsgBoxIcon::Info;
    return icon;
}

QRgb msgboxColor(const QString& type)
{
    if (is(type, "input-password") || is(type, "custom-os-password"))
        return 0xFFAD448E;
    // The first match returns, so "success" beats "error" here.
    if (has(type, "success"))
        return 0xFF32BEA6;
    if (has(type, "error") || is(type, "re-input-password"))
        return 0xFFE04F5F;
    return 0xFF2C8CFF;
}

MsgBoxRules msgBoxRules(const QString& type)
{
    MsgBoxRules rules;
    rules.insecureConnection = has(type, "insecure-connection");
    // "wait-remote-accept-nook" contains "nook" and so loses OK, but it keeps Cancel. "success"
    // hides OK only as the whole type.
    rules.ok = !(is(type, "connecting") || is(type, "success") || has(type, "nook"));
    rules.cancel = !(has(type, "error") || has(type, "nocancel") || is(type, "restarting"));
    rules.close = has(type, "hasclose");
    rules.okClosesConnection = !has(type, "custom");
    rules.icon = msgboxIconKind(type);
    return rules;
}

QString translateText(const QString& text, const std::function<QString(const QString&)>& translate)
{
    const QString separator = QStringLiteral(": ");
    if (text.startsWith(QLatin1String("Failed")) && text.contains(separator)) {
        QStringList pieces = text.split(separator);
        for (QString& piece : pieces)
            piece = translate(piece);
        return pieces.join(separator);
    }
    // Only the first word is tested: "some_tip more text" is translated as "some_tip" and "more
    // text", then joined again.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0 && text.left(blank).endsWith(QLatin1String("_tip")))
        return translate(text.left(blank)) + QLatin1Char(' ') + translate(text.mid(blank + 1));
    return translate(text);
}

QList<TextSpan> splitLinks(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("(https?://[^\\s]+)"));
    QList<TextSpan> spans;
    qsizetype at = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Plain text is added only when non-empty, so adjacent spans joined in order give back the
        // whole text.
        if (match.capturedStart() > at)
            spans.append({text.mid(at, match.capturedStart() - at), false});
        spans.append({match.captured(), true});
        at = match.capturedEnd();
    }
    if (at < text.size())
        spans.append({text.mid(at), false});
    return spans;
}

QString linkTarget(const QString& shownLink)
{
    // The shown span keeps its closing punctuation; only the target loses it.
    static const QRegularExpression trailing(QStringLiteral("[.,;!?]+$"));
    QString target = shownLink;
    target.remove(trailing);
    return target;
}

bool isOpenableWebLink(const QString& link)
{
    // Strict mode rejects malformed input where the default mode would try to correct it.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}
