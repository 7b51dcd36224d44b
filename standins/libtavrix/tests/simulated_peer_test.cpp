// Sessions with the simulated peer, driven through the operation exports and the standin_ controls.
#include "core_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace standin::test {
namespace {

// The session ids come in two spellings: bare hex digits for uuid() and the hyphenated text for
// the exports that take a C string.
constexpr auto kSession = "000000000000000000000000000000a1";
constexpr auto kSessionText = "00000000-0000-0000-0000-0000000000a1";
constexpr auto kOther = "000000000000000000000000000000b2";
constexpr auto kOtherText = "00000000-0000-0000-0000-0000000000b2";
constexpr auto kPeer = "123456789";
// All four bytes are equal, so the comparison holds whatever the order of the colour channels.
constexpr uint32_t kWhite = 0xffffffff;

// One item of a session stream: an event (parsed when it is JSON), a frame of a display, or the end.
struct Item {
    // One of "event", "frame" or "end".
    std::string kind;
    // The parsed object, or the raw text as a JSON string when it is no JSON. Null for frames and
    // the end.
    Json event;
    // Set for frames; -1 marks an item that belongs to no display.
    int display = -1;
};

// Translates the messages posted to a port so far. Each call starts from the first message again,
// so tests compare with an earlier count to see what is new.
std::vector<Item> itemsOf(int64_t port) {
    std::vector<Item> items;
    for (const auto& message : posted(port)) {
        // The end is a message of one element, so it has to be recognised before at(1), which
        // would throw on it.
        if (message == Json::array({Json{{"int32", 2}}})) {
            items.push_back({"end", nullptr});
            continue;
        }
        const Json& item = message.at(1);
        // Tag 1 marks a frame, and its second element is the display number. The pixels are not in
        // the message; they are fetched through session_get_rgba.
        if (item.at(0) == Json{{"int32", 1}}) {
            items.push_back({"frame", nullptr, item.at(1).at("int32").get<int>()});
            continue;
        }
        const std::string text = item.at(1).get<std::string>();
        // Parses without exceptions: a text that is no JSON gives a discarded value and is kept as
        // it came.
        const Json event = Json::parse(text, nullptr, false);
        items.push_back({"event", event.is_discarded() ? Json(text) : event});
    }
    return items;
}

// Gives each item a short label for comparing whole sequences: "frame0" for a frame of display 0,
// "end" without a number, the name of a JSON event, or the text itself for a plain one. An object
// without a name becomes "?".
std::vector<std::string> namesOf(const std::vector<Item>& items) {
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item.kind != "event"
                            ? item.kind + (item.display >= 0 ? std::to_string(item.display) : "")
                        : item.event.is_object() ? item.event.value("name", "?")
                                                 : item.event.get<std::string>());
    return names;
}

// Without an argument it passes null and gets the frames of all sessions. The returned text has to
// be freed with standin_free_text, after the parse has copied it.
Json inFlight(const char* session = nullptr) {
    char* text = standin_frames_in_flight(session);
    Json frames = Json::parse(text);
    standin_free_text(text);
    return frames;
}

// The members stand in the order used by the designated initialisers further down; C++ requires
// those to follow the order of declaration.
struct Flags {
    bool fileTransfer = false, viewCamera = false, portForward = false, rdp = false, terminal = false;
    bool forceRelay = false;
    std::string password;
};

class SimulatedPeerTest : public CoreTest {
protected:
    // Two small displays, frames only on demand.
    Json peer() const {
        // At 0 frames per second the peer paints nothing by itself, so a test decides when a frame
        // appears. The second display leaves out y, which is later expected as 0.
        return {
            {"fps", 0},
            {"displays", {{{"width", 200}, {"height", 80}}, {{"x", 200}, {"width", 64}, {"height", 32}}}}};
    }
    // The id "*" applies to every peer. Tests call this before add, so that the new session finds
    // the entry.
    void usePeer(const Json& entry, const char* id = "*") { writeConfig({{"remote_peers", {{id, entry}}}}); }

