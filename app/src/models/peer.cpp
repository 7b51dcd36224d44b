/*
 * Converts a peer record to and from its JSON forms. One table ties the plain text keys to their
 * members and serves both directions: fromJson looks up each incoming key in it, and valueOf does
 * so for each key written. The remaining keys have rules of their own in both places. The three
 * output forms differ only in the keys they pick.
 */
#include "models/peer.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using Json = Peer::Json;

std::string kindOf(const Json& value)
{
    return value.type_name();
}

// Pairs a JSON key with a pointer to the member that holds it, so one loop can serve every such
// field.
struct TextField {
    std::string_view key;
    QString Peer::*member;
};

// An entry here makes a key readable, but it is written only if an output form below lists it too.
// "note" stays out because a value of the wrong kind is ignored there, while these keys throw.
constexpr TextField kTextFields[] = {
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

// Null for a key that is not a text field.
QString Peer::*textMember(std::string_view key)
{
    for (const TextField& field : kTextFields) {
        if (field.key == key)
            return field.member;
    }
    return nullptr;
}

// The value of one key in the record's JSON forms.
Json valueOf(const Peer& peer, std::string_view key)
{
    if (QString Peer::*text = textMember(key))
        return (peer.*text).toStdString();
    if (key == "tags")
        return peer.tags;
    if (key == "forceAlwaysRelay")
        return peer.forceAlwaysRelay ? "true" : "false";
    if (key == "note")
        return peer.note.toStdString();
    // The last case takes whatever key is left, so callers must pass only keys known here. An
    // unset flag is written as null, which fromJson reads back as unset.
    return peer.same_server ? Json(*peer.same_server) : Json(nullptr); // "same_server"
}

// The ordered JSON type keeps insertion order, so the order of keys is the order of the output.
Json objectOf(const Peer& peer, std::initializer_list<const char*> keys)
{
    Json json = Json::object();
    for (const char* key : keys)
        json[key] = valueOf(peer, key);
    return json;
}

} // namespace

// Missing and null members keep the blank record's values, and unknown keys are skipped. When a
// value throws, the half-filled record is dropped and the caller gets nothing.
Peer Peer::fromJson(const Json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("a peer must be an object, not " + kindOf(object));
    // One pass over the members; each key's rule is applied where it is met.
    Peer peer;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (QString Peer::*text = textMember(key)) {
            if (value.is_string())
                peer.*text = QString::fromStdString(value.get_ref<const std::string&>());
            else if (!value.is_null())
                throw std::invalid_argument("\"" + key + "\" must be a text, not " + kindOf(value));
        } else if (key == "tags") {
            if (value.is_array())
                peer.tags = value;
            else if (!value.is_null())
                throw std::invalid_argument("\"tags\" must be a list, not " + kindOf(value));
        } else if (key == "forceAlwaysRelay") {
            // Only the text "true" sets the flag, matching what valueOf writes; a JSON boolean
            // true reads as false.
            peer.forceAlwaysRelay = value.is_string() && value.get_ref<const std::string&>() == "true";
        } else if (key == "note") {
            // Unlike the table's text keys, a note of another kind is passed over without an
            // error.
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

// Reading the result back with fromJson restores every field except `online`.
Json Peer::toJson() const
{
    return objectOf(*this, {"id", "hash", "password", "username", "hostname", "platform", "alias", "tags",
                            "forceAlwaysRelay", "rdpPort", "rdpUsername", "loginName", "device_group_name",
                            "note", "same_server"});
}

Json Peer::toCustomJson(bool includingHash) const
{
    Json json = objectOf(*this, {"id", "username", "hostname", "platform", "alias", "tags"});
    // Added after the others so that it comes last in the object.
    if (includingHash)
        json["hash"] = hash.toStdString();
    return json;
}

Json Peer::toGroupCacheJson() const
{
    return objectOf(*this, {"id", "username", "hostname", "platform", "loginName", "device_group_name"});
}
