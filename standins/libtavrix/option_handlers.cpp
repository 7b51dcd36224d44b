// Options of every store, the process environment and the common keys.
#include "core.h"
#include "identity.h"
#include "option_store.h"

#include <cstdlib>

namespace standin {
namespace {

const char* const kFixedOptions = "fixed_options";

// The fixed value of `key` when the build fixes it.
std::optional<std::string> fixedValue(Core& core, const std::string& key) {
    // No value means "not fixed", while a fixed empty text still counts as fixed. Values that are
    // not text come back as JSON text, so true gives "true".
    const auto config = core.config();
    const auto fixed = config.find(kFixedOptions);
    if (fixed == config.end() || !fixed->is_object())
        return std::nullopt;
    const auto value = fixed->find(key);
    if (value == fixed->end())
        return std::nullopt;
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// Builds the read handler for one scope. The order matters: a fixed value wins, then a write that
// is due goes into the store, and last the store is read. Callers name the key either "key" or
// "k".
Handler getter(OptionScope scope) {
    return [scope](CallContext& call) -> Json {
        const std::string key = call.args.contains("key") ? call.text("key") : call.text("k");
        // Options of a single peer are not subject to fixed values, here or in setter().
        if (scope != OptionScope::Peer && scope != OptionScope::PeerUi)
            if (auto fixed = fixedValue(call.core, key))
                return *fixed;
        OptionStore store(call.core.options());
        // A write that setter() left with control() reaches the store here, ahead of the read
        // below. It goes to the id it was made for, as kept in `due`.
        if (auto due = call.core.control().dueWrite(key, int(scope), call.text("id")))
            store.set(scope, key, due->value, due->id);
        return store.get(scope, key, call.text("id"));
    };
}

// Builds the write handler for one scope. It answers null whether the write was stored, held or
// dropped, so callers cannot tell these apart from the answer.
Handler setter(OptionScope scope) {
    return [scope](CallContext& call) -> Json {
        // The presence of "k" decides both names, so "k" goes with "v" and "key" with "value"; a
        // mixed pair is not recognised.
        const bool shortNames = call.args.contains("k");
        const std::string key = call.text(shortNames ? "k" : "key");
        // Writing a fixed key is silently ignored, which keeps the store free of values that
        // getter() would not show.
        if (scope != OptionScope::Peer && scope != OptionScope::PeerUi && fixedValue(call.core, key))
            return nullptr;
        const std::string value = call.text(shortNames ? "v" : "value");
        // When holdWrite() returns true the store stays untouched for now; getter() stores the
        // value once dueWrite() hands it back.
        if (!call.core.control().holdWrite(key, {int(scope), call.text("id"), value, 0}))
            OptionStore(call.core.options()).set(scope, key, value, call.text("id"));
        return nullptr;
    };
}

// Answers are text, including "true" and "false", and an unknown key gives "". Keys that carry an
// argument are matched by their prefix, the others as a whole.
Json commonAnswer(CallContext& call) {
    const std::string key = call.text("key");
    // Asking for this key has an effect: each query uses up a number, so the first answers "1" and
    // the next "2".
    if (key == "transfer-job-id")
        return std::to_string(nextTransferJobId(call.core));
    if (key == "permanent-password-set")
        return permanentPasswordSet(call.core) ? "true" : "false";
    if (key == "local-permanent-password-set")
        return localPermanentPasswordSet(call.core) ? "true" : "false";
    if (key == "is-support-printer-driver" || key == "is-printer-installed")
        return "false";
    // The update hand-over: fixed answers of the shapes the update page decodes; everything after
    // the prefix is one opaque argument.
    if (key.starts_with("vxn-verify-update:"))
        return R"({"verified":false,"manifest":null,"reason":"stand-in"})";
    if (key.starts_with("vxn-prepare-update:"))
        return R"({"prepared":false,"directory":""})";
    if (key == "vxn-installation-status")
        return R"({"inspected":true,"installation":{"launcher_file_version":"1.5.6","service_state":"running"}})";
    if (key.starts_with("vxn-start-update:"))
        return R"({"status":"not-started"})";
    if (key == "vxn-update-result")
        return R"({"available":false,"reason":"stand-in","receipt":null})";
    return "";
}

} // namespace

// Asynchronous and synchronous names of one option get handlers from the same factory, so both
// follow the same rules for fixed and held values.
void addOptionHandlers(HandlerTable& table) {
    table["main_get_option"] = getter(OptionScope::Global);
    table["main_get_option_sync"] = getter(OptionScope::Global);
    table["main_set_option"] = setter(OptionScope::Global);
    table["main_get_options"] = [](CallContext& call) -> Json {
        // Takes the options straight from the store as JSON text; fixed values and held writes are
        // not consulted as they are in getter().
        return OptionStore(call.core.options()).all(OptionScope::Global).dump();
    };
    table["main_get_local_option"] = getter(OptionScope::Local);
    table["main_set_local_option"] = setter(OptionScope::Local);
    table["get_local_flutter_option"] = getter(OptionScope::UiLocal);
    table["set_local_flutter_option"] = setter(OptionScope::UiLocal);
    table["main_get_user_default_option"] = getter(OptionScope::UserDefault);
    table["main_set_user_default_option"] = setter(OptionScope::UserDefault);
    table["main_get_peer_option"] = getter(OptionScope::Peer);
    table["main_get_peer_option_sync"] = getter(OptionScope::Peer);
    table["main_set_peer_option"] = setter(OptionScope::Peer);
    table["main_get_peer_flutter_option_sync"] = getter(OptionScope::PeerUi);
    table["main_set_peer_flutter_option_sync"] = setter(OptionScope::PeerUi);

    // These come from the configuration, not from an option store, and there is no handler here to
    // set them. A missing or non-text value gives "".
    table["main_get_buildin_option"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        const auto options = config.find("buildin_options");
        if (options == config.end() || !options->is_object())
            return "";
        const auto value = options->find(call.text("key"));
        return value != options->end() && value->is_string() ? *value : Json("");
    };
    table["main_is_option_fixed"] = [](CallContext& call) -> Json {
        // Looks at the key alone, whatever the scope, so it can say true for a name that a peer
        // option also uses; getter() would still read that peer option from the store.
        return fixedValue(call.core, call.text("key")).has_value();
    };

    table["main_get_env"] = [](CallContext& call) -> Json {
        const char* value = std::getenv(call.text("key").c_str());
        // An unset variable and an empty one both give "".
        return value ? value : "";
    };
    // Overwrites an existing value and acts on the whole process, so later getenv() calls see it,
    // such as the one that picks the API server.
    table["main_set_env"] = [](CallContext& call) -> Json {
        ::setenv(call.text("key").c_str(), call.text("value").c_str(), 1);
        return nullptr;
    };

    table["main_get_common"] = commonAnswer;
    table["main_get_common_sync"] = commonAnswer;

    table["get_local_kb_layout_type"] = [](CallContext& call) -> Json {
        // Goes directly to the store, so unlike getter() it does not check for a fixed value or a
        // held write.
        return OptionStore(call.core.options()).get(OptionScope::Local, "kb_layout_type");
    };
    table["set_local_kb_layout_type"] = [](CallContext& call) -> Json {
        OptionStore(call.core.options()).set(OptionScope::Local, "kb_layout_type", call.text("kbLayoutType"));
        return nullptr;
    };
    table["get_voice_call_input_device"] = [](CallContext& call) -> Json {
        // The flag picks one of two separate entries. The setter below must use the same two
        // names, or a chosen device would not be read back.
        const char* key = call.flag("isCm") ? "voice-call-input-cm" : "voice-call-input";
        return OptionStore(call.core.options()).get(OptionScope::Local, key);
    };
    table["set_voice_call_input_device"] = [](CallContext& call) -> Json {
        const char* key = call.flag("isCm") ? "voice-call-input-cm" : "voice-call-input";
        OptionStore(call.core.options()).set(OptionScope::Local, key, call.text("device"));
        return nullptr;
    };
}

} // namespace standin