    // Returns the refusal, which is empty when the session was accepted. The calls that need a
    // session id then work with the same one.
    std::string add(const char* session = kSession, const std::string& id = kPeer, const Flags& flags = {}) {
        return takeSync(wire_session_add_sync(uuid(session), text(id), flags.fileTransfer, flags.viewCamera,
                                              flags.portForward, flags.rdp, flags.terminal, text(""),
                                              flags.forceRelay, text(flags.password), false, nullptr))[0];
    }
    void start(int64_t port, const char* session = kSession) {
        wire_session_start(port, uuid(session), text(kPeer));
    }
    // The size in bytes of the frame in flight, 0 when there is none.
    uint64_t size(int display, const char* session = kSession) {
        return takeSync(wire_session_get_rgba_size(uuid(session), display))[0]["int64"].get<uint64_t>();
    }
    // Tells the library that the frame in flight has been used. That gives up its pixels, and a
    // waiting spare is sent in its place.
    void next(int display, const char* session = kSession) {
        takeSync(wire_session_next_rgba(uuid(session), display));
    }
    size_t count(const std::string& id, int connType) {
        return takeSync(wire_peer_get_sessions_count(text(id), connType))[0]["int64"].get<size_t>();
    }
    // Registers and starts the session, `entry` describing every peer; what its stream got so far.
    std::vector<Item> started(const Json& entry) {
        // The entry must be written before the session is added. A refused add is reported here,
        // but the helper goes on and the test sees a stream without the expected items.
        usePeer(entry);
        EXPECT_EQ(add(), "");
        start(port);
        return itemsOf(port);
    }
    // One 32-bit value per pixel and no padding between rows, so the pixel at (x, y) is at index y
    // * width + x. The memory belongs to the library; tests copy what they need after the next
    // call of next().
    static const uint32_t* pixels(int display, const char* session = kSessionText) {
        return reinterpret_cast<const uint32_t*>(session_get_rgba(session, display));
    }

    // A new port for each test, used as the stream of its main session.
    const int64_t port = newPort();
};

TEST_F(SimulatedPeerTest, StartSendsThePeerThenFramesOfTheCurrentDisplay) {
    Json entry = peer();
    // Extra events of the fixture, one object and one plain text. They are expected behind the
    // peer's own opening messages, in the given order.
    entry["events"] = {{{"name", "fingerprint"}, {"fingerprint", "ab:cd"}}, "plain text"};
    const auto items = started(entry);
    EXPECT_EQ(namesOf(items),
              (std::vector<std::string>{"connection_ready", "permission", "peer_info", "cursor_data",
                                        "cursor_id", "cursor_position", "fingerprint", "plain text"}));
    EXPECT_EQ(
        items[0].event,
        Json({{"name", "connection_ready"}, {"secure", "true"}, {"direct", "true"}, {"stream_type", "TCP"}}));
    EXPECT_EQ(items[1].event["keyboard"], "true");

    const Json& info = items[2].event;
    // These fields travel as text even where they hold a number or a truth value, so the type is
    // checked and not just the presence.
    for (const char* key : {"version", "username", "hostname", "platform", "sas_enabled", "current_display"})
        EXPECT_TRUE(info.at(key).is_string()) << key;
    EXPECT_EQ(info["current_display"], "0");
    // The displays are JSON inside a string and need a parse of their own.
    const Json displays = Json::parse(info["displays"].get<std::string>());
    ASSERT_EQ(displays.size(), 2u);
    // The fixture gave just x, width and height. The rest is filled in: y and the embedded cursor
    // as 0, the original size from the actual one.
    EXPECT_EQ(displays[1], Json({{"x", 200},
                                 {"y", 0},
                                 {"width", 64},
                                 {"height", 32},
                                 {"cursor_embedded", 0},
                                 {"original_width", 64},
                                 {"original_height", 32},
                                 {"scaled_width", 64}}));
    for (const char* key : {"features", "resolutions", "platform_additions"})
        EXPECT_TRUE(Json::parse(info.at(key).get<std::string>()).is_object()) << key;
    const Json& cursor = items[3].event;
    // Four values for each pixel of a 16 × 16 cursor, 1024 in all.
    EXPECT_EQ(Json::parse(cursor["colors"].get<std::string>()).size(), 4u * 16 * 16);

    EXPECT_EQ(size(0), 0u) << "no frame before one is asked for at 0 frames/s";
    EXPECT_EQ(standin_make_frame(kSessionText, 1), 0) << "display 1 is not shown";
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    const auto after = itemsOf(port);
    // Exactly one more item: the refused frame of display 1 posted nothing.
    ASSERT_EQ(after.size(), items.size() + 1);
    EXPECT_EQ(namesOf({after.back()}), std::vector<std::string>{"frame0"});
    EXPECT_EQ(size(0), 200u * 80 * 4);
    EXPECT_NE(session_get_rgba(kSessionText, 0), nullptr);
}

