// The connection manager's operations, answered from the held list of incoming clients.
#include "core.h"

namespace standin {
namespace {

// Falls back to an empty object when "cm" is missing or not an object, so callers can look up keys
// without checking the type.
Json cmFixture(Core& core) {
    const auto config = core.config();
    const auto it = config.find("cm");
    return it != config.end() && it->is_object() ? *it : Json::object();
}

bool fixtureFlag(Core& core, const char* key) {
    const Json fixture = cmFixture(core);
    const auto it = fixture.find(key);
    return it != fixture.end() && it->is_boolean() && it->get<bool>();
}

// A missing or non-integer id becomes -1, the same value CmClients gives a record without an
// integer id.
int64_t connId(const CallContext& call, const char* name) {
    const auto it = call.args.find(name);
    return it != call.args.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

// "refuse_permissions": true refuses every switch, a list refuses the permissions it names.
bool refused(Core& core, const std::string& name) {
    const Json fixture = cmFixture(core);
    const auto it = fixture.find("refuse_permissions");
    if (it == fixture.end())
        return false;
    // false refuses nothing; with ["audio"], audio is refused and keyboard goes through. A value
    // that is neither boolean nor array refuses nothing.
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_array())
        for (const auto& entry : *it)
            if (entry.is_string() && entry.get<std::string>() == name)
                return true;
    return false;
}

Json soundInputs(Core& core) {
    const Json fixture = cmFixture(core);
    const auto it = fixture.find("sound_inputs");
    return it != fixture.end() && it->is_object() ? *it : Json::object();
}

} // namespace

void addCmHandlers(HandlerTable& table) {
    table["cm_init"] = [](CallContext& call) -> Json {
        // Calling this again restarts the fixture: start stops the running script and replaces the
        // client list.
        call.core.cmClients().start(cmFixture(call.core));
        return nullptr;
    };
    table["cm_get_config"] = [](CallContext& call) -> Json {
        const std::string name = call.text("name");
        // Names other than these two get an empty text, which differs from the "false" of an unset
        // flag.
        if (name != "hide_cm" && name != "pellora_background_terminal")
            return "";
        return fixtureFlag(call.core, name.c_str()) ? "true" : "false";
    };
    table["cm_get_clients_state"] = [](CallContext& call) -> Json {
        return call.core.cmClients().list().dump();
    };
    table["cm_get_clients_length"] = [](CallContext& call) -> Json {
        return static_cast<int64_t>(call.core.cmClients().size());
    };
    table["cm_check_clients_length"] = [](CallContext& call) -> Json {
        const size_t held = call.core.cmClients().size();
        const auto it = call.args.find("length");
        // Null means the caller's count still matches. With 3 clients held, a length of 3 gives
        // null, while 2 or no length gives "3".
        if (it != call.args.end() && it->is_number_integer() &&
            it->get<int64_t>() == static_cast<int64_t>(held))
            return nullptr;
        return std::to_string(held);
    };
    table["cm_login_res"] = [](CallContext& call) -> Json {
        // The result is dropped, so an unknown id changes nothing and the caller still gets null.
        call.core.cmClients().loginResult(connId(call, "connId"), call.flag("res"));
        return nullptr;
    };
    table["cm_close_connection"] = [](CallContext& call) -> Json {
        call.core.cmClients().close(connId(call, "connId"));
        return nullptr;
    };
    table["cm_remove_disconnected_connection"] = [](CallContext& call) -> Json {
        // Erases only a client already marked disconnected, so a live connection survives this
        // call.
        call.core.cmClients().removeDisconnected(connId(call, "connId"));
        return nullptr;
    };
    table["cm_switch_permission"] = [](CallContext& call) -> Json {
        const std::string name = call.text("name");
        // A refused switch leaves the record as it was and the answer is null either way, so the
        // caller learns the outcome only from the clients state.
        if (!refused(call.core, name))
            call.core.cmClients().switchPermission(connId(call, "connId"), name, call.flag("enabled"));
        return nullptr;
    };
    table["cm_handle_incoming_voice_call"] = [](CallContext& call) -> Json {
        const bool accept = call.flag("accept");
        // Accepting and declining both end the incoming state; only accepting sets in_voice_call.
        // The change goes out as an update_voice_call_state event.
        call.core.cmClients().setVoiceCall(connId(call, "id"), accept, false);
        return nullptr;
    };
    table["cm_close_voice_call"] = [](CallContext& call) -> Json {
        call.core.cmClients().setVoiceCall(connId(call, "id"), false, false);
        return nullptr;
    };
    table["cm_can_elevate"] = [](CallContext& call) -> Json { return fixtureFlag(call.core, "can_elevate"); };
    table["main_supported_privacy_mode_impls"] = [](CallContext& call) -> Json {
        const Json fixture = cmFixture(call.core);
        const auto it = fixture.find("privacy_impls");
        // The list travels as text, so the fallback is the text "[]", not an empty array.
        return it != fixture.end() && it->is_string() ? it->get<std::string>() : std::string("[]");
    };
    table["main_get_sound_inputs"] = [](CallContext& call) -> Json {
        const Json inputs = soundInputs(call.core);
        const auto it = inputs.find("devices");
        return it != inputs.end() && it->is_array() ? *it : Json::array();
    };
    table["main_audio_support_loopback"] = [](CallContext& call) -> Json {
        const Json inputs = soundInputs(call.core);
        const auto it = inputs.find("loopback");
        return it != inputs.end() && it->is_boolean() && it->get<bool>();
    };
}

} // namespace standin
