/*
 * Keeps the simulated sessions behind one mutex and paints their frames on a single thread. A call
 * changes its session under the lock, posts the resulting events to the session's port and wakes
 * the painter. The painter posts what has fallen due, gathers paint jobs, paints them with the
 * lock released, then takes it again to hand the results back. m_wake rouses the painter, and
 * m_painted wakes callers that wait for a paint or a texture write to end. Because sessions can
 * vanish or be replaced meanwhile, results are matched by session serial, and m_writing lists the
 * texture records being written.
 */
#include "session_table.h"

#include "frame_painter.h"
#include "wire_value.h"

#include <algorithm>

namespace standin {
namespace {

// Stream items: [0, [0, text]] an event, [0, [1, display]] a frame, [2] the end of the stream.
WireValue* streamItem(WireValue* item) {
    return makeArray({makeInt(0), item});
}

WireValue* eventItem(const std::string& text) {
    return streamItem(makeArray({makeInt(0), makeText(text)}));
}

WireValue* endOfStream() {
    return makeArray({makeInt(2)});
}

// A JSON string goes out bare, so an event "close" is sent as close without quotes. Other events
// are dumped compactly, with invalid UTF-8 replaced because dump would otherwise throw.
std::string textOf(const Json& event) {
    return event.is_string() ? event.get<std::string>()
                             : event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

SessionTable::SessionTable(Poster& poster) : m_poster(poster) {}

SessionTable::~SessionTable() {
    stop();
}

void SessionTable::stop() {
    {
        // Set under the mutex so that a thread which has just checked the flag and is about to
        // wait cannot miss the wake-up that follows.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    changed();
    // The join happens without the mutex, since the painter must take it once more to see the flag
    // and leave. A second stop, as from the destructor, finds nothing to join.
    if (m_painter.joinable())
        m_painter.join();
}

// The caller must hold m_mutex, and the pointer is good only while it stays held: a wait on
// m_painted lets another thread close the session.
SimulatedSession* SessionTable::find(const std::string& sessionId) const {
    const auto it = m_sessions.find(sessionId);
    return it != m_sessions.end() ? it->second.get() : nullptr;
}

// Call with m_mutex held. Events for a session without a port are dropped, not queued.
void SessionTable::postEvents(SimulatedSession& session, const std::vector<Json>& events) {
    if (session.port() == 0)
        return;
    for (const auto& event : events)
        m_poster.post(session.port(), eventItem(textOf(event)));
    // Textures are told after the events, so a peer whose events have just made it stream hears of
    // those first. An empty event list still gets here, which happens on each round of the
    // painter.
    announceTextures(session);
}

void SessionTable::announceTextures(SimulatedSession& session) {
    if (!session.streaming())
        return;
    for (const int32_t display : session.unannouncedTextures()) {
        // Marked as told before posting, so that a texture is announced once until registerTexture
        // clears the mark for a new record.
        session.setTextureAnnounced(display, true);
        m_poster.post(session.port(), streamItem(makeArray({makeInt(2), makeInt(display), makeBool(false)})));
    }
}

void SessionTable::postFrame(const SimulatedSession& session, int32_t display) {
    if (session.port() != 0)
        m_poster.post(session.port(), streamItem(makeArray({makeInt(1), makeInt(display)})));
}

// Wakes both sides: the painter may have new work, and a caller blocked on m_painted may find that
// the session it waits for has gone.
void SessionTable::changed() {
    m_wake.notify_all();
    m_painted.notify_all();
}

// The thread starts on first need and never after stop. Callers hold m_mutex, which keeps two of
// them from each starting one.
void SessionTable::ensurePainter() {
    if (!m_painter.joinable() && !m_stopping)
        m_painter = std::thread([this] { run(); });
}

// A started session may have a frame in flight that the application still reads: never replaced.
std::string SessionTable::refuseStarted(const std::string& sessionId) const {
    const SimulatedSession* session = find(sessionId);
    return session && session->started() ? "Session " + sessionId + " is open already" : "";
}

// Returns the empty text on success and otherwise the reason for refusing.
std::string SessionTable::add(const NewSession& request, RemotePeerFixture fixture) {
    if (auto refusal = fixture.refusal(); !refusal.empty())
        return refusal;
    using Phase = SimulatedSession::Phase;
    // A fixture without a password accepts whatever the request carries.
    const bool passwordKnown = fixture.password().empty() || request.password == fixture.password();
    std::lock_guard lock(m_mutex);
    const bool trusted = m_trustedPeers.contains(request.peerId);
    // The password is judged before the code. With password "a" and a code set, a request with "b"
    // waits for the password; one with "a" waits for the code, or is let in at once if the peer is
    // trusted.
    const Phase phase = !passwordKnown                                 ? Phase::AwaitingPassword
                        : !fixture.twoFactorCode().empty() && !trusted ? Phase::AwaitingCode
                                                                       : Phase::Authenticated;
    if (auto refusal = refuseStarted(request.sessionId); !refusal.empty())
        return refusal;
    // This may replace a session of the same id that was never started. The new serial tells the
    // two apart.
    m_sessions[request.sessionId] =
        std::make_unique<SimulatedSession>(m_nextSerial++, request.sessionId, request.peerId, request.type,
                                           std::move(fixture), request.forceRelay, phase);
    m_sessions[request.sessionId]->trustedDevice = trusted;
    return "";
}

// Opens a further session on a connection that exists already: it takes fixture, relay state and
// phase from another session with the same peer and type, so no password is asked for again once
// that one is authenticated.
std::string SessionTable::addExisted(const std::string& peerId, const std::string& sessionId,
                                     const std::vector<int32_t>& displays, bool viewCamera) {
    const ConnType type = viewCamera ? ConnType::ViewCamera : ConnType::DefaultConn;
    std::lock_guard lock(m_mutex);
    const SimulatedSession* open = nullptr;
    for (const auto& [id, session] : m_sessions)
        if (id != sessionId && session->peerId() == peerId && session->type() == type)
            open = session.get();
    if (!open)
        return "No open connection to " + peerId;
    if (auto refusal = refuseStarted(sessionId); !refusal.empty())
        return refusal;
    auto session = std::make_unique<SimulatedSession>(m_nextSerial++, sessionId, peerId, type,
                                                      open->fixture(), open->relayed(), open->phase());
    session->bindDisplays(displays);
    m_sessions[sessionId] = std::move(session);
    return "";
}

void SessionTable::start(const std::string& sessionId, int64_t port,
                         const std::optional<std::vector<int32_t>>& displays) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (!session)
        return;
    // A session already started only changes port, and `displays` is ignored. The displays moveTo
    // returns are announced again, since the new port has not heard of their frames.
    if (session->started()) {
        for (const int32_t display : session->moveTo(port))
            postFrame(*session, display);
    } else {
        // A null pointer tells the session that no displays were named, which an empty list would
        // not.
        postEvents(*session, session->start(port, displays ? &*displays : nullptr, Clock::now()));
    }
    ensurePainter();
    changed();
}

void SessionTable::close(const std::string& sessionId) {
    std::unique_ptr<SimulatedSession> closed;
    {
        std::unique_lock lock(m_mutex);
        const auto it = m_sessions.find(sessionId);
        if (it == m_sessions.end())
            return;
        // Taken out of the map first, so the painter finds no such session and gathers no more
        // jobs for it. `closed` is declared outside the locked block, so the session is destroyed
        // after the mutex is released.
        closed = std::move(it->second);
        m_sessions.erase(it);
        if (closed->port() != 0) {
            // The close event has to precede the end of the stream, after which nothing more is to
            // follow on it.
            m_poster.post(closed->port(), eventItem("close"));
            m_poster.post(closed->port(), endOfStream());
        }
        // No new write starts for a session that is gone; a running one ends before the caller may
        // free the texture records, as for a withdrawn registration.
        m_painted.wait(lock, [&] {
            // The wait gives up the mutex, which the painter needs to take its entries out of
            // m_writing. Stopping ends the wait too.
            return m_stopping || std::none_of(m_writing.begin(), m_writing.end(), [&](const auto& writing) {
                       return std::get<0>(writing) == sessionId;
                   });
        });
    }
    changed();
}

void SessionTable::reconnect(const std::string& sessionId, bool forceRelay) {
    std::lock_guard lock(m_mutex);
    // Events are posted under the lock here as in the calls below, so the port receives them in
    // the order in which the session changed.
    if (SimulatedSession* session = find(sessionId))
        postEvents(*session, session->reconnect(forceRelay, Clock::now()));
    changed();
}

void SessionTable::switchDisplays(const std::string& sessionId, const std::vector<int32_t>& displays) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId))
        postEvents(*session, session->switchDisplays(displays, Clock::now()));
    changed();
}

