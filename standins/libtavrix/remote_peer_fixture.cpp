/*
 * Turns the configuration into one simulated peer: its settings, its displays and the JSON events
 * it sends. The constructor merges the matching entries into m_settings and parses the displays
 * into m_displays; the getters then look up a key in m_settings at each call and fall back to a
 * default when the type is wrong. The event builders combine these getters with m_displays.
 * useCameras() and setDisplays() replace m_displays, so events built before and after such a call
 * can describe different displays.
 */
#include "remote_peer_fixture.h"

#include <algorithm>

namespace standin {
namespace {

const char* const kSection = "remote_peers";
const char* const kAnyPeer = "*";

// The range is tested at 64 bits before anything is narrowed, so 3000000000 is refused instead of
// wrapping to a negative number. A floating-point value such as 30.0 is refused too.
bool isInt32(const Json& value) {
    return value.is_number_integer() && value.get<int64_t>() >= INT32_MIN &&
           value.get<int64_t>() <= INT32_MAX;
}

// Absent, mistyped and out-of-range values are treated alike: the fallback is returned, with no
// error reported.
int32_t int32Of(const Json& object, const char* key, int32_t fallback) {
    const auto it = object.find(key);
    return it != object.end() && isInt32(*it) ? it->get<int32_t>() : fallback;
}

std::vector<PeerDisplay> defaultDisplays() {
    std::vector<PeerDisplay> displays(2);
    for (size_t i = 0; i < displays.size(); ++i) {
        auto& display = displays[i];
        // Places the displays side by side: the first at x 0, the second at x 1920. y keeps its
        // default of 0.
        display.x = static_cast<int64_t>(i) * RemotePeerFixture::kDefaultDisplayWidth;
        display.width = display.originalWidth = display.scaledWidth = RemotePeerFixture::kDefaultDisplayWidth;
        display.height = display.originalHeight = RemotePeerFixture::kDefaultDisplayHeight;
    }
    return displays;
}

// A skipped entry leaves no gap, so later displays move down an index: if the second of three
// entries has no width, the third becomes display 1.
std::vector<PeerDisplay> readDisplays(const Json& list) {
    std::vector<PeerDisplay> displays;
    for (const auto& entry : list) {
        if (!entry.is_object())
            continue;
        PeerDisplay display;
        display.width = int32Of(entry, "width", 0);
        display.height = int32Of(entry, "height", 0);
        // Checked before the rest is read, since width and height also serve as defaults for the
        // original and scaled sizes below.
        if (display.width <= 0 || display.height <= 0 || display.width > RemotePeerFixture::kMaxDisplaySide ||
            display.height > RemotePeerFixture::kMaxDisplaySide)
            continue;
        display.x = int32Of(entry, "x", 0);
        display.y = int32Of(entry, "y", 0);
        // The number 1 is needed here; a JSON true is not an integer and reads as 0.
        display.cursorEmbedded = int32Of(entry, "cursor_embedded", 0) == 1;
        display.originalWidth = int32Of(entry, "original_width", display.width);
        display.originalHeight = int32Of(entry, "original_height", display.height);
        display.scaledWidth = int32Of(entry, "scaled_width", display.width);
        displays.push_back(display);
    }
    return displays;
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

// The "*" entry is applied first so that the peer's own entry overwrites it. Merging is by
// top-level key: with "fps" 30 and a "version" under "*" and "fps" 60 under the ID, the result is
// 60 with the version of "*". A nested object such as "permissions" is replaced whole, not merged.
RemotePeerFixture::RemotePeerFixture(const Json& config, const std::string& peerId) {
    const auto section = config.find(kSection);
    if (section != config.end() && section->is_object())
        for (const auto* key : {kAnyPeer, peerId.c_str()})
            if (const auto entry = section->find(key); entry != section->end() && entry->is_object())
                for (const auto& [name, value] : entry->items())
                    m_settings[name] = value;
    // An empty array is a valid choice and gives a peer without displays; the two default displays
    // appear when the key is missing or not an array.
    const auto displays = m_settings.find("displays");
    m_displays =
        displays != m_settings.end() && displays->is_array() ? readDisplays(*displays) : defaultDisplays();
    const auto texture = config.find("use_texture_render");
    m_useTextureRender = texture != config.end() && texture->is_boolean() && texture->get<bool>();
}

std::string RemotePeerFixture::text(const char* key, const char* fallback) const {
    const auto it = m_settings.find(key);
    return it != m_settings.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool RemotePeerFixture::flag(const char* key, bool fallback) const {
    const auto it = m_settings.find(key);
    return it != m_settings.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json RemotePeerFixture::object(const char* key, Json fallback) const {
    const auto it = m_settings.find(key);
    return it != m_settings.end() && it->is_object() ? *it : fallback;
}

std::string RemotePeerFixture::refusal() const {
    return text("refuse", "");
}
std::string RemotePeerFixture::password() const {
    return text("password", "");
}
std::string RemotePeerFixture::twoFactorCode() const {
    return text("2fa_code", "");
}

// An integer outside the range is clamped, so 5000 becomes 1000 and -5 becomes 0, while 2.5 or a
// text gives the default of 30.
int32_t RemotePeerFixture::fps() const {
    return std::clamp(int32Of(m_settings, "fps", kDefaultFps), 0, kMaxFps);
}

// Not compared with m_displays, so the result may name a display that does not exist; hasDisplay()
// tells.
int32_t RemotePeerFixture::currentDisplay() const {
    return int32Of(m_settings, "current_display", 0);
}

// Takes 64 bits so that an index can be tested before it is narrowed to the int32_t that
// switchDisplay() expects.
bool RemotePeerFixture::hasDisplay(int64_t index) const {
    return index >= 0 && index < static_cast<int64_t>(m_displays.size());
}

std::string RemotePeerFixture::version() const {
    return text("version", "1.4.6");
}

bool RemotePeerFixture::multiUiSession() const {
    return flag("multi_ui_session", false);
}

// A missing list means the three default modes, but an empty array means that no mode is
// supported.
bool RemotePeerFixture::supportsKeyboardMode(const std::string& mode) const {
    const auto it = m_settings.find("keyboard_modes");
    if (it == m_settings.end() || !it->is_array())
        return mode == "map" || mode == "translate" || mode == "legacy";
    for (const auto& entry : *it)
        if (entry.is_string() && entry.get<std::string>() == mode)
            return true;
    return false;
}

bool RemotePeerFixture::useAllMyDisplays() const {
    return flag("use_all_my_displays", false);
}

// Anything but an array leaves the displays as they were; an empty array removes them. m_settings
// keeps the configured "displays" either way.
void RemotePeerFixture::setDisplays(const Json& displays) {
    if (displays.is_array())
        m_displays = readDisplays(displays);
}

void RemotePeerFixture::useCameras() {
    const auto cameras = m_settings.find("cameras");
    // The single default camera starts with zero sizes, which the next block fills in. A
    // configured list goes through the same size checks as displays do, and may end up empty.
    m_displays = cameras != m_settings.end() && cameras->is_array() ? readDisplays(*cameras)
                                                                    : std::vector<PeerDisplay>(1);
    if (cameras == m_settings.end() || !cameras->is_array()) {
        m_displays[0].width = m_displays[0].originalWidth = m_displays[0].scaledWidth = kDefaultCameraWidth;
        m_displays[0].height = m_displays[0].originalHeight = kDefaultCameraHeight;
    }
    // Side by side, whatever the entries said of their places.
    int64_t x = 0;
    // Each camera starts where the previous one ends: widths of 1280 and 640 give x 0 and 1280.
    for (PeerDisplay& camera : m_displays) {
        camera.x = x;
        camera.y = 0;
        x += camera.width;
    }
}

// The numbers stay numbers inside the array, but the array as a whole is returned as text, so
// peerInfo() can store it as a string value. switchDisplay() turns each number into text instead.
std::string RemotePeerFixture::displaysText() const {
    Json displays = Json::array();
    for (const auto& display : m_displays)
        displays.push_back(Json{{"x", display.x},
                                {"y", display.y},
                                {"width", display.width},
                                {"height", display.height},
                                {"cursor_embedded", display.cursorEmbedded ? 1 : 0},
                                {"original_width", display.originalWidth},
                                {"original_height", display.originalHeight},
                                {"scaled_width", display.scaledWidth}});
    return displays.dump();
}

Json RemotePeerFixture::connectionReady(bool relayed) const {
    // A relayed session overrides the setting. Without a relay, "direct": false still reports the
    // stream type as "Relay".
    const bool direct = !relayed && flag("direct", true);
    return Json{{"name", "connection_ready"},
                {"secure", boolText(flag("secure", true))},
                {"direct", boolText(direct)},
                {"stream_type", direct ? "TCP" : "Relay"}};
}

Json RemotePeerFixture::permission() const {
    Json event{{"name", "permission"}};
    for (const char* name :
         {"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input", "privacy_mode"})
        event[name] = "true";
    // Kept in a local because items() refers to the object it was called on, and object() returns
    // a temporary. The loop skips "name", which would otherwise overwrite the event's own name,
    // and values that are not texts.
    const Json granted = object("permissions", Json::object());
    for (const auto& [name, value] : granted.items())
        if (value.is_string() && name != "name")
            event[name] = value;
    return event;
}

// The result is a Json string holding serialized JSON, not an object. A configured array is passed
// on without checking its entries.
Json RemotePeerFixture::resolutionsText() const {
    Json list = Json::array();
    const auto it = m_settings.find("resolutions");
    if (it != m_settings.end() && it->is_array())
        list = *it;
    else
        for (const auto& [width, height] : {std::pair{1920, 1080}, {1600, 900}, {1280, 720}})
            list.push_back(Json{{"width", width}, {"height", height}});
    return Json{{"resolutions", list}}.dump();
}

// The current display comes from the caller, not from the "current_display" setting, so a session
// can report the one it is really on.
Json RemotePeerFixture::peerInfo(int32_t currentDisplay) const {
    return Json{{"name", "peer_info"},
                {"version", version()},
                {"username", text("username", "standin")},
                {"hostname", text("hostname", "standin-peer")},
                {"platform", platform()},
                {"sas_enabled", boolText(flag("sas_enabled", false))},
                {"current_display", std::to_string(currentDisplay)},
                {"displays", displaysText()},
                {"features", object("features", Json{{"privacy_mode", false}}).dump()},
                {"resolutions", resolutionsText()},
                {"platform_additions", object("platform_additions", Json{{"is_installed", true}}).dump()}};
}

Json RemotePeerFixture::switchDisplay(int32_t index) const {
    // at() throws std::out_of_range for an unknown index, and a negative one becomes a huge size_t
    // and throws as well. Check with hasDisplay() first.
    const PeerDisplay& display = m_displays.at(static_cast<size_t>(index));
    return Json{{"name", "switch_display"},
                {"display", std::to_string(index)},
                {"x", std::to_string(display.x)},
                {"y", std::to_string(display.y)},
                {"width", std::to_string(display.width)},
                {"height", std::to_string(display.height)},
                {"cursor_embedded", display.cursorEmbedded ? "1" : "0"},
                {"original_width", std::to_string(display.originalWidth)},
                {"original_height", std::to_string(display.originalHeight)},
                {"resolutions", resolutionsText()}};
}

// A small arrow: opaque below the diagonal, white inside a black edge.
std::vector<Json> RemotePeerFixture::cursorEvents() const {
    // One flat list of four channels per pixel, row by row: 16 x 16 x 4 gives 1024 numbers.
    Json colors = Json::array();
    for (int32_t y = 0; y < kCursorSide; ++y)
        for (int32_t x = 0; x < kCursorSide; ++x) {
            const bool inside = x <= y;
            // In row 5, x 0 and 5 are black, 1 to 4 are white, and from 6 on the alpha is 0. The
            // last row is black throughout, which closes the outline.
            const bool edge = x == 0 || x == y || y == kCursorSide - 1;
            const int shade = edge ? 0 : 255;
            for (int channel : {shade, shade, shade, inside ? 255 : 0})
                colors.push_back(channel);
        }
    const std::string side = std::to_string(kCursorSide);
    return {Json{{"name", "cursor_data"},
                 {"id", "1"},
                 {"hotx", "0"},
                 {"hoty", "0"},
                 {"width", side},
                 {"height", side},
                 {"colors", colors.dump()}},
            Json{{"name", "cursor_id"}, {"id", "1"}},
            Json{{"name", "cursor_position"}, {"x", "100"}, {"y", "100"}}};
}

Json RemotePeerFixture::extraEvents() const {
    const auto it = m_settings.find("events");
    return it != m_settings.end() && it->is_array() ? *it : Json::array();
}

void RemotePeerFixture::addEvent(Json event) {
    // operator[] inserts a null when the key is absent; the check below turns that, or a value of
    // another type, into an empty array before the append.
    Json& events = m_settings["events"];
    if (!events.is_array())
        events = Json::array();
    events.push_back(std::move(event));
}

Json RemotePeerFixture::msgbox(const std::string& type, const std::string& title, const std::string& text,
                               bool hasRetry) {
    Json box{{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
    // The key is left out when there is no retry, rather than sent as "false".
    if (hasRetry)
        box["hasRetry"] = "true";
    return box;
}

Json RemotePeerFixture::setting(const char* key) const {
    const auto it = m_settings.find(key);
    return it != m_settings.end() ? *it : Json();
}

// Fractions are cut off, so 1500.7 gives 1500. Zero therefore stands for absent, negative and
// non-numeric values as well as for a configured 0.
int64_t RemotePeerFixture::milliseconds(const char* key) const {
    const auto it = m_settings.find(key);
    return it != m_settings.end() && it->is_number() && it->get<double>() >= 0 ? int64_t(it->get<double>())
                                                                               : 0;
}

} // namespace standin
