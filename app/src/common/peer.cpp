/*
 * Builds a peer record from JSON leniently: a member that is missing or has the wrong type leaves
 * a default instead of an error. Plain texts run through a table of member pointers and one shared
 * reader, while the flag, the tags and the optional boolean each get their own check afterwards.
 */
#include "common/peer.h"

#include <utility>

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
    const std::pair<QString Peer::*, const char*> texts[] = {
        {&Peer::id, "id"},
        {&Peer::hash, "hash"},
        {&Peer::password, "password"},
        {&Peer::username, "username"},
        {&Peer::hostname, "hostname"},
        {&Peer::platform, "platform"},
        {&Peer::alias, "alias"},
        {&Peer::rdpPort, "rdpPort"},
        {&Peer::rdpUsername, "rdpUsername"},
        {&Peer::loginName, "loginName"},
        {&Peer::device_group_name, "device_group_name"},
        {&Peer::note, "note"},
    };
    for (const auto& [member, key] : texts)
        peer.*member = textOf(object, key);
    // A JSON boolean true is not a text, so it reads as false here.
    peer.forceAlwaysRelay = textOf(object, "forceAlwaysRelay") == QLatin1String("true");
    if (const auto tags = object.find("tags"); tags != object.end() && tags->is_array()) {
        for (const auto& tag : *tags) {
            if (tag.is_string())
                peer.tags << QString::fromStdString(tag.get<std::string>());
        }
    }
    // Stays unset unless a real boolean is present, which keeps "unknown" apart from false.
    if (const auto same = object.find("same_server"); same != object.end() && same->is_boolean())
        peer.same_server = same->get<bool>();
    return peer;
}