TEST_F(SimulatedPeerTest, ACameraViewShowsTheCamerasWithTheirOwnMovingPicture) {
    // Finds the display list in the first peer_info event. Without one it returns null, whose size
    // is 0, so the size check after it fails.
    const auto displaysOf = [](const std::vector<Item>& items) {
        for (const Item& item : items)
            if (item.kind == "event" && item.event.is_object() && item.event.value("name", "") == "peer_info")
                return Json::parse(item.event["displays"].get<std::string>());
        return Json();
    };
    Json entry = peer();
    usePeer(entry);
    Flags camera;
    camera.viewCamera = true;
    ASSERT_EQ(add(kSession, kPeer, camera), "");
    start(port);
    const Json cameras = displaysOf(itemsOf(port));
    ASSERT_EQ(cameras.size(), 1u) << "one camera by default, not the desktop's two displays";
    EXPECT_EQ(cameras[0]["width"], 1280);
    EXPECT_EQ(cameras[0]["height"], 720);
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    // Row 100 lies below the frame number: one band colour across the whole row.
    const uint32_t* frame = pixels(0);
    ASSERT_NE(frame, nullptr);
    // Start of row 100 in a picture 1280 pixels wide.
    const uint32_t* row = frame + 100 * 1280;
    EXPECT_TRUE(std::all_of(row, row + 1280, [&](uint32_t pixel) { return pixel == row[0]; }));
    // Column 640 below the frame number, frame after frame: the bands move down 8 pixels.
    std::vector<uint32_t> before;
    // Copies 640 pixels, rows 60 to 699, because the frame is given back before the second one is
    // compared with it.
    for (int y = 60; y < 700; ++y)
        before.push_back(frame[y * 1280 + 640]);
    // The column must hold more than one colour. On a plain picture the shift below would match
    // without anything having moved.
    EXPECT_NE(std::count(before.begin(), before.end(), before[0]), std::ptrdiff_t(before.size())) << "bands";
    // Gives the first frame back, so that the next one painted goes into flight and can be read,
    // not into the spare.
    next(0);
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    const uint32_t* later = pixels(0);
    // Stops at 692 so that y + 8 stays within the rows copied above. The first step compares row
    // 68 of the new frame with before[0], which was row 60 of the old one.
    for (int y = 60; y < 692; ++y)
        ASSERT_EQ(later[(y + 8) * 1280 + 640], before[size_t(y - 60)]) << y;
    wire_session_close(newPort(), uuid(kSession));
    standin_drain();

    // Cameras of the fixture, side by side.
    entry["cameras"] = {{{"width", 320}, {"height", 240}}, {{"x", 99}, {"width", 160}, {"height", 120}}};
    usePeer(entry);
    const int64_t second = newPort();
    ASSERT_EQ(add(kOther, kPeer, camera), "");
    wire_session_start(second, uuid(kOther), text(kPeer));
    const Json two = displaysOf(itemsOf(second));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]["x"], 320);
    EXPECT_EQ(two[1]["width"], 160);
}