void SessionTable::refresh(const std::string& sessionId, int64_t display) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    // The range check comes before the cast, which would turn display 4294967296 into display 0.
    // The painter is woken only if the session takes up the wish for a frame.
    if (session && display >= 0 && display <= INT32_MAX && session->wantFrame(static_cast<int32_t>(display)))
        changed();
}

void SessionTable::newDisplayInit(const std::string& sessionId, int64_t display) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (session && display >= 0 && display <= INT32_MAX)
        postEvents(*session, session->newDisplayInit(static_cast<int32_t>(display)));
}

void SessionTable::login(const std::string& sessionId, const std::string& password,
                         const std::string& osUsername, const std::string& osPassword) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId))
        postEvents(*session, session->login(password, osUsername, osPassword, Clock::now()));
    changed();
}

void SessionTable::sendCode(const std::string& sessionId, const std::string& code, bool trust) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId)) {
        // Judged before the session's own sendCode, which works on the same phase and may move it
        // on.
        const bool accepted = session->phase() == SimulatedSession::Phase::AwaitingCode &&
                              code == session->fixture().twoFactorCode();
        // The setting must be the JSON value true; a text "true" or the number 1 does not count.
        // Trust is kept by peer id, and add reads it to skip the code next time.
        if (accepted && trust && session->fixture().setting("trusted_devices") == Json(true))
            m_trustedPeers.insert(session->peerId());
        postEvents(*session, session->sendCode(code, Clock::now()));
    }
    changed();
}

