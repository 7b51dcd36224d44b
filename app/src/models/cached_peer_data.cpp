/*
 * Turns a session's cached peer record into JSON text and back, so that another window can take it
 * over. Writing flattens the shared permission map into a plain object; reading checks each key's
 * type and gives up on the whole record at the first mismatch.
 */
#include "models/cached_peer_data.h"

#include <QDebug>

#include <stdexcept>

QString CachedPeerData::toString() const
{
    Json permissionObject = Json::object();
    // The map is written out by value, so the text holds the permissions as they stand now and
    // does not follow later changes.
    for (const auto& [name, granted] : *permissions)
        permissionObject[name.toStdString()] = granted;
    Json object = Json::object();
    object["updatePrivacyMode"] = updatePrivacyMode;
    object["peerInfo"] = peerInfo;
    object["cursorDataList"] = Json(cursorDataList);
    object["lastCursorId"] = lastCursorId;
    object["permissions"] = std::move(permissionObject);
    object["secure"] = secure;
    object["direct"] = direct;
    object["streamType"] = streamType.toStdString();
    return QString::fromStdString(object.dump());
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text)
{
    using namespace json_fields;
    // Parse errors and failed field checks both arrive as exceptions, so one handler covers them
    // and a half-filled record is not returned.
    try {
        const Json object = Json::parse(text.toStdString());
        objectOf(object, "cached data");
        // A new record makes its own permission map, so filling it below leaves other sessions'
        // maps alone.
        CachedPeerData data;
        data.updatePrivacyMode = objectOf(member(object, "updatePrivacyMode"), "updatePrivacyMode");
        data.peerInfo = objectOf(member(object, "peerInfo"), "peerInfo");
        const Json& cursors = member(object, "cursorDataList");
        if (!cursors.is_array())
            throw std::invalid_argument("\"cursorDataList\" is not a list");
        for (const Json& entry : cursors)
            data.cursorDataList.push_back(objectOf(entry, "a cursorDataList entry"));
        data.lastCursorId = objectOf(member(object, "lastCursorId"), "lastCursorId");
        const Json& permissions = objectOf(member(object, "permissions"), "permissions");
        for (const auto& [name, granted] : permissions.items()) {
            if (!granted.is_boolean())
                throw std::invalid_argument("permission \"" + name + "\" is not a boolean");
            data.permissions->insert_or_assign(QString::fromStdString(name), granted.get<bool>());
        }
        data.secure = boolean(object, "secure");
        data.direct = boolean(object, "direct");
        // The qualifier is needed because the parameter named text hides the helper of the same
        // name.
        data.streamType = json_fields::text(object, "streamType");
        return data;
    } catch (const std::exception& error) {
        qDebug().noquote() << "Failed to parse CachedPeerData: " + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

bool CachedPeerData::operator==(const CachedPeerData& other) const
{
    // The permission maps are dereferenced, since comparing the shared pointers would make equal
    // records from two windows differ.
    return updatePrivacyMode == other.updatePrivacyMode && peerInfo == other.peerInfo &&
           cursorDataList == other.cursorDataList && lastCursorId == other.lastCursorId &&
           *permissions == *other.permissions && secure == other.secure && direct == other.direct &&
           streamType == other.streamType;
}