TEST_F(SimulatedPeerTest, OneFrameInFlightPerDisplayAndTheNextWaitsInTheSpare) {
    started(peer());
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    const uint32_t* first = pixels(0);
    ASSERT_NE(first, nullptr);
    // All 200 × 80 pixels are copied, to prove later that painting further frames left this one
    // alone.
    const std::vector<uint32_t> copy(first, first + 200 * 80);
    // The bar moves 16 pixels a frame; row 70 lies below the frame number.
    EXPECT_EQ(first[70 * 200 + 16], kWhite);
    EXPECT_NE(first[70 * 200 + 0], kWhite);

    // Frames 2 and 3 are painted while frame 1 is still in flight. Both calls report success, but
    // neither posts a message: 2 goes to the spare and 3 takes its place there.
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    const auto sent = namesOf(itemsOf(port));
    EXPECT_EQ(sent.back(), "frame0");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "frame0"), 1) << "no second frame while one is in flight";
    EXPECT_EQ(inFlight(kSessionText), Json::parse(R"([{"session":"00000000-0000-0000-0000-0000000000a1",
        "display":0,"frame":1,"width":200,"height":80,"spare":true}])"));
    // The pointer must stay the same as well, since the receiver may still be reading through it.
    EXPECT_EQ(pixels(0), first);
    EXPECT_EQ(std::memcmp(first, copy.data(), copy.size() * 4), 0) << "the frame in flight was painted over";

    next(1); // nothing in flight there: ignored
    // Gives back frame 1 and sends the spare, which is frame 3. Frame 2 is never seen by the
    // receiver.
    next(0);
    const auto names = namesOf(itemsOf(port));
    EXPECT_EQ(std::count(names.begin(), names.end(), "frame0"), 2);
    EXPECT_EQ(inFlight()[0]["frame"], 3) << "the spare holds the latest frame painted";
    const uint32_t* latest = pixels(0);
    EXPECT_NE(latest, first);
    // For frame 3 the bar is at 3 × 16 = 48, and the place it had in frame 1 is no longer white.
    EXPECT_EQ(latest[70 * 200 + 48], kWhite);
    EXPECT_NE(latest[70 * 200 + 16], kWhite);

    // The first call gives back frame 3 with no spare behind it. The second finds nothing in
    // flight and must change nothing.
    next(0);
    next(0); // a stray one
    EXPECT_EQ(inFlight(), Json::array());
    EXPECT_EQ(size(0), 0u);
    EXPECT_EQ(session_get_rgba(kSessionText, 0), nullptr);
    EXPECT_EQ(namesOf(itemsOf(port)).size(), names.size());
}

TEST_F(SimulatedPeerTest, ASecondStartMovesTheStreamAndDropsTheFrameInFlight) {
    // The number of opening messages, so that later checks can count from there without listing
    // them.
    const size_t opening = started(peer()).size();
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    const int64_t moved = newPort();
    start(moved);
    EXPECT_TRUE(itemsOf(moved).empty()) << "the peer is not announced again";
    // The frame sent to the old port is dropped. If it still counted as in flight, the new stream
    // would wait for a next() that its receiver has no reason to send.
    EXPECT_EQ(inFlight(), Json::array());

    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    EXPECT_EQ(namesOf(itemsOf(moved)), std::vector<std::string>{"frame0"});
    // The old port keeps its opening and the one frame from before the move. It gets no end
    // message either.
    EXPECT_EQ(itemsOf(port).size(), opening + 1);
    wire_session_close(newPort(), uuid(kSession));
    EXPECT_EQ(namesOf(itemsOf(moved)), (std::vector<std::string>{"frame0", "close", "end"}));
}

