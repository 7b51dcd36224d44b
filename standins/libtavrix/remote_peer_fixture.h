// What one simulated remote peer is and says: built-in defaults, overlaid by the "*" entry and then by
// the entry of its ID in the "remote_peers" section of the stand-in's configuration.
//
// Keys of an entry (all optional; a value of the wrong type keeps the default):
//   "refuse": text             sessionAddSync answers it instead of registering the session
//   "password": text           asked for ("input-password") unless the session was added with it
//   "2fa_code": text           asked for ("input-2fa") once the password is accepted
//   "fps": number              frames per second per shown display (at most 1000), 0 for frames
//                              only on demand (a refresh, or standin_make_frame)
//   "version", "username", "hostname", "platform": texts; "sas_enabled": bool
//   "current_display": number  the display the peer reports as current (and shows first)
//   "displays": [{"x", "y", "width", "height", "cursor_embedded", "original_width",
//                 "original_height", "scaled_width"}]   numbers; an entry without a width and height
//                                                     of 1 to 8192 is left out
//   "features", "platform_additions": objects; "resolutions": [{"width", "height"}]
//   "permissions": {name: text}     over the default grants ("true" for each)
//   "secure", "direct": bools       what "connection_ready" reports (a relayed session is never direct)
//   "events": [object or text]      sent after the cursor, each object as its JSON text
//   "multi_ui_session": bool        the peer's version supports several UI sessions
//   "keyboard_modes": [text]        the supported keyboard modes (default "map", "translate", "legacy")
//   "use_all_my_displays": bool     the default of the session's "use all my displays" option
//   "os_login": {"username", "password", "type"}   an OS account asked for after the password ("type"
//                              "session-login" by default; "session-re-login" when wrong)
//   "remember": bool           sessionGetRemember; "trusted_devices": bool: the peer offers to trust this
//                              device (a trusted one is not asked for the code again)
//   "wait_accept_ms": number   the remote user accepts that long after the login
//   "windows_sessions": [{"sid", "name"}]   offered until sessionSendSelectedSessionId
//   "relay_hint": {"type", "text"}          a relay hint instead of the connection, unless relayed
//   "offline": {"after_ms", "retry", "for_ms"}   offline that long after connecting, for that long
//   "restart_ms": number       sessionRestartRemoteDevice: "restarting", back that long later
//   "on_uac_after_ms": number  "on-uac" that long after connecting; elevation then cancels "wait-uac",
//                              or "elevation-error" when "elevation_password" is set and not matched
//   "audit": bool              audit servers, conn session ids, GUIDs and notes
//   "screenshot": {"delay_ms", "msg"}       sessionTakeScreenshot answers with "screenshot" that late
//   "files": object                 the peer's file system (peer_file_system.h)
//   "cameras": [{"width", "height"}]  what a camera-view session shows as its displays, side by side
//                              (default one 1280 x 720)
#pragma once

#include "wire_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct PeerDisplay {
    int64_t x = 0;
    int64_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool cursorEmbedded = false;
    int32_t originalWidth = 0;
    int32_t originalHeight = 0;
    int32_t scaledWidth = 0;
};

class RemotePeerFixture {
public:
    static constexpr int32_t kDefaultFps = 30;
    static constexpr int32_t kMaxFps = 1000;
    static constexpr int32_t kMaxDisplaySide = 8192; // a larger display is skipped
    static constexpr int32_t kDefaultDisplayWidth = 1920;
    static constexpr int32_t kDefaultDisplayHeight = 1080;
    static constexpr int32_t kCursorSide = 16;
    static constexpr int32_t kDefaultCameraWidth = 1280;
    static constexpr int32_t kDefaultCameraHeight = 720;

    // `config` is the stand-in's whole configuration.
    RemotePeerFixture(const Json& config, const std::string& peerId);

    std::string refusal() const;
    std::string password() const;
    std::string twoFactorCode() const;
    int32_t fps() const;
    // The configuration's top-level "use_texture_render" (false when absent): frames are drawn into
    // the textures the application registers.
    bool useTextureRender() const { return m_useTextureRender; }
    int32_t currentDisplay() const;
    const std::vector<PeerDisplay>& displays() const { return m_displays; }
    bool hasDisplay(int64_t index) const;
    std::string version() const;
    std::string platform() const { return text("platform", "Windows"); }
    // The peer's file system settings (peer_file_system.h).
    Json files() const { return object("files", Json::object()); }
    bool multiUiSession() const;
    bool supportsKeyboardMode(const std::string& mode) const;
    bool useAllMyDisplays() const;
    // A camera view: the peer's cameras become its displays.
    void useCameras();
    // A display plugged in or out (test control); entries without a valid size are left out.
    void setDisplays(const Json& displays);
    // The "displays" text of "peer_info" and "sync_peer_info".
    std::string displaysText() const;

    // Events as JSON objects with their "name"; every value is a text, as the peer sends them.
    Json connectionReady(bool relayed) const;
    Json permission() const;
    Json peerInfo(int32_t currentDisplay) const;
    Json switchDisplay(int32_t display) const;
    std::vector<Json> cursorEvents() const;
    // The fixture's own events, each an object or a text.
    Json extraEvents() const;
    // One more event after the fixture's own.
    void addEvent(Json event);

    static Json msgbox(const std::string& type, const std::string& title, const std::string& text,
                       bool hasRetry = false);
    // The entry's raw value of `key`, or null.
    Json setting(const char* key) const;
    int64_t milliseconds(const char* key) const; // a non-negative number, else 0

private:
    std::string text(const char* key, const char* fallback) const;
    bool flag(const char* key, bool fallback) const;
    Json object(const char* key, Json fallback) const;
    Json resolutionsText() const;

    Json m_settings = Json::object();
    std::vector<PeerDisplay> m_displays;
    bool m_useTextureRender = false;
};

} // namespace standin
