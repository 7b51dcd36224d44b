// The peer record every peer list holds, as far as the shared helpers read it.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

enum class PeerTabIndex { recent, fav, lan, ab, group };

struct Peer {
    QString id;
    QString hash;
    QString password;
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    QStringList tags;
    bool forceAlwaysRelay = false;
    QString rdpPort;
    QString rdpUsername;
    QString loginName;
    QString device_group_name;
    QString note;
    std::optional<bool> same_server;
    bool online = false;

    // Missing texts read "", "forceAlwaysRelay" is true only for the text "true",
    // a "note" that is not a text reads "". Never throws for an object.
    static Peer fromJson(const nlohmann::ordered_json& object);
};