TEST_F(SimulatedPeerTest, SwitchingDisplaysSendsTheirRectanglesThenOnlyTheirFrames) {
    const size_t opening = started(peer()).size();
    // Display 7 does not exist, so the list of two produces a single event, for display 1.
    wire_session_switch_display(newPort(), true, uuid(kSession), ints({1, 7}));
    auto items = itemsOf(port);
    ASSERT_EQ(items.size(), opening + 1) << "an unknown display is left out";
    // Here the numbers are sent as text, while the display list of peer_info holds real numbers.
    // The resolutions are the same text as in peer_info.
    EXPECT_EQ(items.back().event, Json({{"name", "switch_display"},
                                        {"display", "1"},
                                        {"x", "200"},
                                        {"y", "0"},
                                        {"width", "64"},
                                        {"height", "32"},
                                        {"cursor_embedded", "0"},
                                        {"original_width", "64"},
                                        {"original_height", "32"},
                                        {"resolutions", items[2].event["resolutions"]}}));
    // Display 0 is no longer shown after the switch, so asking for its frame paints nothing.
    EXPECT_EQ(standin_make_frame(kSessionText, 0), 0);
    ASSERT_EQ(standin_make_frame(kSessionText, 1), 1);
    EXPECT_EQ(size(1), 64u * 32 * 4);

    // Showing both displays sends one rectangle for each, which makes the two switch_display
    // events at the head of the list checked below.
    wire_session_switch_display(newPort(), true, uuid(kSession), ints({0, 1}));
    wire_session_refresh(newPort(), uuid(kSession), 0);
    EXPECT_EQ(namesOf(itemsOf(port)).back(), "frame0") << "a refresh paints a frame";
    wire_session_request_new_display_init_msgs(newPort(), uuid(kSession), 1);
    const auto names = namesOf(itemsOf(port));
    // Skips the opening plus two items already checked, the first switch_display and the frame of
    // display 1. Seven remain: two rectangles, the refreshed frame, and the rectangle with three
    // cursor messages for the new display.
    EXPECT_EQ(std::vector<std::string>(names.begin() + opening + 2, names.end()),
              (std::vector<std::string>{"switch_display", "switch_display", "frame0", "switch_display",
                                        "cursor_data", "cursor_id", "cursor_position"}));
}

TEST_F(SimulatedPeerTest, LoginAndTwoFactorCodeAreCheckedAgainstThePeer) {
    Json entry = peer();
    entry["password"] = "open sesame";
    entry["2fa_code"] = "123456";
    // Joins the type and text of a message box, so "input-2fa|" is the first question and
    // "input-2fa|Wrong 2FA Code" the repeated one.
    const auto boxOf = [](const Item& item) {
        return item.event.value("type", "") + "|" + item.event.value("text", "");
    };
    const auto last = [&] { return itemsOf(port).back(); };

    auto items = started(entry);
    // The question for the password is the whole stream so far; the peer is not announced before
    // the login is complete.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(boxOf(items[0]), "input-password|");
    wire_session_login(newPort(), uuid(kSession), text(""), text(""), text("wrong"), false);
    EXPECT_EQ(boxOf(last()), "re-input-password|Wrong Password");
    EXPECT_EQ(standin_make_frame(kSessionText, 0), 0) << "no frames before the login";
    wire_session_login(newPort(), uuid(kSession), text(""), text(""), text("open sesame"), true);
    // The right password does not open the session yet, because the peer also has a two-factor
    // code.
    EXPECT_EQ(boxOf(last()), "input-2fa|");
    wire_session_send2fa(newPort(), uuid(kSession), text("000000"), false);
    EXPECT_EQ(boxOf(last()), "input-2fa|Wrong 2FA Code");
    wire_session_send2fa(newPort(), uuid(kSession), text("123456"), true);
    const auto names = namesOf(itemsOf(port));
    // Items 0 to 3 are the four message boxes: the password question, its repeat, the code
    // question and its repeat. The announcement of the peer begins at 4.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.begin() + 7),
              (std::vector<std::string>{"connection_ready", "permission", "peer_info"}));
    EXPECT_EQ(standin_make_frame(kSessionText, 0), 1);

    // A password handed over with the request skips its question.
    const int64_t second = newPort();
    Flags flags;
    flags.password = "open sesame";
    ASSERT_EQ(add(kOther, kPeer, flags), "");
    start(second, kOther);
    ASSERT_EQ(itemsOf(second).size(), 1u);
    // The password given with the request answers the first question; the code is still asked for.
    EXPECT_EQ(boxOf(itemsOf(second)[0]), "input-2fa|");
}