void SessionTable::selectWindowsSession(const std::string& sessionId) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId))
        postEvents(*session, session->selectWindowsSession(Clock::now()));
    changed();
}

void SessionTable::restartPeer(const std::string& sessionId) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId))
        postEvents(*session, session->restartPeer(Clock::now()));
    changed();
}

void SessionTable::elevate(const std::string& sessionId, const std::string* password) {
    std::lock_guard lock(m_mutex);
    // Nothing is posted here. Events that fall due later are posted by the painter's loop, so it
    // must be running even if no frame was ever asked for; takeScreenshot relies on the same.
    if (SimulatedSession* session = find(sessionId))
        session->elevate(password, Clock::now());
    ensurePainter();
    changed();
}

void SessionTable::takeScreenshot(const std::string& sessionId) {
    std::lock_guard lock(m_mutex);
    if (SimulatedSession* session = find(sessionId))
        session->takeScreenshot(Clock::now());
    ensurePainter();
    changed();
}

// `work` runs with m_mutex held, so the painter and other calls wait until it returns. The
// reference must not be kept beyond the call, since close may destroy the session. Returns false,
// without running `work`, for an unknown session.
bool SessionTable::withSession(const std::string& sessionId,
                               const std::function<void(SimulatedSession&)>& work) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (session)
        work(*session);
    return session != nullptr;
}

