// What a session has learnt from its peer, handed to the window a tab moves to as JSON text.
#pragma once

#include "models/json_fields.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// A session's permissions; a name the peer never mentioned counts as granted.
using PermissionMap = std::map<QString, bool>;

struct CachedPeerData {
    Json updatePrivacyMode = Json::object(); // never filled; always {}
    Json peerInfo = Json::object();
    std::vector<Json> cursorDataList;
    Json lastCursorId = Json::object();
    // Shared with the FfiModel that keeps this record, so the record carries the live permissions.
    std::shared_ptr<PermissionMap> permissions = std::make_shared<PermissionMap>();
    bool secure = false;
    bool direct = false;
    QString streamType;

    // The keys in their fixed order.
    QString toString() const;
    // Nothing (and the log line "Failed to parse CachedPeerData: …") for any missing or mistyped key.
    static std::optional<CachedPeerData> fromString(const QString& text);

    // Compares the permissions by value.
    bool operator==(const CachedPeerData& other) const;
};