TEST_F(SimulatedPeerTest, ReconnectAnnouncesThePeerAgainRelayedWhenForced) {
    usePeer(peer());
    Flags relayed;
    // Applies to the first connection. The reconnects below bring their own flag, and the first of
    // them goes direct again.
    relayed.forceRelay = true;
    ASSERT_EQ(add(kSession, kPeer, relayed), "");
    start(port);
    const size_t opening = itemsOf(port).size();
    wire_session_reconnect(newPort(), uuid(kSession), false);
    wire_session_reconnect(newPort(), uuid(kSession), true);
    const auto items = itemsOf(port);
    ASSERT_EQ(items.size(), opening * 3) << "each reconnect announces the whole peer again";
    // In order: the forced start, the reconnect without force, the reconnect with force. A forced
    // relay is reported as not direct.
    const char* const direct[] = {"false", "true", "false"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each announcement has the same length, so item i * opening is the connection_ready of
        // round i and the peer_info follows two places later.
        const Json& ready = items[i * opening].event;
        EXPECT_EQ(ready["direct"], direct[i]);
        EXPECT_EQ(ready["stream_type"], std::string(direct[i]) == "true" ? "TCP" : "Relay");
        EXPECT_EQ(items[i * opening + 2].event["name"], "peer_info");
    }
}

TEST_F(SimulatedPeerTest, CloseEndsTheStreamAndFreesTheFrames) {
    started(peer());
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    // The second frame goes to the spare, so the close has both a frame in flight and a waiting
    // one to drop.
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    EXPECT_EQ(count(kPeer, 0), 1u);
    // An id in use is refused with a text and leaves the open session as it is, which the checks
    // below rely on.
    EXPECT_EQ(add(), "Session 00000000-0000-0000-0000-0000000000a1 is open already");
    const int64_t closing = newPort();
    wire_session_close(closing, uuid(kSession));
    // The answer to the close is awaited, so the stream has its last messages when it is read.
    EXPECT_EQ(reply(closing), Json::array({Json{{"int32", 0}}, nullptr}));
    const auto names = namesOf(itemsOf(port));
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"frame0", "close", "end"}));
    EXPECT_EQ(size(0), 0u);
    EXPECT_EQ(session_get_rgba(kSessionText, 0), nullptr);
    EXPECT_EQ(inFlight(), Json::array());
    EXPECT_EQ(count(kPeer, 0), 0u);
    // A receiver may report a frame as used after the close, so this must do nothing and not fail.
    next(0); // late: ignored
    wire_session_close(newPort(), uuid(kSession));
    EXPECT_EQ(itemsOf(port).size(), names.size()) << "a second close says nothing";
    EXPECT_EQ(add(), "") << "the id is free again";
}

TEST_F(SimulatedPeerTest, SessionsAreCountedPerPeerByConnectionKind) {
    usePeer(peer());
    // One session or more for each kind of connection, and one to another peer that must not be
    // counted with the rest. The RDP session also sets portForward, as RDP runs over it.
    const struct {
        const char* session;
        const char* peer;
        Flags flags;
    } sessions[] = {
        {"000000000000000000000000000000c1", kPeer, {}},
        {"000000000000000000000000000000c2", kPeer, {}},
        {"000000000000000000000000000000c3", kPeer, {.fileTransfer = true}},
        {"000000000000000000000000000000c4", kPeer, {.portForward = true}},
        {"000000000000000000000000000000c5", kPeer, {.portForward = true, .rdp = true}},
        {"000000000000000000000000000000c6", kPeer, {.terminal = true}},
        {"000000000000000000000000000000c7", kPeer, {.viewCamera = true}},
        {"000000000000000000000000000000c8", "987654321", {}},
    };
    for (const auto& session : sessions)
        ASSERT_EQ(add(session.session, session.peer, session.flags), "");
    // defaultConn, fileTransfer, portForward, rdp, terminal, viewCamera
    const size_t expected[] = {2, 1, 1, 1, 1, 1};
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(count(kPeer, type), expected[type]) << "type " << type;
    // A type beyond the known ones counts nothing.
    EXPECT_EQ(count(kPeer, 6), 0u);
    EXPECT_EQ(count("987654321", 0), 1u);
    wire_session_close(newPort(), uuid("000000000000000000000000000000c1"));
    EXPECT_EQ(count(kPeer, 0), 1u);
}

