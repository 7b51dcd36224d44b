// The record of one remote computer as every peer list, cache and the web API hold it.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// Every field has a value after construction; the blank record has every text "", no tags, both
// flags false and `same_server` unset. Plain value type: copying it copies every field.
struct Peer {
    using Json = nlohmann::ordered_json;

    QString id;
    QString hash;
    QString password;
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    Json tags = Json::array(); // kept as the JSON list it came as; its elements are not examined
    bool forceAlwaysRelay = false;
    QString rdpPort;
    QString rdpUsername;
    bool online = false; // never written to JSON
    QString loginName;
    QString device_group_name;
    QString note;
    std::optional<bool> same_server;

    // Throws std::invalid_argument naming the key when a text key, "tags" or "same_server" holds
    // a value of the wrong kind, or when `object` is not an object.
    static Peer fromJson(const Json& object);
    static Peer copy(const Peer& other) { return other; }

    // The fifteen keys in the record's order; "forceAlwaysRelay" as the text "true" or "false".
    Json toJson() const;
    // "id", "username", "hostname", "platform", "alias", "tags", then "hash" when asked for.
    Json toCustomJson(bool includingHash) const;
    // The device-group cache's form.
    Json toGroupCacheJson() const;

    // The alias when it is not empty, else the id.
    QString getId() const { return alias.isEmpty() ? id : alias; }
};
