#include "models/peer.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using Json = Peer::Json;

std::string kindOf(const Json& value)
{
    return value.type_name();
}

Json text(const QString& value)
{
    return value.toStdString();
}

} // namespace

Peer Peer::fromJson(const Json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("a peer must be an object, not " + kindOf(object));
    // One pass over the members; each key's rule is applied where it is met.
    static const std::unordered_map<std::string_view, QString Peer::*> kTexts{
        {"id", &Peer::id},
        {"hash", &Peer::hash},
        {"password", &Peer::password},
        {"username", &Peer::username},
        {"hostname", &Peer::hostname},
        {"platform", &Peer::platform},
        {"alias", &Peer::alias},
        {"rdpPort", &Peer::rdpPort},
        {"rdpUsername", &Peer::rdpUsername},
        {"loginName", &Peer::loginName},
        {"device_group_name", &Peer::device_group_name},
    };
    Peer peer;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (const auto text = kTexts.find(key); text != kTexts.end()) {
            if (value.is_string())
                peer.*(text->second) = QString::fromStdString(value.get_ref<const std::string&>());
            else if (!value.is_null())
                throw std::invalid_argument("\"" + key + "\" must be a text, not " + kindOf(value));
        } else if (key == "tags") {
            if (value.is_array())
                peer.tags = value;
            else if (!value.is_null())
                throw std::invalid_argument("\"tags\" must be a list, not " + kindOf(value));
        } else if (key == "forceAlwaysRelay") {
            peer.forceAlwaysRelay = value.is_string() && value.get_ref<const std::string&>() == "true";
        } else if (key == "note") {
            if (value.is_string())
                peer.note = QString::fromStdString(value.get_ref<const std::string&>());
        } else if (key == "same_server") {
            if (value.is_boolean())
                peer.same_server = value.get<bool>();
            else if (!value.is_null())
                throw std::invalid_argument("\"same_server\" must be a boolean, not " + kindOf(value));
        }
    }
    return peer;
}

Json Peer::toJson() const
{
    Json json = Json::object();
    json["id"] = text(id);
    json["hash"] = text(hash);
    json["password"] = text(password);
    json["username"] = text(username);
    json["hostname"] = text(hostname);
    json["platform"] = text(platform);
    json["alias"] = text(alias);
    json["tags"] = tags;
    json["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
    json["rdpPort"] = text(rdpPort);
    json["rdpUsername"] = text(rdpUsername);
    json["loginName"] = text(loginName);
    json["device_group_name"] = text(device_group_name);
    json["note"] = text(note);
    json["same_server"] = same_server ? Json(*same_server) : Json(nullptr);
    return json;
}

Json Peer::toCustomJson(bool includingHash) const
{
    Json json = Json::object();
    json["id"] = text(id);
    json["username"] = text(username);
    json["hostname"] = text(hostname);
    json["platform"] = text(platform);
    json["alias"] = text(alias);
    json["tags"] = tags;
    if (includingHash)
        json["hash"] = text(hash);
    return json;
}

Json Peer::toGroupCacheJson() const
{
    Json json = Json::object();
    json["id"] = text(id);
    json["username"] = text(username);
    json["hostname"] = text(hostname);
    json["platform"] = text(platform);
    json["loginName"] = text(loginName);
    json["device_group_name"] = text(device_group_name);
    return json;
}