TEST_F(SimulatedPeerTest, TheFixtureIsChosenByIdOverTheDefaultsOfEveryPeer) {
    // The entry of an id is laid over the one for "*". The peer kPeer keeps the version from
    // there, replaces the username and brings a display list of its own.
    writeConfig({{"remote_peers",
                  {{"*", {{"fps", 0}, {"version", "1.2.0"}, {"username", "everyone"}}},
                   {kPeer, {{"username", "alice"}, {"displays", {{{"width", 8}, {"height", 4}}}}}},
                   {"555", {{"refuse", "Remote desktop is offline"}}}}}});
    EXPECT_EQ(add(kOther, "555"), "Remote desktop is offline");
    // A refused session is not registered: it is not counted, and starting it posts nothing.
    EXPECT_EQ(count("555", 0), 0u);
    start(port, kOther);
    EXPECT_TRUE(itemsOf(port).empty());

    ASSERT_EQ(add(), "");
    start(port);
    const Json info = itemsOf(port).at(2).event;
    EXPECT_EQ(info["version"], "1.2.0");
    EXPECT_EQ(info["username"], "alice");
    EXPECT_EQ(Json::parse(info["displays"].get<std::string>()).size(), 1u);
    ASSERT_EQ(standin_make_frame(kSessionText, 0), 1);
    // The fixture's single display is 8 × 4 pixels at 4 bytes each, 128 bytes.
    EXPECT_EQ(size(0), 8u * 4 * 4);
}

