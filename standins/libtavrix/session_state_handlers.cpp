// What a session keeps with the core, per peer: view and scroll style, edge band, toggles, options,
// the keyboard mode and "use all my displays"; the peer's supported modes and UI sessions from its
// fixture; recording.
#include "core.h"
#include "option_store.h"
#include "remote_peer_fixture.h"

namespace standin {
namespace {

constexpr const char* kSection = "remote_peers";
constexpr const char* kPrefix = "session-state:"; // keeps these apart from the peer's own options

std::string peerOf(CallContext& call) {
    return call.core.sessions().peerOf(call.text("sessionId"));
}

std::string stored(CallContext& call, const std::string& key) {
    const std::string peer = peerOf(call);
    if (peer.empty())
        return {};
    return OptionStore(call.core.options()).get(OptionScope::Peer, kPrefix + key, peer);
}

void store(CallContext& call, const std::string& key, const std::string& value) {
    const std::string peer = peerOf(call);
    if (!peer.empty())
        OptionStore(call.core.options()).set(OptionScope::Peer, kPrefix + key, value, peer);
}

// A stored text, or null while none is stored.
Json storedOrNull(CallContext& call, const std::string& key) {
    const std::string value = stored(call, key);
    return value.empty() ? Json() : Json(value);
}

// A getter and a setter of one stored text; `valueArg` names the setter's argument.
void addText(HandlerTable& table, const char* getter, const char* setter, const char* key,
             const char* valueArg = "value") {
    table[getter] = [key](CallContext& call) -> Json { return storedOrNull(call, key); };
    table[setter] = [key, valueArg](CallContext& call) -> Json {
        store(call, key, call.text(valueArg));
        return nullptr;
    };
}

RemotePeerFixture fixtureOf(CallContext& call) {
    return RemotePeerFixture(call.core.config(), peerOf(call));
}

} // namespace

void addSessionStateHandlers(HandlerTable& table) {
    addText(table, "session_get_view_style", "session_set_view_style", "view-style");
    addText(table, "session_get_scroll_style", "session_set_scroll_style", "scroll-style");
    addText(table, "session_get_keyboard_mode", "session_set_keyboard_mode", "keyboard-mode");

    table["session_get_edge_scroll_edge_thickness"] = [](CallContext& call) -> Json {
        const std::string value = stored(call, "edge-thickness");
        try {
            return value.empty() ? Json() : Json(std::stoi(value));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    table["session_set_edge_scroll_edge_thickness"] = [](CallContext& call) -> Json {
        const auto it = call.args.find("value");
        if (it != call.args.end() && it->is_number_integer())
            store(call, "edge-thickness", std::to_string(it->get<int64_t>()));
        return nullptr;
    };

    const Handler toggle = [](CallContext& call) -> Json {
        return stored(call, "toggle:" + call.text("arg")) == "Y";
    };
    table["session_get_toggle_option"] = toggle;
    table["session_get_toggle_option_sync"] = toggle;
    table["session_toggle_option"] = [](CallContext& call) -> Json {
        const std::string key = "toggle:" + call.text("value");
        store(call, key, stored(call, key) == "Y" ? "" : "Y");
        return nullptr;
    };

    table["session_get_option"] = [](CallContext& call) -> Json {
        return storedOrNull(call, "option:" + call.text("arg"));
    };
    table["session_peer_option"] = [](CallContext& call) -> Json {
        store(call, "option:" + call.text("name"), call.text("value"));
        return nullptr;
    };
    table["session_get_peer_option"] = [](CallContext& call) -> Json {
        return stored(call, "option:" + call.text("name"));
    };
    table["session_get_flutter_option"] = [](CallContext& call) -> Json {
        return storedOrNull(call, "ui:" + call.text("k"));
    };
    table["session_set_flutter_option"] = [](CallContext& call) -> Json {
        store(call, "ui:" + call.text("k"), call.text("v"));
        return nullptr;
    };

    table["session_is_keyboard_mode_supported"] = [](CallContext& call) -> Json {
        return !peerOf(call).empty() && fixtureOf(call).supportsKeyboardMode(call.text("mode"));
    };
    table["session_get_use_all_my_displays_for_the_remote_session"] = [](CallContext& call) -> Json {
        if (peerOf(call).empty())
            return nullptr;
        const Json value = storedOrNull(call, "use-all-my-displays");
        return value.is_null() ? Json(fixtureOf(call).useAllMyDisplays() ? "Y" : "") : value;
    };
    table["session_set_use_all_my_displays_for_the_remote_session"] = [](CallContext& call) -> Json {
        store(call, "use-all-my-displays", call.text("value"));
        return nullptr;
    };

    // Only the version reaches the core here: true when a fixture of that version says so.
    table["is_support_multi_ui_session"] = [](CallContext& call) -> Json {
        const std::string version = call.text("version");
        const auto config = call.core.config();
        const auto section = config.find(kSection);
        if (section == config.end() || !section->is_object())
            return false;
        for (const auto& [id, entry] : section->items()) {
            const RemotePeerFixture fixture(config, id);
            if (fixture.version() == version && fixture.multiUiSession())
                return true;
        }
        return false;
    };

    table["session_record_screen"] = [](CallContext& call) -> Json {
        const bool start = call.flag("start");
        store(call, "recording", start ? "Y" : "");
        const Json event{{"name", "record_status"}, {"start", start ? "true" : "false"}, {"silent", "false"}};
        call.core.sessions().postItem(call.text("sessionId"), Json::array({0, event.dump()}));
        return nullptr;
    };
    table["session_get_is_recording"] = [](CallContext& call) -> Json {
        return stored(call, "recording") == "Y";
    };
}

} // namespace standin