// True when another session has the same peer and the same connection type, whether it has been
// started or not.
bool SessionTable::shared(const std::string& sessionId) const {
    std::lock_guard lock(m_mutex);
    const SimulatedSession* session = find(sessionId);
    if (!session)
        return false;
    for (const auto& [id, other] : m_sessions)
        if (id != sessionId && other->peerId() == session->peerId() && other->type() == session->type())
            return true;
    return false;
}

size_t SessionTable::count(const std::string& peerId, int64_t type) const {
    std::lock_guard lock(m_mutex);
    size_t sessions = 0;
    for (const auto& [id, session] : m_sessions)
        if (session->peerId() == peerId && static_cast<int64_t>(session->type()) == type)
            ++sessions;
    return sessions;
}

std::string SessionTable::peerOf(const std::string& sessionId) const {
    std::lock_guard lock(m_mutex);
    const SimulatedSession* session = find(sessionId);
    return session ? session->peerId() : std::string();
}

std::vector<SessionTable::QualityReport> SessionTable::qualityReports() const {
    std::lock_guard lock(m_mutex);
    std::vector<QualityReport> reports;
    for (const auto& [id, session] : m_sessions)
        if (session->streaming() && !session->shown().empty())
            reports.push_back({id, session->shown(), session->fixture().fps()});
    return reports;
}

bool SessionTable::replaceDisplays(const std::string& sessionId, const Json& displays) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (!session || !displays.is_array())
        return false;
    // The displays are replaced even without a port; only the event is left out then, and the
    // result is still true.
    const Json event = session->replaceDisplays(displays);
    if (session->port() != 0)
        postEvents(*session, {event});
    return true;
}

uint64_t SessionTable::frameSize(const std::string& sessionId, int64_t display) const {
    std::lock_guard lock(m_mutex);
    const SimulatedSession* session = find(sessionId);
    const DisplayStream* stream = session ? session->stream(display) : nullptr;
    const FrameBuffer* frame = stream ? stream->frameInFlight() : nullptr;
    return frame ? frame->bytes() : 0;
}

// The pointer leaves the lock and passes no ownership: the caller must be done with the pixels
// before it calls next for this display or closes the session. Null means that no frame is in
// flight.
const uint8_t* SessionTable::framePixels(const std::string& sessionId, int64_t display) const {
    std::lock_guard lock(m_mutex);
    const SimulatedSession* session = find(sessionId);
    const DisplayStream* stream = session ? session->stream(display) : nullptr;
    const FrameBuffer* frame = stream ? stream->frameInFlight() : nullptr;
    return frame ? reinterpret_cast<const uint8_t*>(frame->pixels.get()) : nullptr;
}

void SessionTable::next(const std::string& sessionId, int64_t display) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    DisplayStream* stream = session ? session->stream(display) : nullptr;
    if (!stream)
        return;
    const auto index = static_cast<int32_t>(display);
    // The reader is done with its frame. When release reports another one to show, that is
    // announced at once; a display no longer shown gets none.
    if (stream->release(session->streaming() && session->shows(index)))
        postFrame(*session, index);
    changed();
}

