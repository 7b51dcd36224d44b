// The sessions of the simulated peer, by session id, and the painter thread that makes their frames.
//
// Every method may be called from any thread. Everything a session's stream receives goes through
// the one Poster in the order it was queued here, so a session's "peer_info" always precedes its
// frames. Frames are painted on the painter thread only, outside the table's lock.
#pragma once

#include "poster.h"
#include "simulated_session.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace standin {

class SessionTable {
public:
    struct NewSession {
        std::string sessionId;
        std::string peerId;
        ConnType type = ConnType::DefaultConn;
        bool forceRelay = false;
        std::string password;
    };

    explicit SessionTable(Poster& poster); // not owned; must outlive stop()
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    void stop(); // joins the painter; nothing is painted afterwards

    // The refusal text, or "" when the session is registered (in place of one under the same id that
    // was never started).
    std::string add(const NewSession& request, RemotePeerFixture fixture);
    // Binds a new session id and displays to an open session of that peer; else the refusal text.
    std::string addExisted(const std::string& peerId, const std::string& sessionId,
                           const std::vector<int32_t>& displays, bool viewCamera);
    // The stream of a registered session; a second start moves it. Unknown sessions get nothing.
    void start(const std::string& sessionId, int64_t port,
               const std::optional<std::vector<int32_t>>& displays);
    // "close", then the end of the stream; the session and its buffers are gone.
    void close(const std::string& sessionId);
    void reconnect(const std::string& sessionId, bool forceRelay);
    void switchDisplays(const std::string& sessionId, const std::vector<int32_t>& displays);
    void refresh(const std::string& sessionId, int64_t display);
    void newDisplayInit(const std::string& sessionId, int64_t display);
    void login(const std::string& sessionId, const std::string& password, const std::string& osUsername,
               const std::string& osPassword);
    // `trust`: the peer's later sessions are not asked for the code.
    void sendCode(const std::string& sessionId, const std::string& code, bool trust);
    void selectWindowsSession(const std::string& sessionId);
    void restartPeer(const std::string& sessionId);
    void elevate(const std::string& sessionId, const std::string* password);
    void takeScreenshot(const std::string& sessionId);
    // Runs `work` on the session under the table's lock; false for an unknown session.
    bool withSession(const std::string& sessionId, const std::function<void(SimulatedSession&)>& work);
    // Whether another session of the same peer and kind is open.
    bool shared(const std::string& sessionId) const;
    size_t count(const std::string& peerId, int64_t type) const;
    // The peer of a session; "" for an unknown one.
    std::string peerOf(const std::string& sessionId) const;

    // One streaming session's figures for its quality report.
    struct QualityReport {
        std::string sessionId;
        std::vector<int32_t> shown;
        int32_t fps = 0;
    };
    std::vector<QualityReport> qualityReports() const;
    // Test control: the peer's displays of that session change and its stream hears "sync_peer_info";
    // false for an unknown session.
    bool replaceDisplays(const std::string& sessionId, const Json& displays);

    // The frame handshake: the size and pixels of the frame in flight (0 / null when there is none),
    // and handing it back.
    uint64_t frameSize(const std::string& sessionId, int64_t display) const;
    // sessionRegisterPixelbufferTexture: the address of the application's record for a display, 0 to
    // withdraw it. A record of the wrong size is refused (false). Returns once a running write into
    // the display's previous record ended; a new record is told with one Texture(display, false) item.
    bool registerTexture(const std::string& sessionId, int64_t display, uint64_t address);
    const uint8_t* framePixels(const std::string& sessionId, int64_t display) const;
    void next(const std::string& sessionId, int64_t display);

    // Test control: posts `item` ([0, text], [1, display], ...) on the session's stream; false when
    // the session has no open stream.
    bool postItem(const std::string& sessionId, const Json& item);
    // Posts one event on the session's stream, after what is queued; false without an open stream.
    bool postEvent(const std::string& sessionId, const Json& event);
    // Paints a frame of a shown display now and waits for it (sent, or waiting as the spare); false
    // for an unknown session or display, or one not shown.
    bool makeFrame(const std::string& sessionId, int64_t display);
    // Waits until every frame asked for so far is painted.
    void settle();
    // [{"session", "display", "frame", "width", "height", "spare"}] of every frame in flight, of one
    // session or ("") of all.
    Json framesInFlight(const std::string& sessionId) const;

    void forgetPort(int64_t port); // the application closed it: no more frames go there
    void reset();                  // forgets every session without a word

private:
    using Clock = SimulatedSession::Clock;
    using Sessions = std::map<std::string, std::unique_ptr<SimulatedSession>, std::less<>>;

    SimulatedSession* find(const std::string& sessionId) const;
    std::string refuseStarted(const std::string& sessionId) const;
    void postEvents(SimulatedSession& session, const std::vector<Json>& events);
    void announceTextures(SimulatedSession& session);
    void postFrame(const SimulatedSession& session, int32_t display);
    void changed();       // wakes the painter and every waiter
    void ensurePainter(); // call with m_mutex held
    void run();
    void finishPaint(const SimulatedSession::PaintJob& job);

    Poster& m_poster;
    mutable std::mutex m_mutex;        // guards everything below
    std::condition_variable m_wake;    // the painter: something may have become due
    std::condition_variable m_painted; // makeFrame() and settle(): a paint finished or was called off
    Sessions m_sessions;
    // (session, display, record) of every texture write running
    std::multiset<std::tuple<std::string, int32_t, const TextureRgbaRecord*>> m_writing;
    uint64_t m_nextSerial = 1;
    std::set<std::string> m_trustedPeers;
    bool m_stopping = false;
    std::thread m_painter; // started with the first stream
};

} // namespace standin