TEST_F(SimulatedPeerTest, WithoutAFixtureThePeerHasTwoLargeDisplaysAndStreamsByItself) {
    // No configuration is written here, so the built-in description of a peer applies, including a
    // frame rate above 0.
    ASSERT_EQ(add(), "");
    start(port);
    const auto items = itemsOf(port);
    const Json displays = Json::parse(items.at(2).event["displays"].get<std::string>());
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1]["width"], 1920);
    EXPECT_EQ(displays[1]["height"], 1080);
    // Until the next frame waits in the spare behind the one in flight; a safety bound, not a timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A spare proves that a second frame was painted without any call from the test. The list is
    // checked for being empty first, since there is nothing to index before the first frame.
    while ((inFlight().empty() || !inFlight()[0]["spare"]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(inFlight().size(), 1u);
    EXPECT_EQ(inFlight()[0]["spare"], true);
    EXPECT_EQ(size(0), 1920u * 1080 * 4);
    auto names = namesOf(itemsOf(port));
    // However many frames were painted during the wait, one was sent, because none has been given
    // back yet.
    EXPECT_EQ(std::count(names.begin(), names.end(), "frame0"), 1);
    next(0);
    names = namesOf(itemsOf(port));
    EXPECT_EQ(std::count(names.begin(), names.end(), "frame0"), 2) << "the spare goes out at once";
}

TEST_F(SimulatedPeerTest, AnAddedDisplaySessionJoinsTheOpenConnection) {
    // Tried before any session exists: joining needs an open connection to the same peer.
    EXPECT_EQ(takeSync(wire_session_add_existed_sync(text(kPeer), uuid(kOther), ints({1}), false))[0],
              "No open connection to 123456789");
    started(peer());
    ASSERT_EQ(takeSync(wire_session_add_existed_sync(text(kPeer), uuid(kOther), ints({1}), false))[0], "");
    // The joined session counts as one of its own, of the same connection type.
    EXPECT_EQ(count(kPeer, 0), 2u);
    const int64_t second = newPort();
    wire_session_start_with_displays(second, uuid(kOther), text(kPeer), ints({1}));
    const auto items = itemsOf(second);
    ASSERT_GE(items.size(), 3u);
    // The session was started with display 1 alone, so that one is announced as current and a
    // frame of display 0 is refused below.
    EXPECT_EQ(items[2].event["current_display"], "1");
    EXPECT_EQ(standin_make_frame(kOtherText, 0), 0);
    ASSERT_EQ(standin_make_frame(kOtherText, 1), 1);
    EXPECT_EQ(namesOf(itemsOf(second)).back(), "frame1");
    EXPECT_EQ(size(1, kSession), 0u) << "each session has its own frames";
}

// Every call here must come back with an empty result: a size or count of 0, a null pointer, an
// empty list or an error number. None may end the process.
TEST_F(SimulatedPeerTest, UnknownSessionsDisplaysAndIdsGetNothing) {
    started(peer());
    const std::string unknown = "00000000-0000-0000-0000-0000000000ff";
    EXPECT_EQ(size(0, "000000000000000000000000000000ff"), 0u);
    EXPECT_EQ(size(9), 0u);
    EXPECT_EQ(session_get_rgba(unknown.c_str(), 0), nullptr);
    // Negative displays, a null session and a text that is no id go through the plain C exports,
    // where no wrapper type has checked them before.
    EXPECT_EQ(session_get_rgba(kSessionText, -1), nullptr);
    EXPECT_EQ(session_get_rgba(nullptr, 0), nullptr);
    EXPECT_EQ(session_get_rgba("not an id", 0), nullptr);
    next(0, "000000000000000000000000000000ff");
    // The largest value the argument can hold, which fits no display. The call still has to return
    // its normal record.
    EXPECT_EQ(takeSync(wire_session_next_rgba(uuid(kSession), UINTPTR_MAX)), Json::array({nullptr, true}));
    EXPECT_EQ(standin_make_frame(unknown.c_str(), 0), 0);
    EXPECT_EQ(standin_make_frame(kSessionText, -1), 0);
    // The two failures differ: 0 for a session that does not exist, -1 for a text that is no valid
    // JSON.
    EXPECT_EQ(standin_post_session_item(unknown.c_str(), "[1, 0]"), 0);
    EXPECT_EQ(standin_post_session_item(kSessionText, "[1, "), -1);
    EXPECT_EQ(count("nobody", 0), 0u);
    EXPECT_EQ(inFlight(unknown.c_str()), Json::array());
}

TEST_F(SimulatedPeerTest, TestsCanPostAnyItemAndReadTheInputCalls) {
    const size_t opening = started(peer()).size();
    EXPECT_EQ(standin_post_session_item(kSessionText, R"([0, "{\"name\":\"toast\"}"])"), 1);
    // A frame message for display 5, posted without any pixels being painted. The size stays 0, so
    // the message alone does not create a frame.
    EXPECT_EQ(standin_post_session_item(kSessionText, "[1, 5]"), 1);
    EXPECT_EQ(namesOf(itemsOf(port)).size(), opening + 2);
    EXPECT_EQ(size(5), 0u) << "a posted frame item is outside the handshake";

    wire_session_send_mouse(newPort(), uuid(kSession), text(R"({"type":"down","buttons":"left"})"));
    takeSync(wire_session_enter_or_leave(uuid(kSession), true));
    wire_session_input_key(newPort(), uuid(kSession), text("VK_A"), true, false, false, true, false, false);
    const Json log = callLog();
    // Earlier calls may be in the log too, so the three made here are read from its end.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3]["args"]["msg"], R"({"type":"down","buttons":"left"})");
    EXPECT_EQ(log[log.size() - 2]["args"], Json({{"sessionId", kSessionText}, {"enter", true}}));
    EXPECT_EQ(log.back()["args"]["ctrl"], true);
}

TEST_F(SimulatedPeerTest, AClosedStreamGetsNoMoreFrames) {
    started(peer());
    // From here on posts to this port fail, as if the receiver had closed its stream.
    refusePort(port);
    // The library learns of the closed port when a post fails, so one item is sent to find out.
    // The drain after it lets that happen before a frame is asked for.
    standin_post_session_item(kSessionText, R"([0, "refused"])");
    standin_drain();
    EXPECT_EQ(standin_make_frame(kSessionText, 0), 0);
    const int64_t reopened = newPort();
    // Starting on a new port brings the session back to life. The frame is the only item there,
    // since the peer was already announced on the first stream.
    start(reopened);
    EXPECT_EQ(standin_make_frame(kSessionText, 0), 1);
    EXPECT_EQ(namesOf(itemsOf(reopened)), std::vector<std::string>{"frame0"});
}

} // namespace
} // namespace standin::test
