/*
 * Finds the display text for a key in three steps: the caller's JSON object first, then a built-in
 * English table, and last the key itself. A lookup therefore has no failure result, and an unknown
 * key is simply handed back as its own text. The table is shared by all calls and is not changed
 * after it is built. The returned string is a copy, so the caller may keep it after the JSON
 * object is gone.
 */
#include "translations.h"

#include <string_view>
#include <unordered_map>

namespace standin {
namespace {

// Keys whose text differs from the key itself; keys that are already English phrases answer themselves.
const std::unordered_map<std::string_view, std::string_view>& englishTexts() {
    // Built on the first call and kept until the program ends. The views point at string literals;
    // an entry made from a temporary string would dangle.
    static const std::unordered_map<std::string_view, std::string_view> texts{
        {"powered_by_me", "Powered by Veskara"},
        {"setup_server_tip", "For a faster connection, please set up your own server"},
        {"password-hidden-tip", "The permanent password is set (hidden)."},
        {"preset-password-in-use-tip", "The preset password is in use."},
        {"install_daemon_tip", "To start at boot, install the system service."},
        {"rel-mouse-lock-failed-tip", "Failed to lock the cursor. Relative mouse mode is off."},
        {"resolution_fit_local_tip", "Fit local resolution"},
        {"clear_Wayland_screen_selection_tip",
         "After clearing the screen selection, you can choose the screen to share again."},
        {"confirm_clear_Wayland_screen_selection_tip",
         "Are you sure you want to clear the Wayland screen selection?"},
        {"synced_peer_readded_tip", "The devices that were present in the recent sessions will be "
                                    "synchronized back to the address book."},
        {"wrong-2fa-code",
         "Cannot verify the code. Check that the code and the local time settings are correct."},
        {"id_change_tip", "Only a-z, A-Z, 0-9, - (dash) and _ (underscore) are allowed. The first letter "
                          "must be a-z or A-Z. Length between 6 and 16."},
        {"Your Desktop", "Your Desktop"},
        {"desk_tip", "Your desktop can be accessed with this ID and password."},
        {"connecting_status", "Connecting to the network..."},
        {"not_ready_status", "Not ready. Please check your connection."},
        {"ready_status", "Ready"},
        {"Remote ID", "Remote ID"},
        {"Failed", "Failed"},
        {"Successful", "Successful"},
        {"not_close_tcp_tip", "Don't close this window while you are using the tunnel"},
    };
    return texts;
}

} // namespace

std::string translate(const std::string& key, const nlohmann::ordered_json& extra) {
    // An `extra` that is null or not an object goes straight to the built-in table. An entry whose
    // value is not a string, such as {"ready_status": 5}, is passed over too, because
    // get<std::string> would throw on it.
    if (extra.is_object())
        if (const auto it = extra.find(key); it != extra.end() && it->is_string())
            return it->get<std::string>();
    const auto& texts = englishTexts();
    // The match is exact and case-sensitive: "ready_status" gives "Ready", while "Ready_Status"
    // comes back unchanged.
    if (const auto it = texts.find(key); it != texts.end())
        return std::string(it->second);
    return key;
}

} // namespace standin
