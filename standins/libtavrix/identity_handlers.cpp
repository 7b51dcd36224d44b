// Identity, versions, passwords, connection status and the server addresses.
#include "identity.h"

#include "core.h"
#include "option_store.h"

#include <sodium.h>

#include <cstdlib>

namespace standin {
namespace {

constexpr const char* kAppName = "Veskara";
constexpr const char* kUriPrefix = "tavrix://";
constexpr const char* kDefaultApiServer = "http://127.0.0.1:21114";
constexpr int64_t kMaxEncryptLen = 128;
constexpr uint32_t kIdDigits = 9;

// A missing, non-text or empty entry gives the fallback alike, so an empty text in the
// configuration cannot blank out a default.
std::string configText(Core& core, const char* key, const std::string& fallback) {
    const auto config = core.config();
    const auto value = config.find(key);
    return value != config.end() && value->is_string() && !value->get<std::string>().empty()
               ? value->get<std::string>()
               : fallback;
}

// Only a JSON true counts: a missing "build" object, the number 1 or the text "true" all read as
// false.
bool buildFlag(Core& core, const char* flag) {
    const auto config = core.config();
    const auto build = config.find("build");
    if (build == config.end() || !build->is_object())
        return false;
    const auto value = build->find(flag);
    return value != build->end() && value->is_boolean() && value->get<bool>();
}

std::string randomId() {
    // The first digit comes from 1 to 9 (the draw is 0 to 8, added to '1'), so the id has no
    // leading zero and keeps its full length as a number.
    std::string id(1, char('1' + randombytes_uniform(9)));
    while (id.size() < kIdDigits)
        id += char('0' + randombytes_uniform(10));
    return id;
}

std::string randomUuid() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // Marks the bytes as a version 4 (random) UUID of the standard variant: byte 6 of 0xab becomes
    // 0x4b, and byte 8 of 0xff becomes 0xbf.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives the usual 8-4-4-4-12 grouping, 36 characters
        // in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

// The stored value of `key`, made and stored by `make` on first use (both processes see the same one).
std::string persistent(Core& core, const char* key, std::string (*make)()) {
    // Test and creation share one modify() call. A read() followed by a separate modify() would
    // let two processes each make a value, and one of them would go on with a value that was then
    // overwritten.
    return core.state()
        .modify([&](Json& state) -> Json {
            // Indexing a missing key inserts null, which fails is_string() and so leads to make().
            if (!state[key].is_string() || state[key].get<std::string>().empty())
                state[key] = make();
            return state[key];
        })
        .get<std::string>();
}

// Missing and non-text entries both read as "", which matches setStateText(), where storing ""
// means removing the key.
std::string stateText(Core& core, const char* key) {
    const auto state = core.state().read();
    const auto value = state.find(key);
    return value != state.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// An empty value erases the key instead of storing "", so clearing a password or pin leaves no
// entry behind.
void setStateText(Core& core, const char* key, const std::string& value) {
    core.state().modify([&](Json& state) {
        if (value.empty())
            state.erase(key);
        else
            state[key] = value;
        return Json();
    });
}

// A configured id wins over the stored one, and in that case no random id is made or saved.
std::string myId(Core& core) {
    const std::string configured = configText(core, "id", "");
    return configured.empty() ? persistent(core, "id", randomId) : configured;
}

// The answer is JSON text, not an object. "key_confirmed" is derived from the status: the default
// 1 gives true, while a configured 0 gives false.
Json connectStatus(Core& core) {
    const auto config = core.config();
    const auto status = config.find("status_num");
    const int64_t statusNum =
        status != config.end() && status->is_number_integer() ? status->get<int64_t>() : 1;
    const auto videos = config.find("video_conn_count");
    const int64_t videoConnCount =
        videos != config.end() && videos->is_number_integer() ? videos->get<int64_t>() : 0;
    return Json{{"status_num", statusNum},
                {"key_confirmed", statusNum == 1},
                {"id", myId(core)},
                {"video_conn_count", videoConnCount}}
        .dump();
}

// The value is copied into the handler at registration, so each call gives the same answer.
Handler constant(Json value) {
    return [value](CallContext&) { return value; };
}

} // namespace

std::string hashSecret(const std::string& secret) {
    if (secret.empty())
        return {};
    char hash[crypto_pwhash_STRBYTES];
    // The result text holds a random salt and the cost settings, so hashing one secret twice gives
    // two different texts. Stored hashes must therefore be checked with secretMatches(), not
    // compared with a new hash.
    if (crypto_pwhash_str(hash, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return hash;
}

bool secretMatches(const std::string& hash, const std::string& secret) {
    // The empty hash is turned away first, so when no password is stored nothing matches, not even
    // the empty secret.
    return !hash.empty() && crypto_pwhash_str_verify(hash.c_str(), secret.data(), secret.size()) == 0;
}

int64_t nextTransferJobId(Core& core) {
    // Reading and raising the counter within one modify() keeps two callers from getting the same
    // number. The first call gives 1, the next 2; a stored value that is not an integer restarts
    // the count at 1.
    return core.state()
        .modify([](Json& state) -> Json {
            const int64_t next = state["transfer-job-id"].is_number_integer()
                                     ? state["transfer-job-id"].get<int64_t>() + 1
                                     : 1;
            state["transfer-job-id"] = next;
            return next;
        })
        .get<int64_t>();
}

std::string socksProxy(Core& core) {
    const auto state = core.state().read();
    // Element 0 of the array is the proxy address, as main_set_socks writes it. The other two
    // elements are not needed here, so they are not checked.
    const auto socks = state.find("socks");
    return socks != state.end() && socks->is_array() && !socks->empty() && (*socks)[0].is_string()
               ? (*socks)[0].get<std::string>()
               : std::string();
}

bool localPermanentPasswordSet(Core& core) {
    return !stateText(core, "permanent-password").empty();
}

bool permanentPasswordSet(Core& core) {
    return localPermanentPasswordSet(core) || buildFlag(core, "preset_password");
}

// The option first, then the test server a run script started, then the configuration.
std::string apiServer(Core& core) {
    // An empty option or environment variable counts as unset and falls through to the next
    // source.
    const std::string option = OptionStore(core.options()).get(OptionScope::Global, "api-server");
    if (!option.empty())
        return option;
    const char* started = std::getenv("VESKARA_API_SERVER");
    if (started && *started)
        return std::string(started);
    return configText(core, "api_server", kDefaultApiServer);
}

// Registers the handlers by name. Those made with constant() have their answer fixed here; the
// others work it out when called. Several answer with JSON text rather than a JSON value, so a
// change of return type would change what the caller has to decode.
void addIdentityHandlers(HandlerTable& table) {
    table["main_get_my_id"] = [](CallContext& call) -> Json { return myId(call.core); };
    table["main_get_uuid"] = [](CallContext& call) -> Json {
        return persistent(call.core, "uuid", randomUuid);
    };
    table["main_change_id"] = [](CallContext& call) -> Json {
        // Both keys change in one modify(), so a reader cannot see the new id beside the status of
        // an earlier change.
        call.core.state().modify([&](Json& state) {
            state["id"] = call.text("newId");
            state["async-status"] = "";
            return Json();
        });
        return nullptr;
    };
    table["main_get_async_status"] = [](CallContext& call) -> Json {
        return stateText(call.core, "async-status");
    };
    table["main_get_version"] = [](CallContext& call) -> Json {
        return configText(call.core, "version", VESKARA_VERSION);
    };
    table["main_get_build_date"] = constant(__DATE__);
    table["main_resolve_avatar_url"] = [](CallContext& call) -> Json {
        const std::string avatar = call.text("avatar");
        // Inline data and complete URLs pass unchanged, and so does the empty text; only a path on
        // the API server needs the server put in front.
        if (avatar.empty() || avatar.starts_with("data:") || avatar.find("://") != std::string::npos)
            return avatar;
        std::string server = apiServer(call.core);
        // Dropping all trailing slashes lets the join below put exactly one between the parts:
        // "server//" with either "a.png" or "/a.png" gives "server/a.png".
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        return server + (avatar.front() == '/' ? "" : "/") + avatar;
    };
    // The configuration's token until a "clear"; "wayland_clear_error" makes every "clear" fail with it.
    table["main_handle_wayland_screencast_restore_token"] = [](CallContext& call) -> Json {
        if (call.text("value") == "clear") {
            const std::string error = configText(call.core, "wayland_clear_error", "");
            if (!error.empty())
                return error;
            // The token itself is in the configuration, which is not written here; the stored flag
            // hides it from later calls.
            call.core.state().modify([](Json& state) {
                state["wayland-restore-token-cleared"] = true;
                return Json();
            });
            return "";
        }
        const auto state = call.core.state().read();
        if (state.value("wayland-restore-token-cleared", false))
            return "";
        return configText(call.core, "wayland_restore_token", "");
    };
    table["main_get_fingerprint"] = [](CallContext& call) -> Json {
        const std::string uuid = persistent(call.core, "uuid", randomUuid);
        unsigned char digest[8];
        // The hash has no key, so the fingerprint depends on the UUID alone and stays the same as
        // long as that is kept. A first call may create the UUID.
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(uuid.data()),
                           uuid.size(), nullptr, 0);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (auto byte : digest) {
            // The separator goes before each pair but the first: 0x0a and 0xff give "0a ff", and
            // the 8 bytes give 23 characters.
            if (!text.empty())
                text += ' ';
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
        return text;
    };
    const auto appName = [](CallContext& call) -> Json {
        return configText(call.core, "app_name", kAppName);
    };
    table["main_get_app_name"] = appName;
    table["main_get_app_name_sync"] = appName;
    table["main_uri_prefix_sync"] = [](CallContext& call) -> Json {
        return configText(call.core, "uri_prefix", kUriPrefix);
    };
    table["main_get_home_dir"] = [](CallContext&) -> Json {
        const char* home = std::getenv("HOME");
        return home ? home : "";
    };
    // Gives the text [["en","English"]]. The explicit array() calls matter: with plain braces the
    // library takes a list of two-element arrays that begin with text for an object.
    table["main_get_langs"] = constant(Json::array({Json::array({"en", "English"})}).dump());

    table["main_get_temporary_password"] = [](CallContext& call) -> Json {
        const std::string length =
            OptionStore(call.core.options()).get(OptionScope::Global, "temporary-password-length");
        // The option is text, and strtoul() turns an empty or non-numeric one into 0, which is
        // then passed on as the length.
        return call.core.temporaryPassword(std::strtoul(length.c_str(), nullptr, 10));
    };
    table["main_update_temporary_password"] = [](CallContext& call) -> Json {
        call.core.renewTemporaryPassword();
        return nullptr;
    };
    table["main_set_permanent_password_with_result"] = [](CallContext& call) -> Json {
        // The hash is made before the state is opened for change, so the slow hashing does not
        // hold up other users of the state. An empty password hashes to "" and so removes the
        // stored entry.
        setStateText(call.core, "permanent-password", hashSecret(call.text("password")));
        return true;
    };
    table["is_preset_password"] = [](CallContext& call) -> Json {
        // A password set on this computer takes precedence, so the preset one no longer counts as
        // in use once there is a local one.
        return buildFlag(call.core, "preset_password") && !localPermanentPasswordSet(call.core);
    };
    table["main_max_encrypt_len"] = constant(kMaxEncryptLen);
    table["main_get_unlock_pin"] = [](CallContext& call) -> Json {
        return stateText(call.core, "unlock-pin");
    };
    table["main_set_unlock_pin"] = [](CallContext& call) -> Json {
        // An empty pin removes the entry, after which main_get_unlock_pin answers "".
        setStateText(call.core, "unlock-pin", call.text("pin"));
        return "";
    };
    table["main_has_valid_2fa_sync"] = [](CallContext& call) -> Json {
        return !OptionStore(call.core.options()).get(OptionScope::Global, "2fa").empty();
    };
    table["main_has_valid_bot_sync"] = [](CallContext& call) -> Json {
        return !OptionStore(call.core.options()).get(OptionScope::Global, "bot").empty();
    };

    table["main_get_connect_status"] = [](CallContext& call) -> Json { return connectStatus(call.core); };
    table["main_is_using_public_server"] = [](CallContext& call) -> Json {
        return OptionStore(call.core.options()).get(OptionScope::Global, "custom-rendezvous-server").empty();
    };
    table["main_get_api_server"] = [](CallContext& call) -> Json { return apiServer(call.core); };
    // Kept with the secrets rather than the global options, so that the text of all global options
    // never carries the proxy password.
    table["main_get_proxy_status"] = [](CallContext& call) -> Json { return !socksProxy(call.core).empty(); };
    table["main_get_socks"] = [](CallContext& call) -> Json {
        const auto state = call.core.state().read();
        const auto socks = state.find("socks");
        // Only the full proxy, username and password triple is returned; anything else reads as no
        // proxy set and gives an empty array.
        if (socks == state.end() || !socks->is_array() || socks->size() != 3)
            return Json::array();
        return *socks;
    };
    table["main_set_socks"] = [](CallContext& call) -> Json {
        call.core.state().modify([&](Json& state) {
            // An empty proxy removes the whole entry, so the username and password go with it.
            if (call.text("proxy").empty())
                state.erase("socks");
            else
                state["socks"] =
                    Json::array({call.text("proxy"), call.text("username"), call.text("password")});
            return Json();
        });
        return nullptr;
    };

    // "incoming_only" becomes the handler "is_incoming_only". The flag is captured by value: it
    // points to a string literal, which outlives the table, while a reference to the loop variable
    // would dangle.
    for (const char* flag :
         {"incoming_only", "outgoing_only", "custom_client", "disable_ab", "disable_account",
          "disable_group_panel", "disable_installation", "disable_settings"})
        table[std::string("is_") + flag] = [flag](CallContext& call) -> Json {
            return buildFlag(call.core, flag);
        };
    // The home page's help cards: "error" is the core's start-up error text; "installed" (default
    // true) and "installed_lower_version" (default false) the installation's state.
    table["main_get_error"] = [](CallContext& call) -> Json { return configText(call.core, "error", ""); };
    table["main_is_installed"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        const auto value = config.find("installed");
        // A value that is not a boolean is treated as missing, which means true here and false in
        // the next handler.
        return value == config.end() || !value->is_boolean() || value->get<bool>();
    };
    table["main_is_installed_lower_version"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        const auto value = config.find("installed_lower_version");
        return value != config.end() && value->is_boolean() && value->get<bool>();
    };
    table["plugin_feature_is_enabled"] = [](CallContext& call) -> Json {
        // A build that only takes incoming connections reports the feature as off even when its
        // own flag is set.
        return buildFlag(call.core, "plugin_feature") && !buildFlag(call.core, "incoming_only");
    };
}

} // namespace standin
