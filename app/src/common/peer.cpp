#include "common/peer.h"

namespace {

QString textOf(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

Peer Peer::fromJson(const nlohmann::ordered_json& object)
{
    Peer peer;
    if (!object.is_object())
        return peer;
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
    peer.note = textOf(object, "note");
    peer.forceAlwaysRelay = textOf(object, "forceAlwaysRelay") == QLatin1String("true");
    if (const auto tags = object.find("tags"); tags != object.end() && tags->is_array()) {
        for (const auto& tag : *tags) {
            if (tag.is_string())
                peer.tags << QString::fromStdString(tag.get<std::string>());
        }
    }
    if (const auto same = object.find("same_server"); same != object.end() && same->is_boolean())
        peer.same_server = same->get<bool>();
    return peer;
}
