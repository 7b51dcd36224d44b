// The stand-in's configuration file: what a build of the real core would fix (build flags, built-in and
// fixed options) and what the machine would tell it (Windows build, discovered peers, who is online).
//
// Path: $VESKARA_CORE_CONFIG, else "standin-config.json" in the core's home folder. Re-read whenever the
// file changes, so a test can switch builds between cases. Keys (all optional):
//   "build": {"incoming_only", "outgoing_only", "custom_client", "disable_ab", "disable_account",
//             "disable_group_panel", "disable_installation", "disable_settings", "preset_password",
//             "plugin_feature"}: booleans, answered by the operations named "is_" + key
//             (preset_password by is_preset_password, plugin_feature by plugin_feature_is_enabled)
//   "buildin_options": {key: text}   answered by main_get_buildin_option
//   "fixed_options": {key: text}     main_is_option_fixed is true for these; reads answer the fixed text
//   "windows_build": number          exported to the application as VESKARA_WINDOWS_BUILD
//   "id", "version", "app_name", "api_server", "uri_prefix": texts ("api_server" after the
//                                    "api-server" option and $VESKARA_API_SERVER)
//   "local_options": {key: text}, "address_book_cache": {...}  seeded into the stores once, when a
//                                    core home first meets them (account_seeded in state.json)
//   "status_num": number             "status_num" of the connection status (default 1)
//   "recent_peers": [peer objects]   fill a peer store that does not exist yet ("id", "username",
//                                    "hostname", "platform", "password": remembered as a hash)
//   "lan_peers": [peer objects]      the discovered peers
//   "onlines": [ids]                 peers that callback_query_onlines lists as online
//   "translations": {key: text}      added to (and over) the built-in English texts
//   "remote_peers": {id or "*": {...}} the simulated peers (keys in remote_peer_fixture.h)
//   "use_texture_render": bool       main_get_use_texture_render; the peers then draw every display
//                                    into its registered pixel-buffer texture (default false: only
//                                    while all displays of a peer with several are shown)
//   "gpu_texture_render": bool       main_has_gpu_texture_render (default false)
//   "cm": {...}                      the connection manager's side, taken at cm_init:
//       "clients": [client objects]  held from the start (the application's client record format)
//       "script": [steps]            run from cm_init on, each "after_ms" after the step before:
//                                    {"after_ms", "add": client | "authorize": id |
//                                     "remove": {"id", "close"} | "voice_call": {"id",
//                                     "in_voice_call", "incoming_voice_call"} | "show_elevation": bool};
//                                    a removed client leaves the held list either way (with "close"
//                                    false its card stays, ended, until a check finds the lists differ)
//       "hide_cm", "pellora_background_terminal": bool   cm_get_config answers "true"/"false"
//       "can_elevate": bool          cm_can_elevate
//       "privacy_impls": text        main_supported_privacy_mode_impls (default "[]")
//       "sound_inputs": {"devices": [names], "loopback": bool}   main_get_sound_inputs and
//                                    main_audio_support_loopback
//       "refuse_permissions": bool or [names]   cm_switch_permission leaves these unchanged
//   "wayland_restore_token": text    the remembered screen-cast selection, until a "clear" (kept in
//                                    state.json); "wayland_clear_error": text every "clear" answers
#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <mutex>

namespace standin {

class StandinConfig {
public:
    using Json = nlohmann::ordered_json;

    // The configuration in `file` (an empty object when it is missing or not a JSON object).
    Json read(const std::filesystem::path& file);

private:
    std::mutex m_mutex; // guards the cache below
    std::filesystem::path m_file;
    std::filesystem::file_time_type m_stamp{};
    uintmax_t m_size = 0;
    bool m_present = false;
    Json m_json = Json::object();
};

} // namespace standin