// Sets the record for a display, or withdraws it when `address` is 0. On return no write into the
// former record is running, unless the table is stopping, so the caller may then free it.
bool SessionTable::registerTexture(const std::string& sessionId, int64_t display, uint64_t address) {
    if (display < 0 || display > INT32_MAX)
        return false;
    const auto index = static_cast<int32_t>(display);
    std::unique_lock lock(m_mutex);
    // Tells whether the painter is writing for this session and display, into `record` or, when
    // that is null, into whichever record it has.
    const auto writingInto = [&](const TextureRgbaRecord* record) {
        for (const auto& [session, shown, target] : m_writing)
            if (session == sessionId && shown == index && (!record || target == record))
                return true;
        return false;
    };
    SimulatedSession* session = find(sessionId);
    if (!session) {
        // A session that is gone starts no writes; its last one may still run.
        m_painted.wait(lock, [&] { return m_stopping || !writingInto(nullptr); });
        // Withdrawing from a session that is gone succeeds, while registering for one fails.
        return address == 0; // a record for no session is never read
    }
    const auto* record = reinterpret_cast<const TextureRgbaRecord*>(static_cast<uintptr_t>(address));
    // The record states its own size. Comparing that first catches a caller built with another
    // layout before its callback field is read.
    if (record && (record->size != sizeof(TextureRgbaRecord) || !record->onRgba))
        return false;
    const TextureRgbaRecord* old = session->texture(index);
    // The new record goes in before the wait below. The other way round, the painter could start a
    // further write into the old one as soon as the wait ended.
    session->setTexture(index, record);
    // A texture is told once the peer is connected: until then nothing is drawn into it.
    if (record && record != old)
        session->setTextureAnnounced(index, false);
    // Told at once if the session is streaming; otherwise postEvents tells it on a later round.
    announceTextures(*session);
    changed();
    // New writes go to the new record; the old one is left once its running write ended.
    if (old && old != record)
        m_painted.wait(lock, [&] { return m_stopping || !writingInto(old); });
    return true;
}

bool SessionTable::postItem(const std::string& sessionId, const Json& item) {
    std::lock_guard lock(m_mutex);
    const SimulatedSession* session = find(sessionId);
    if (!session || session->port() == 0)
        return false;
    // The item is encoded as it stands, so the caller supplies the leading kind number itself, as
    // in [0, text] for an event.
    m_poster.post(session->port(), streamItem(encodeJson(item)));
    return true;
}

bool SessionTable::postEvent(const std::string& sessionId, const Json& event) {
    std::lock_guard lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (!session || session->port() == 0)
        return false;
    postEvents(*session, {event});
    return true;
}

// Asks for a frame and blocks until one begun after this call is painted. False when the display
// cannot have one, or when the session goes or the table stops meanwhile.
bool SessionTable::makeFrame(const std::string& sessionId, int64_t display) {
    std::unique_lock lock(m_mutex);
    SimulatedSession* session = find(sessionId);
    if (!session || !session->streaming() || display < 0 || display > INT32_MAX ||
        !session->wantFrame(static_cast<int32_t>(display)))
        return false;
    const auto index = static_cast<int32_t>(display);
    const DisplayStream* stream = session->stream(display);
    // A paint already running may have begun before this call; wait for the one after it then.
    const bool texture = session->drawsTexture(index);
    // A display drawn into a texture counts its texture writes, any other its painted buffers, so
    // the wait must follow the right counter.
    const auto painted = [&](const SimulatedSession& current) {
        return texture ? current.texturesWritten(index) : current.stream(display)->framesPainted();
    };
    const bool running = texture ? session->texturePainting(index) : stream->painting();
    // With 7 paints done and none running the target is 8. With one running it is 9, because
    // number 8 may have begun before this call.
    const uint64_t target = painted(*session) + (running ? 2 : 1);
    // The session may be destroyed during the wait and its id used again, so it is looked up
    // afresh each time and compared by serial.
    const uint64_t serial = session->serial();
    ensurePainter();
    changed();
    m_painted.wait(lock, [&] {
        const SimulatedSession* current = find(sessionId);
        return m_stopping || !current || current->serial() != serial || painted(*current) >= target;
    });
    const SimulatedSession* current = find(sessionId);
    return current && current->serial() == serial && !m_stopping;
}

void SessionTable::settle() {
    std::unique_lock lock(m_mutex);
    // Holds callers until no session has a paint pending, or until the table stops.
    m_painted.wait(lock, [&] {
        if (m_stopping)
            return true;
        for (const auto& [id, session] : m_sessions)
            if (session->paintPending())
                return false;
        return true;
    });
}

