// What an avatar text names: an embedded image, a web address, or nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

struct AvatarSource {
    enum class Kind { none, data, web };
    Kind kind = Kind::none;
    QByteArray bytes; // the decoded image of a data URL
    QUrl url;         // the address of a web image
};

// `allowWebAddress` false: only data URLs are taken (avatars chosen by the remote side).
AvatarSource parseAvatar(const QString& text, bool allowWebAddress = true);
