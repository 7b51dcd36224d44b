// The records of the ID/API server's web API: users, device groups and peers.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

enum class UserStatus { kDisabled, kNormal, kUnverified };

// One user: the current user, an item of the user list, or of the device-group cache.
struct UserPayload {
    using Json = nlohmann::ordered_json;

    QString name;
    QString displayName;
    QString avatar;
    UserStatus status = UserStatus::kNormal;

    // Throws std::invalid_argument when `object` is not an object or a member has the wrong type.
    static UserPayload fromJson(const Json& object);
    // {"name", "display_name", "avatar", "status"}: the stored form of the signed-in user.
    Json toJson() const;
    Json toGroupCacheJson() const; // {"name", "display_name"}
    QString displayNameOrName() const { return displayName.trimmed().isEmpty() ? name : displayName; }
    bool operator==(const UserPayload&) const = default;
};

struct DeviceGroupPayload {
    using Json = nlohmann::ordered_json;

    QString name;

    static DeviceGroupPayload fromJson(const Json& object); // throws as UserPayload::fromJson
    Json toGroupCacheJson() const { return Json{{"name", name.toStdString()}}; }
    bool operator==(const DeviceGroupPayload&) const = default;
};

// One item of the peer list; models/group_model makes it into a Peer.
struct PeerPayload {
    using Json = nlohmann::ordered_json;

    QString id;
    Json info = Json::object(); // "info" when an object, else empty
    QString userName;           // the owner's account name
    QString deviceGroupName;
    QString note;

    static PeerPayload fromJson(const Json& object); // throws as UserPayload::fromJson
};
