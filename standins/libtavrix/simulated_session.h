// One session with the simulated peer: its kind, how far the login got, its stream's port, which
// displays it is shown, and the frame handshake of each display. Its reactions return the events the
// peer sends, in order; the session table posts them.
//
// Not thread-safe: the session table guards every instance.
#pragma once

#include "display_stream.h"
#include "remote_peer_fixture.h"
#include "texture_record.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin {

// By the index the application counts sessions with.
enum class ConnType : int32_t { DefaultConn, FileTransfer, PortForward, Rdp, Terminal, ViewCamera };

class SimulatedSession {
public:
    using Clock = std::chrono::steady_clock;
    // Authenticated: the password and code are done; the OS login, the remote user's accept and the
    // Windows session follow. Away: offline or restarting until `m_awayUntil`.
    enum class Phase {
        AwaitingPassword,
        AwaitingCode,
        Authenticated,
        AwaitingOsLogin,
        AwaitingAccept,
        AwaitingWindowsSession,
        AwaitingRelay,
        Away,
        Connected
    };

    struct PaintJob {
        uint64_t serial;
        std::string sessionId;
        int32_t display;
        std::shared_ptr<FrameBuffer> buffer;
        const TextureRgbaRecord* texture = nullptr; // set: the frame is written into it, not sent
        bool camera = false;                        // a camera's picture, not a desktop's
    };

    // `serial` tells this session from a later one under the same id.
    SimulatedSession(uint64_t serial, std::string sessionId, std::string peerId, ConnType type,
                     RemotePeerFixture fixture, bool relayed, Phase phase);

    uint64_t serial() const { return m_serial; }
    const std::string& peerId() const { return m_peerId; }
    ConnType type() const { return m_type; }
    Phase phase() const { return m_phase; }
    bool relayed() const { return m_relayed; }
    const RemotePeerFixture& fixture() const { return m_fixture; }
    // An event sent after the fixture's own once connected.
    void addEvent(Json event) { m_fixture.addEvent(std::move(event)); }

    int64_t port() const { return m_port; }
    bool started() const { return m_started; }
    void forgetPort() { m_port = 0; }
    // Frames are painted and sent only while this holds.
    bool streaming() const { return m_phase == Phase::Connected && m_port != 0; }

    // sessionStart: `displays` (sessionStartWithDisplays) or else the peer's current display is shown.
    std::vector<Json> start(int64_t port, const std::vector<int32_t>* displays, Clock::time_point now);
    // A second start: the stream moves to `port`; frames in flight are dropped. Returns the displays
    // whose waiting spare is now in flight.
    std::vector<int32_t> moveTo(int64_t port);
    std::vector<Json> login(const std::string& password, const std::string& osUsername,
                            const std::string& osPassword, Clock::time_point now);
    std::vector<Json> sendCode(const std::string& code, Clock::time_point now);
    std::vector<Json> selectWindowsSession(Clock::time_point now);
    std::vector<Json> restartPeer(Clock::time_point now);
    // Elevation with an administrator's password (none: the remote user is asked).
    void elevate(const std::string* password, Clock::time_point now);
    void takeScreenshot(Clock::time_point now);
    // Events whose time has come; `wake` is lowered to the next one.
    std::vector<Json> dueEvents(Clock::time_point now, Clock::time_point& wake);

    // The audit record: a conn session id per connection, a GUID and a note per session.
    const std::string& connSessionId() const { return m_connSessionId; }
    std::string auditGuid;
    bool trustedDevice = false; // this device was trusted for the peer: no code is asked
    std::string lastAuditNote;
    std::vector<Json> reconnect(bool forceRelay, Clock::time_point now);
    std::vector<Json> switchDisplays(const std::vector<int32_t>& displays, Clock::time_point now);
    std::vector<Json> newDisplayInit(int32_t display) const;
    // Asks for a frame of a shown display at once; false for any other display.
    bool wantFrame(int32_t display);
    // The peer's displays this session was bound to (sessionAddExistedSync); empty for all.
    void bindDisplays(std::vector<int32_t> displays) { m_boundDisplays = std::move(displays); }

