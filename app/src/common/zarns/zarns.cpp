/*
 * Turns JSON objects into user, device-group and peer records, and users back into JSON. Each
 * reader first insists on an object, then pulls the kept texts, where missing and null both become
 * empty, and type-checks some members it does not store. A wrong type throws std::invalid_argument
 * out of fromJson, so the caller gets no half-filled record.
 */
#include "common/zarns/zarns.h"

#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

const Json& objectOf(const Json& value, const char* record)
{
    if (!value.is_object())
        throw std::invalid_argument(std::string(record) + " must be an object, not " + value.type_name());
    return value;
}

// A kept text: missing or null gives "", any other kind than text throws.
QString keptText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" must be a text, not " + it->type_name());
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// A member that is checked but not kept.
void check(const Json& object, const char* key, bool nullAllowed, bool (Json::*kind)() const noexcept)
{
    // A missing member passes, and null passes where allowed; otherwise the type test handed in as
    // a member-function pointer decides.
    const auto it = object.find(key);
    if (it == object.end() || (nullAllowed && it->is_null()) || ((*it).*kind)())
        return;
    throw std::invalid_argument(std::string("\"") + key + "\" has the wrong type: " + it->type_name());
}

} // namespace

UserPayload UserPayload::fromJson(const Json& value)
{
    const Json& object = objectOf(value, "a user");
    UserPayload user;
    user.name = keptText(object, "name");
    user.displayName = keptText(object, "display_name");
    user.avatar = keptText(object, "avatar");
    // These three are dropped after the check, so toJson cannot give them back. Null is accepted
    // for the verifier but throws for the email and the note.
    check(object, "email", false, &Json::is_string);
    check(object, "note", false, &Json::is_string);
    check(object, "verifier", true, &Json::is_string);
    const auto status = object.find("status");
    // Lenient, unlike the texts: a missing or non-numeric status keeps the default kNormal instead
    // of throwing. Of the numbers, 0 means disabled, -1 unverified and any other normal.
    if (status != object.end() && status->is_number()) {
        const double number = status->get<double>();
        user.status = number == 0 ? UserStatus::kDisabled
                                  : (number == -1 ? UserStatus::kUnverified : UserStatus::kNormal);
    }
    return user;
}

Json UserPayload::toJson() const
{
    // The reverse of the mapping in fromJson, except that each normal status is written as 1: a
    // status read as 5 is stored as 1.
    const int number = status == UserStatus::kDisabled ? 0 : (status == UserStatus::kUnverified ? -1 : 1);
    return Json{{"name", name.toStdString()},
                {"display_name", displayName.toStdString()},
                {"avatar", avatar.toStdString()},
                {"status", number}};
}

Json UserPayload::toGroupCacheJson() const
{
    return Json{{"name", name.toStdString()}, {"display_name", displayName.toStdString()}};
}

DeviceGroupPayload DeviceGroupPayload::fromJson(const Json& value)
{
    return DeviceGroupPayload{keptText(objectOf(value, "a device group"), "name")};
}

PeerPayload PeerPayload::fromJson(const Json& value)
{
    const Json& object = objectOf(value, "a peer");
    PeerPayload peer;
    peer.id = keptText(object, "id");
    peer.userName = keptText(object, "user_name");
    peer.deviceGroupName = keptText(object, "device_group_name");
    peer.note = keptText(object, "note");
    // Checked but not kept; null passes, while a fraction such as 1.5 or a text throws.
    check(object, "status", true, &Json::is_number_integer);
    check(object, "user", false, &Json::is_string);
    // Any other kind of "info" is ignored without an error, leaving the empty object, so peer.info
    // is an object after reading.
    if (const auto info = object.find("info"); info != object.end() && info->is_object())
        peer.info = *info;
    return peer;
}