Json SessionTable::framesInFlight(const std::string& sessionId) const {
    std::lock_guard lock(m_mutex);
    Json frames = Json::array();
    for (const auto& [id, session] : m_sessions) {
        // An empty id selects the frames of all sessions.
        if (!sessionId.empty() && id != sessionId)
            continue;
        for (const auto& [display, stream] : session->streams())
            if (const FrameBuffer* frame = stream.frameInFlight())
                frames.push_back(Json{{"session", id},
                                      {"display", display},
                                      {"frame", frame->frame},
                                      {"width", frame->width},
                                      {"height", frame->height},
                                      {"spare", stream.spareWaiting()}});
    }
    return frames;
}

void SessionTable::forgetPort(int64_t port) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, session] : m_sessions)
        if (session->port() == port)
            session->forgetPort();
    changed();
}

void SessionTable::reset() {
    Sessions forgotten;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that the sessions are destroyed after the lock is released. Trusted peers
        // and the serial counter stay, so a later session with the same id never matches an old
        // paint job.
        forgotten.swap(m_sessions);
    }
    m_painted.notify_all();
}

void SessionTable::run() {
    std::vector<uint32_t> row; // the painter's scratch row
    std::vector<SimulatedSession::PaintJob> jobs;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto now = Clock::now();
        // Starts at "never"; each session may bring it forward to the moment it next has something
        // to do.
        auto wake = Clock::time_point::max();
        jobs.clear();
        for (auto& [id, session] : m_sessions) {
            postEvents(*session, session->dueEvents(now, wake));
            session->collectPaints(now, jobs, wake);
        }
        if (jobs.empty()) {
            // With nothing due at any time, only a notification ends the wait. Otherwise the
            // nearest moment does so too, and the loop then works everything out again.
            if (wake == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, wake);
            continue;
        }
        // Entered before the mutex is released, so that close and registerTexture see these writes
        // and wait for them.
        for (const auto& job : jobs)
            if (job.texture)
                m_writing.insert({job.sessionId, job.display, job.texture});
        // Painting and the texture callbacks run unlocked so that other calls are not held up.
        // Until the lock is back, only the jobs are used and no session is touched.
        lock.unlock();
        // Pixels are four bytes each, so the callback gets a row length of 7680 bytes for a frame
        // 1920 wide.
        for (const auto& job : jobs) {
            if (job.camera)
                FramePainter::paintCamera(job.buffer->pixels.get(), job.buffer->width, job.buffer->height,
                                          job.display, job.buffer->frame);
            else
                FramePainter::paint(job.buffer->pixels.get(), job.buffer->width, job.buffer->height,
                                    job.display, job.buffer->frame, row);
            // A registration replacing or withdrawing this record waits for the write to end.
            if (job.texture)
                job.texture->onRgba(job.texture->context,
                                    reinterpret_cast<const uint8_t*>(job.buffer->pixels.get()),
                                    job.buffer->width, job.buffer->height, job.buffer->width * 4);
        }
        lock.lock();
        for (const auto& job : jobs) {
            if (job.texture) {
                m_writing.erase(m_writing.find({job.sessionId, job.display, job.texture}));
                // A session closed or replaced during the write is skipped: the serial keeps an
                // old result from being credited to a new session with the same id.
                if (SimulatedSession* session = find(job.sessionId);
                    session && session->serial() == job.serial)
                    session->endTextureWrite(job);
                // No frame item follows, because the callback has already delivered the pixels.
                continue;
            }
            finishPaint(job);
        }
        // Notified once all jobs are entered, with the lock still held, so waiters see the whole
        // round's result.
        m_painted.notify_all();
    }
}

// Runs with m_mutex held and drops the result when the session has gone or been replaced since the
// job was gathered.
void SessionTable::finishPaint(const SimulatedSession::PaintJob& job) {
    SimulatedSession* session = find(job.sessionId);
    if (!session || session->serial() != job.serial)
        return;
    DisplayStream* stream = session->stream(job.display);
    // The application is told of the frame only if endPaint says so, which depends on the session
    // still streaming and showing this display.
    if (stream && stream->endPaint(job.buffer, session->streaming() && session->shows(job.display)))
        postFrame(*session, job.display);
}

} // namespace standin
