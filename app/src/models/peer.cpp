#include "models/peer.h"

#include <stdexcept>
#include <string>

namespace {

using Json = Peer::Json;

std::string kindOf(const Json& value)
{
    return value.type_name();
}

QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a text, not " + kindOf(*it));
    return QString::fromStdString(it->get_ref<const std::string&>());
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
    Peer peer;
    peer.id = textOf(object, "id");
    peer.hash = textOf(object, "hash");
    peer.password = textOf(object, "password");
    peer.username = textOf(object, "username");
    peer.hostname = textOf(object, "hostname");
    peer.platform = textOf(object, "platform");
    peer.alias = textOf(object, "alias");
    peer.rdpPort = textOf(object, "rdpPort");
    peer.rdpUsername = textOf(object, "rdpUsername");
    peer.loginName = textOf(object, "loginName");
    peer.device_group_name = textOf(object, "device_group_name");

    if (const auto tags = object.find("tags"); tags != object.end() && !tags->is_null()) {
        if (!tags->is_array())
            throw std::invalid_argument("\"tags\" must be a list, not " + kindOf(*tags));
        peer.tags = *tags;
    }
    if (const auto relay = object.find("forceAlwaysRelay"); relay != object.end())
        peer.forceAlwaysRelay = relay->is_string() && relay->get_ref<const std::string&>() == "true";
    if (const auto note = object.find("note"); note != object.end() && note->is_string())
        peer.note = QString::fromStdString(note->get_ref<const std::string&>());
    if (const auto same = object.find("same_server"); same != object.end() && !same->is_null()) {
        if (!same->is_boolean())
            throw std::invalid_argument("\"same_server\" must be a boolean, not " + kindOf(*same));
        peer.same_server = same->get<bool>();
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
