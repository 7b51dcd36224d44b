// What a session keeps with the core, per peer: view and scroll style, edge band, toggles, options,
// the keyboard mode and "use all my displays"; the peer's supported modes and UI sessions from its
// fixture; recording.
#include "core.h"
#include "option_store.h"
#include "remote_peer_fixture.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace standin {
namespace {

// The config section that is_support_multi_ui_session walks; its keys are taken as peer ids.
constexpr const char* kSection = "remote_peers";
// The view style is thus stored under "session-state:view-style", and a peer option named x under
// "session-state:option:x".
constexpr const char* kPrefix = "session-state:"; // keeps these apart from the peer's own options

// Secrets among the peer options are kept sealed at rest, with a key of this home's own (0600).
constexpr const char* kSealed = "sealed:";

// Fills `key` with this home's sealing key, made on first use, and returns false when the full key
// could not be written or read. Both seal and unseal come here, so once the key file is replaced,
// values sealed before no longer open and read as empty.
bool secretKey(Core& core, unsigned char key[crypto_secretbox_KEYBYTES]) {
    std::filesystem::create_directories(core.home());
    const std::string path = (core.home() / "standin-secret.key").string();
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        // O_EXCL lets just one process create the file. Whoever loses that race reads the winner's
        // key below instead of overwriting it, which would leave the winner's sealed values
        // unopenable.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            crypto_secretbox_keygen(key);
            const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES;
            ::close(fd);
            return written;
        }
        fd = ::open(path.c_str(), O_RDONLY); // made by another process meanwhile
        if (fd < 0)
            return false;
    }
    const bool read = ::read(fd, key, crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES;
    ::close(fd);
    return read;
}

// Returns "sealed:" followed by the base64 of nonce, authentication tag and ciphertext in that
// order, the layout unseal takes apart. Without a key the result is empty, which the store treats
// as no value.
std::string seal(Core& core, const std::string& plain) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!secretKey(core, key))
        return "";
    // The nonce takes 24 bytes and the tag 16, so a 5-character password makes a box of 45 bytes
    // and a base64 text of 60 characters.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key, so each call draws a new one, and the same password
    // gives a different text each time. It travels at the front of the box because opening needs
    // it.
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), bytes, key);
    sodium_memzero(key, sizeof key);
    // The encoded length counts the closing NUL, 61 for a 45-byte box; the resize below cuts the
    // text back to its 60 characters.
    std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return kSealed + text;
}

// The stored text unsealed; a value that is not sealed (or does not open) reads as the empty text.
std::string unseal(Core& core, const std::string& stored) {
    // rfind from position 0 matches at the very start only, so this is a prefix test.
    if (stored.rfind(kSealed, 0) != 0)
        return "";
    const std::string text = stored.substr(std::strlen(kSealed));
    // Decoded bytes never outnumber their base64 characters, so the length of the text is room
    // enough.
    std::string box(text.size(), '\0');
    size_t length = 0;
    // With no end pointer passed, trailing characters that are not base64 make the decoding fail.
    // The length check must stay ahead of the subtraction below, which would wrap round for a box
    // shorter than nonce plus tag.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), text.c_str(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return "";
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!secretKey(core, key))
        return "";
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // Opening checks the tag first, so a changed text or another key gives false and the caller
    // gets the empty text, never garbled characters.
    const bool opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                   bytes + crypto_secretbox_NONCEBYTES,
                                                   length - crypto_secretbox_NONCEBYTES, bytes, key) == 0;
    sodium_memzero(key, sizeof key);
    return opened ? plain : "";
}

// session_peer_option seals and session_get_option unseals by this one test. A name added here is
// covered by both, but a plain value stored for it earlier then reads as empty.
bool isSecretOption(const std::string& name) {
    return name == "os-password";
}

std::string peerOf(CallContext& call) {
    return call.core.sessions().peerOf(call.text("sessionId"));
}

// Values belong to the peer, not to the session: two sessions to one peer read and change the same
// state. An unknown session has no peer and reads as empty.
std::string stored(CallContext& call, const std::string& key) {
    const std::string peer = peerOf(call);
    if (peer.empty())
        return {};
    return OptionStore(call.core.options()).get(OptionScope::Peer, kPrefix + key, peer);
}

// For an unknown session the value is dropped silently, and the setters answer null all the same.
void store(CallContext& call, const std::string& key, const std::string& value) {
    const std::string peer = peerOf(call);
    if (!peer.empty())
        OptionStore(call.core.options()).set(OptionScope::Peer, kPrefix + key, value, peer);
}

// A stored text, or null while none is stored.
Json storedOrNull(CallContext& call, const std::string& key) {
    // Empty and never stored are the same here, so storing the empty text is how a value is
    // cleared.
    const std::string value = stored(call, key);
    return value.empty() ? Json() : Json(value);
}

// A getter and a setter of one stored text; `valueArg` names the setter's argument.
void addText(HandlerTable& table, const char* getter, const char* setter, const char* key,
             const char* valueArg = "value") {
    // The lambdas keep the bare pointers, not copies, so `key` and `valueArg` must outlive the
    // table; string literals do.
    table[getter] = [key](CallContext& call) -> Json { return storedOrNull(call, key); };
    table[setter] = [key, valueArg](CallContext& call) -> Json {
        store(call, key, call.text(valueArg));
        return nullptr;
    };
}