    bool shows(int32_t display) const;
    const std::vector<int32_t>& shown() const { return m_shown; }
    // Test control: the peer's displays change; returns its "sync_peer_info". A new display gets its
    // own handshake; a display that went keeps its handshake until nothing is in flight any more.
    Json replaceDisplays(const Json& displays);
    // The application's texture for a display (null withdraws it). The caller has checked the record.
    void setTexture(int32_t display, const TextureRgbaRecord* record);
    const TextureRgbaRecord* texture(int32_t display) const;
    // Displays whose registered texture the application was not told of yet.
    std::vector<int32_t> unannouncedTextures() const;
    void setTextureAnnounced(int32_t display, bool announced);
    // The display is drawn into its texture instead of being sent: a texture is registered and the
    // peer uses texture rendering, or every display of a peer with several is shown.
    bool drawsTexture(int32_t display) const;
    // A texture write of `job` ended.
    void endTextureWrite(const PaintJob& job);
    uint64_t texturesWritten(int32_t display) const;
    bool texturePainting(int32_t display) const;
    // The handshake of a display of the peer, or null.
    DisplayStream* stream(int64_t display);
    const DisplayStream* stream(int64_t display) const;
    const std::map<int32_t, DisplayStream>& streams() const { return m_streams; }

    // A frame was asked for and is not painted yet.
    bool paintPending() const;
    // Paints due now (requested, or at the peer's rate) go to `jobs`; `wake` is lowered to the next
    // time one falls due.
    void collectPaints(Clock::time_point now, std::vector<PaintJob>& jobs, Clock::time_point& wake);

private:
    enum class TimerKind { Accept, Offline, OnUac, Back, Elevated, ElevationFailed, Screenshot };
    struct Timer {
        Clock::time_point due;
        TimerKind kind;
    };

    std::vector<Json> begin(Clock::time_point now);
    std::vector<Json> proceed(Clock::time_point now);
    std::vector<Json> offlineError() const;
    std::vector<Json> connected(Clock::time_point now);
    void after(int64_t milliseconds, TimerKind kind, Clock::time_point now);
    void show(const std::vector<int32_t>& displays, Clock::time_point now);
    std::vector<int32_t> validDisplays(const std::vector<int32_t>& displays) const;

    struct Schedule {
        bool wanted = false;
        Clock::time_point due;
    };

    uint64_t m_serial;
    std::string m_sessionId;
    std::string m_peerId;
    ConnType m_type;
    RemotePeerFixture m_fixture;
    bool m_relayed;
    Phase m_phase;
    Phase m_beforeRelay = Phase::Authenticated;
    bool m_osLoggedIn = false;
    bool m_accepted = false;
    bool m_sessionChosen = false;
    bool m_wentOffline = false;
    bool m_askedUac = false;
    bool m_restarting = false;
    Clock::time_point m_awayUntil;
    std::vector<Timer> m_timers;
    std::string m_connSessionId;
    uint64_t m_connections = 0;
    int64_t m_port = 0;
    bool m_started = false;
    std::vector<int32_t> m_boundDisplays;
    std::vector<int32_t> m_firstShown; // what start showed; a reconnect shows it again
    std::vector<int32_t> m_shown;
    std::map<int32_t, DisplayStream> m_streams; // every display of the peer
    std::map<int32_t, Schedule> m_schedule;     // the shown displays

    struct TextureTarget {
        const TextureRgbaRecord* record = nullptr; // the application's; valid until withdrawn
        std::shared_ptr<FrameBuffer> buffer;       // painted into, then written into the record
        bool painting = false;
        bool announced = false;
        uint64_t written = 0;
    };
    std::map<int32_t, TextureTarget> m_textures; // every display of the peer that had a texture
};

} // namespace standin
