/*
 * Sorts a trimmed text into embedded image bytes, a web address or nothing. Each text that fails a
 * check comes back with kind none, so kind tells whether bytes or url was filled.
 */
#include "common/avatar_source.h"

AvatarSource parseAvatar(const QString& text, bool allowWebAddress)
{
    const QString avatar = text.trimmed();
    AvatarSource source;
    if (avatar.startsWith(QLatin1String("data:image/"))) {
        const qsizetype comma = avatar.indexOf(QLatin1Char(','));
        if (comma < 0)
            return source;
        // Decoding is strict: one character outside the base64 alphabet rejects the whole text
        // instead of being skipped.
        const auto decoded = QByteArray::fromBase64Encoding(avatar.mid(comma + 1).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return source;
        source.kind = AvatarSource::Kind::data;
        source.bytes = *decoded;
        return source;
    }
    if (allowWebAddress &&
        (avatar.startsWith(QLatin1String("http://")) || avatar.startsWith(QLatin1String("https://")))) {
        const QUrl url(avatar, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return source;
        source.kind = AvatarSource::Kind::web;
        source.url = url;
    }
    return source;
}