// A getter and a setter of one stored integer (null while none is stored).
void addInteger(HandlerTable& table, const char* getter, const char* setter, const char* key) {
    table[getter] = [key](CallContext& call) -> Json {
        const std::string value = stored(call, key);
        // std::stoi throws on text that is no number or does not fit an int, and both cases read
        // as null.
        try {
            return value.empty() ? Json() : Json(std::stoi(value));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    table[setter] = [key](CallContext& call) -> Json {
        const auto it = call.args.find("value");
        // A missing value or one such as 2.5 or "3" is ignored, and the stored integer stays as it
        // was.
        if (it != call.args.end() && it->is_number_integer())
            store(call, key, std::to_string(it->get<int64_t>()));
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

    addInteger(table, "session_get_edge_scroll_edge_thickness", "session_set_edge_scroll_edge_thickness",
               "edge-thickness");
    addInteger(table, "session_get_trackpad_speed", "session_set_trackpad_speed", "trackpad-speed");

    // The pointer is confined and placed as asked (the call log keeps the rectangles and points).
    table["main_clip_cursor"] = [](CallContext&) -> Json { return true; };
    table["main_set_cursor_position"] = [](CallContext&) -> Json { return true; };

    // One handler serves both names below. Anything but "Y" counts as off, a toggle never set
    // included.
    const Handler toggle = [](CallContext& call) -> Json {
        return stored(call, "toggle:" + call.text("arg")) == "Y";
    };
    table["session_get_toggle_option"] = toggle;
    table["session_get_toggle_option_sync"] = toggle;
    table["session_toggle_option"] = [](CallContext& call) -> Json {
        const std::string key = "toggle:" + call.text("value");
        // Off is stored as the empty text, so a toggle switched on and off again looks like one
        // never touched.
        store(call, key, stored(call, key) == "Y" ? "" : "Y");
        return nullptr;
    };

    table["session_get_option"] = [](CallContext& call) -> Json {
        const std::string name = call.text("arg");
        const Json value = storedOrNull(call, "option:" + name);
        // An unset secret stays null, while one that cannot be opened reads as the empty text.
        if (isSecretOption(name) && value.is_string())
            return unseal(call.core, value.get<std::string>());
        return value;
    };
    table["session_peer_option"] = [](CallContext& call) -> Json {
        const std::string name = call.text("name");
        const std::string value = call.text("value");
        // An empty secret skips the sealing: sealed, it would be a non-empty text and the option
        // would no longer read as unset.
        store(call, "option:" + name,
              isSecretOption(name) && !value.empty() ? seal(call.core, value) : value);
        return nullptr;
    };
    table["session_get_peer_option"] = [](CallContext& call) -> Json {
        // The text as stored: empty rather than null while none is set, and a secret option still
        // in its sealed form.
        return stored(call, "option:" + call.text("name"));
    };
    table["session_get_flutter_option"] = [](CallContext& call) -> Json {
        // The "ui:" prefix keeps these from meeting a peer option of the same name.
        return storedOrNull(call, "ui:" + call.text("k"));
    };
    table["session_set_flutter_option"] = [](CallContext& call) -> Json {
        store(call, "ui:" + call.text("k"), call.text("v"));
        return nullptr;
    };

    table["session_is_keyboard_mode_supported"] = [](CallContext& call) -> Json {
        // The peer is checked first, so an unknown session answers false without a fixture being
        // built for an empty id.
        return !peerOf(call).empty() && fixtureOf(call).supportsKeyboardMode(call.text("mode"));
    };
    table["session_get_use_all_my_displays_for_the_remote_session"] = [](CallContext& call) -> Json {
        if (peerOf(call).empty())
            return nullptr;
        const Json value = storedOrNull(call, "use-all-my-displays");
        // A stored choice wins; while none is stored the fixture's own setting answers, as "Y" or
        // the empty text.
        return value.is_null() ? Json(fixtureOf(call).useAllMyDisplays() ? "Y" : "") : value;
    };
    table["session_set_use_all_my_displays_for_the_remote_session"] = [](CallContext& call) -> Json {
        store(call, "use-all-my-displays", call.text("value"));
        return nullptr;
    };

    // Only the version reaches the core here: true when a fixture of that version says so.
    table["is_support_multi_ui_session"] = [](CallContext& call) -> Json {
        const std::string version = call.text("version");
        // A copy of its own, so the iterators below stay valid while each fixture is built from
        // it.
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
        // The event carries `start` and `silent` as the texts "true" and "false", not as booleans.
        const Json event{{"name", "record_status"}, {"start", start ? "true" : "false"}, {"silent", "false"}};
        // The leading 0 marks an event inside the stream item, the same shape eventItem builds in
        // the session table. While the session has no port nothing is posted, yet the recording
        // state above is kept.
        call.core.sessions().postItem(call.text("sessionId"), Json::array({0, event.dump()}));
        return nullptr;
    };
    table["session_get_is_recording"] = [](CallContext& call) -> Json {
        return stored(call, "recording") == "Y";
    };
}

} // namespace standin
