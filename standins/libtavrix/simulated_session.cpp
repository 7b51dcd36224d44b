/*
 * Plays the remote side of one connection as a phase machine driven by calls and timers. start()
 * and most reconnects enter through begin(), which handles the relay hint and repeats the prompt
 * of the current phase; accepted answers go to proceed(), which passes the remaining gates one by
 * one until connected() announces the peer. Delayed reactions wait in m_timers and take effect
 * only when dueEvents() is called. Painting hangs on m_schedule: show() fills it, wantFrame()
 * marks entries and collectPaints() turns them into jobs. The clock is not read here;
 * time-dependent steps take `now` from their caller.
 */
#include "simulated_session.h"

#include <algorithm>
#include <utility>

namespace standin {
namespace {

const char* const kPasswordTitle = "Password Required";
const char* const kCodeTitle = "2FA";

} // namespace

SimulatedSession::SimulatedSession(uint64_t serial, std::string sessionId, std::string peerId, ConnType type,
                                   RemotePeerFixture fixture, bool relayed, Phase phase)
    : m_serial(serial), m_sessionId(std::move(sessionId)), m_peerId(std::move(peerId)), m_type(type),
      m_fixture(std::move(fixture)), m_relayed(relayed), m_phase(phase) {
    // Must come before the loop below, which sizes one handshake per entry of whatever list the
    // fixture holds by then.
    if (m_type == ConnType::ViewCamera)
        m_fixture.useCameras();
    const auto& displays = m_fixture.displays();
    for (size_t i = 0; i < displays.size(); ++i)
        m_streams.emplace(static_cast<int32_t>(i), DisplayStream(displays[i].width, displays[i].height));
}

Json SimulatedSession::replaceDisplays(const Json& displays) {
    m_fixture.setDisplays(displays);
    const auto& list = m_fixture.displays();
    // try_emplace leaves an existing handshake untouched, so a frame in flight survives the
    // change: going from two displays to three only adds index 2.
    for (size_t i = 0; i < list.size(); ++i)
        m_streams.try_emplace(static_cast<int32_t>(i), DisplayStream(list[i].width, list[i].height));
    return Json{{"name", "sync_peer_info"}, {"displays", m_fixture.displaysText()}};
}

// Drops unknown displays and repeats but keeps the order asked for: with displays 0 and 1, {1, 7,
// 1, 0} gives {1, 0}. The order matters because connected() reports the first one as the current
// display.
std::vector<int32_t> SimulatedSession::validDisplays(const std::vector<int32_t>& displays) const {
    std::vector<int32_t> valid;
    for (const int32_t display : displays)
        if (m_fixture.hasDisplay(display) && std::find(valid.begin(), valid.end(), display) == valid.end())
            valid.push_back(display);
    return valid;
}

std::vector<Json> SimulatedSession::start(int64_t port, const std::vector<int32_t>* displays,
                                          Clock::time_point now) {
    m_port = port;
    m_started = true;
    // A list passed by the caller wins even when it is empty; then nothing is shown and
    // connected() falls back to the fixture's current display for the peer info. Next come the
    // bound displays, and last the current display alone.
    if (displays)
        m_firstShown = validDisplays(*displays);
    else if (!m_boundDisplays.empty())
        m_firstShown = validDisplays(m_boundDisplays);
    else
        m_firstShown = validDisplays({m_fixture.currentDisplay()});
    return begin(now);
}

// Enters or re-enters the login. With a relay hint in the fixture, an unrelayed session is held at
// AwaitingRelay until reconnect(true) sets m_relayed; a connected session skips this gate.
std::vector<Json> SimulatedSession::begin(Clock::time_point now) {
    const Json hint = m_fixture.setting("relay_hint");
    if (hint.is_object() && !m_relayed && m_phase != Phase::Connected) {
        // Saved only on the first refusal. A second unrelayed reconnect would otherwise store
        // AwaitingRelay itself and lose the step to return to.
        if (m_phase != Phase::AwaitingRelay)
            m_beforeRelay = m_phase;
        m_phase = Phase::AwaitingRelay;
        return {RemotePeerFixture::msgbox(
            hint.value("type", std::string("relay-hint")), "Connection Error",
            hint.value("text", std::string("Failed to connect via rendezvous server")))};
    }
    // The relay is in use now, so the login resumes where it was held: a session stopped at
    // AwaitingPassword gets its password prompt here.
    if (m_phase == Phase::AwaitingRelay)
        m_phase = m_beforeRelay;
    switch (m_phase) {
    case Phase::AwaitingPassword:
        return {RemotePeerFixture::msgbox("input-password", kPasswordTitle, "")};
    case Phase::AwaitingCode:
        return {RemotePeerFixture::msgbox("input-2fa", kCodeTitle, "")};
    case Phase::Connected:
        return connected(now);
    // The phases after the password and code need no prompt of their own here: proceed() finds the
    // first gate still closed and sends its message again.
    default:
        return proceed(now);
    }
}

// Runs the gates after the password and code in a fixed order: OS login, the remote user's accept,
// Windows session. Each passed gate leaves a flag, so calling this again after an answer falls
// through to the next one. Every path sets m_phase, which is why callers need not do so.
std::vector<Json> SimulatedSession::proceed(Clock::time_point now) {
    const Json osLogin = m_fixture.setting("os_login");
    if (osLogin.is_object() && !m_osLoggedIn) {
        m_phase = Phase::AwaitingOsLogin;
        return {RemotePeerFixture::msgbox(osLogin.value("type", std::string("session-login")),
                                          "Password Required", "")};
    }
    if (m_fixture.milliseconds("wait_accept_ms") > 0 && !m_accepted) {
        // The timer is armed only on entering the phase. A reconnect while waiting repeats the
        // message without adding a second timer.
        if (m_phase != Phase::AwaitingAccept)
            after(m_fixture.milliseconds("wait_accept_ms"), TimerKind::Accept, now);
        m_phase = Phase::AwaitingAccept;
        return {
            RemotePeerFixture::msgbox("wait-remote-accept-nook", "Prompt",
                                      "Please wait for the remote side to accept your session request...")};
    }
    const Json sessions = m_fixture.setting("windows_sessions");
    if (sessions.is_array() && !sessions.empty() && !m_sessionChosen) {
        m_phase = Phase::AwaitingWindowsSession;
        return {Json{{"name", "set_multiple_windows_session"}, {"windows_sessions", sessions.dump()}}};
    }
    return connected(now);
}

void SimulatedSession::after(int64_t milliseconds, TimerKind kind, Clock::time_point now) {
    // The list is not sorted; dueEvents() looks at every entry.
    m_timers.push_back({now + std::chrono::milliseconds(milliseconds), kind});
}

std::vector<Json> SimulatedSession::offlineError() const {
    const Json offline = m_fixture.setting("offline");
    const bool retry = offline.is_object() && offline.value("retry", false);
    return {RemotePeerFixture::msgbox("error", "Connection Error", "Remote desktop is offline", retry)};
}

std::vector<Json> SimulatedSession::dueEvents(Clock::time_point now, Clock::time_point& wake) {
    std::vector<Json> events;
    std::vector<Timer> due;
    // Due timers are moved out before any is handled, because handling one can call proceed() or
    // connected(), which add to m_timers and must not do so while it is being erased from. Timers
    // that are not due stay and lower `wake`.
    std::erase_if(m_timers, [&](const Timer& timer) {
        if (timer.due > now) {
            wake = std::min(wake, timer.due);
            return false;
        }
        due.push_back(timer);
        return true;
    });
    for (const Timer& timer : due) {
        std::vector<Json> made;
        switch (timer.kind) {
        case TimerKind::Accept:
            // Timers are not cancelled when the phase changes, so the phase is checked again when
            // one fires; a late one does nothing.
            if (m_phase == Phase::AwaitingAccept) {
                m_accepted = true;
                made = proceed(now);
            }
            break;
        case TimerKind::Offline:
            if (m_phase == Phase::Connected) {
                const Json offline = m_fixture.setting("offline");
                m_phase = Phase::Away;
                // Marks this absence as an outage, not a restart: until m_awayUntil, reconnect()
                // then answers with the offline error instead of waiting for the peer.
                m_restarting = false;
                m_awayUntil = now + std::chrono::milliseconds(offline.value("for_ms", int64_t(0)));
                made = offlineError();
            }
            break;
        case TimerKind::OnUac:
            if (m_phase == Phase::Connected)
                made = {
                    RemotePeerFixture::msgbox("on-uac", "Prompt", "Please wait for confirmation of UAC...")};
            break;
        case TimerKind::Back:
            // Several reconnects during one restart each arm a Back timer. The first to fire
            // connects, and the others find the phase changed and are ignored.
            if (m_phase == Phase::Away)
                made = connected(now);
            break;
        case TimerKind::Elevated:
            made = {Json{{"name", "cancel_msgbox"}, {"tag", "wait-uac"}}};
            break;
        case TimerKind::ElevationFailed:
            made = {RemotePeerFixture::msgbox("elevation-error", "Elevation Error",
                                              "Username or password error")};
            break;
        case TimerKind::Screenshot: {
            const Json shot = m_fixture.setting("screenshot");
            made = {Json{{"name", "screenshot"},
                         {"msg", shot.is_object() ? shot.value("msg", std::string()) : ""}}};
            break;
        }
        }
        for (auto& event : made)
            events.push_back(std::move(event));
    }
    return events;
}

std::vector<Json> SimulatedSession::selectWindowsSession(Clock::time_point now) {
    if (m_phase != Phase::AwaitingWindowsSession)
        return {};
    m_sessionChosen = true;
    return proceed(now);
}

// Only a connected peer can be restarted. No timer is armed here: the peer comes back through
// reconnect(), either at once when restart_ms has passed or by the Back timer it sets.
std::vector<Json> SimulatedSession::restartPeer(Clock::time_point now) {
    if (m_phase != Phase::Connected)
        return {};
    m_phase = Phase::Away;
    m_restarting = true;
    m_awayUntil = now + std::chrono::milliseconds(m_fixture.milliseconds("restart_ms"));
    return {RemotePeerFixture::msgbox("restarting", "Restarting remote device", "remote_restarting_tip")};
}

void SimulatedSession::elevate(const std::string* password, Clock::time_point now) {
    const Json expected = m_fixture.setting("elevation_password");
    // Refusal needs both a password from the caller and an expected one in the fixture that
    // differs. With a null password, or no expected string, the elevation succeeds.
    const bool refused = password && expected.is_string() && *password != expected.get<std::string>();
    after(500, refused ? TimerKind::ElevationFailed : TimerKind::Elevated, now);
}

void SimulatedSession::takeScreenshot(Clock::time_point now) {
    const Json shot = m_fixture.setting("screenshot");
    // Without a screenshot setting the delay is 0, so the event, with an empty "msg", comes out of
    // the next dueEvents() call.
    after(shot.is_object() ? shot.value("delay_ms", int64_t(0)) : 0, TimerKind::Screenshot, now);
}

// Changes only the port and the handshakes; the phase and the schedule stay, so the login is not
// repeated. Each stream is told whether its display is still shown.
std::vector<int32_t> SimulatedSession::moveTo(int64_t port) {
    m_port = port;
    std::vector<int32_t> sent;
    for (auto& [display, stream] : m_streams)
        if (stream.dropInFlight(m_schedule.contains(display)))
            sent.push_back(display);
    return sent;
}

std::vector<Json> SimulatedSession::connected(Clock::time_point now) {
    m_phase = Phase::Connected;
    // The counter goes up with every connection, so session "s" is "s-conn-1" at first and
    // "s-conn-2" after a reconnect.
    m_connSessionId = m_sessionId + "-conn-" + std::to_string(++m_connections);
    const Json offline = m_fixture.setting("offline");
    // The outage is armed once per session. Without the flag each reconnect would schedule the
    // next outage.
    if (offline.is_object() && !m_wentOffline) {
        m_wentOffline = true;
        after(offline.value("after_ms", int64_t(0)), TimerKind::Offline, now);
    }
    if (m_fixture.milliseconds("on_uac_after_ms") > 0 && !m_askedUac) {
        m_askedUac = true;
        after(m_fixture.milliseconds("on_uac_after_ms"), TimerKind::OnUac, now);
    }
    const int32_t current = m_firstShown.empty() ? m_fixture.currentDisplay() : m_firstShown.front();
    // The peer info has to be the last element here, since the terminal case below edits it
    // through events.back().
    std::vector<Json> events{m_fixture.connectionReady(m_relayed), m_fixture.permission(),
                             m_fixture.peerInfo(current)};
    // File-transfer, port-forward and terminal sessions show no displays; a terminal session's peer has
    // none.
    if (m_type == ConnType::Terminal)
        events.back()["displays"] = "[]";
    if (m_type == ConnType::FileTransfer || m_type == ConnType::PortForward || m_type == ConnType::Rdp ||
        m_type == ConnType::Terminal) {
        for (const auto& event : m_fixture.extraEvents())
            events.push_back(event);
        // An empty schedule leaves collectPaints() nothing to paint, and wantFrame() returns false
        // for every display.
        m_shown.clear();
        m_schedule.clear();
        return events;
    }
    for (auto& event : m_fixture.cursorEvents())
        events.push_back(std::move(event));
    for (const auto& event : m_fixture.extraEvents())
        events.push_back(event);
    show(m_firstShown, now);
    return events;
}

// Replaces the set of shown displays but keeps the schedule of those that stay. Going from {0, 1}
// to {1, 2}, display 1 keeps its due time and any pending request, 2 is due at once and 0 is
// dropped.
void SimulatedSession::show(const std::vector<int32_t>& displays, Clock::time_point now) {
    m_shown = displays;
    std::map<int32_t, Schedule> schedule;
    for (const int32_t display : displays) {
        const auto kept = m_schedule.find(display);
        schedule[display] = kept != m_schedule.end() ? kept->second : Schedule{false, now};
    }
    m_schedule = std::move(schedule);
}

std::vector<Json> SimulatedSession::login(const std::string& password, const std::string& osUsername,
                                          const std::string& osPassword, Clock::time_point now) {
    const Json osLogin = m_fixture.setting("os_login");
    const auto osAccepted = [&] {
        return osLogin.is_object() && osUsername == osLogin.value("username", std::string()) &&
               osPassword == osLogin.value("password", std::string());
    };
    // In this phase only the OS account is checked and `password` is ignored. A wrong account
    // leaves the phase as it is, so the user can try again.
    if (m_phase == Phase::AwaitingOsLogin) {
        if (!osAccepted())
            return {RemotePeerFixture::msgbox("session-re-login", "Password Required", "Wrong OS account")};
        m_osLoggedIn = true;
        return proceed(now);
    }
    if (m_phase != Phase::AwaitingPassword)
        return {};
    if (password != m_fixture.password())
        return {RemotePeerFixture::msgbox("re-input-password", kPasswordTitle, "Wrong Password")};
    // A dialog that asked for both carries the account too.
    if (!osUsername.empty() && osAccepted())
        m_osLoggedIn = true;
    // The code is asked for only after a correct password, and only if the fixture has one and the
    // device is not trusted. An OS account accepted just above is remembered, so proceed() will
    // not ask for it after the code.
    if (!m_fixture.twoFactorCode().empty() && !trustedDevice) {
        m_phase = Phase::AwaitingCode;
        return {RemotePeerFixture::msgbox("input-2fa", kCodeTitle, "")};
    }
    return proceed(now);
}

// Ignored outside AwaitingCode. A wrong code keeps the phase, so another attempt is possible.
std::vector<Json> SimulatedSession::sendCode(const std::string& code, Clock::time_point now) {
    if (m_phase != Phase::AwaitingCode)
        return {};
    if (code != m_fixture.twoFactorCode())
        return {RemotePeerFixture::msgbox("input-2fa", kCodeTitle, "Wrong 2FA Code")};
    return proceed(now);
}

std::vector<Json> SimulatedSession::reconnect(bool forceRelay, Clock::time_point now) {
    // Stored even before the first start, so that the begin() made by start() already sees the
    // choice.
    m_relayed = forceRelay;
    if (!m_started)
        return {};
    if (m_phase == Phase::Away) {
        if (now >= m_awayUntil)
            return connected(now);
        if (!m_restarting)
            return offlineError();
        // The peer is still starting: it answers once it is back.
        after(std::chrono::duration_cast<std::chrono::milliseconds>(m_awayUntil - now).count(),
              TimerKind::Back, now);
        return {};
    }
    return begin(now);
}

std::vector<Json> SimulatedSession::switchDisplays(const std::vector<int32_t>& displays,
                                                   Clock::time_point now) {
    const auto valid = validDisplays(displays);
    // If no requested display is valid, the displays shown so far stay.
    if (m_phase != Phase::Connected || valid.empty())
        return {};
    std::vector<Json> events;
    for (const int32_t display : valid)
        events.push_back(m_fixture.switchDisplay(display));
    // m_firstShown is not changed, so a later reconnect goes back to the displays chosen at start.
    show(valid, now);
    return events;
}

// Only produces the events; the display is not added to the schedule, so this alone brings no
// frames.
std::vector<Json> SimulatedSession::newDisplayInit(int32_t display) const {
    if (m_phase != Phase::Connected || !m_fixture.hasDisplay(display))
        return {};
    std::vector<Json> events{m_fixture.switchDisplay(display)};
    for (auto& event : m_fixture.cursorEvents())
        events.push_back(std::move(event));
    return events;
}

bool SimulatedSession::wantFrame(int32_t display) {
    const auto it = m_schedule.find(display);
    if (it == m_schedule.end())
        return false;
    // A flag and not a count: several requests before the next paint are met by one frame.
    it->second.wanted = true;
    return true;
}

const DisplayStream* SimulatedSession::stream(int64_t display) const {
    // Checked before the cast to 32 bits, where 4294967296 would turn into 0 and name the wrong
    // display.
    if (display < 0 || display > INT32_MAX)
        return nullptr;
    const auto it = m_streams.find(static_cast<int32_t>(display));
    return it != m_streams.end() ? &it->second : nullptr;
}

DisplayStream* SimulatedSession::stream(int64_t display) {
    // Casting const away is valid because this overload runs only on a non-const session.
    return const_cast<DisplayStream*>(std::as_const(*this).stream(display));
}

bool SimulatedSession::shows(int32_t display) const {
    return m_schedule.contains(display);
}

void SimulatedSession::setTexture(int32_t display, const TextureRgbaRecord* record) {
    if (!m_fixture.hasDisplay(display))
        return;
    // Only the record changes. The buffer, the write count and the announced flag survive a
    // withdrawal; the flag is changed through setTextureAnnounced().
    m_textures[display].record = record;
}

const TextureRgbaRecord* SimulatedSession::texture(int32_t display) const {
    const auto it = m_textures.find(display);
    return it != m_textures.end() ? it->second.record : nullptr;
}

std::vector<int32_t> SimulatedSession::unannouncedTextures() const {
    std::vector<int32_t> displays;
    for (const auto& [display, target] : m_textures)
        if (target.record && !target.announced)
            displays.push_back(display);
    return displays;
}

void SimulatedSession::setTextureAnnounced(int32_t display, bool announced) {
    if (const auto it = m_textures.find(display); it != m_textures.end())
        it->second.announced = announced;
}

bool SimulatedSession::drawsTexture(int32_t display) const {
    if (!texture(display))
        return false;
    const size_t displays = m_fixture.displays().size();
    // Without texture rendering, all displays of a peer with several must be shown: both of two
    // are drawn into textures, one of two is sent as frames, and a single display is sent too.
    return m_fixture.useTextureRender() || (displays > 1 && m_schedule.size() == displays);
}

void SimulatedSession::endTextureWrite(const PaintJob& job) {
    const auto it = m_textures.find(job.display);
    if (it == m_textures.end())
        return;
    // Pairs with the flag set in collectPaints(). Until it is cleared here, no further write for
    // this display is handed out.
    it->second.painting = false;
    ++it->second.written;
}

uint64_t SimulatedSession::texturesWritten(int32_t display) const {
    const auto it = m_textures.find(display);
    return it != m_textures.end() ? it->second.written : 0;
}

bool SimulatedSession::texturePainting(int32_t display) const {
    const auto it = m_textures.find(display);
    return it != m_textures.end() && it->second.painting;
}

// Paints already handed out count even if the stream has stopped since. Requests count only while
// streaming, because collectPaints() does not serve them otherwise and a caller waiting for false
// would wait on.
bool SimulatedSession::paintPending() const {
    for (const auto& [display, stream] : m_streams)
        if (stream.painting())
            return true;
    for (const auto& [display, target] : m_textures)
        if (target.painting)
            return true;
    if (streaming())
        for (const auto& [display, schedule] : m_schedule)
            if (schedule.wanted)
                return true;
    return false;
}

// Goes over the shown displays and makes at most one job for each, either for a texture write or
// for a frame to be sent. A display not yet due only lowers `wake`.
void SimulatedSession::collectPaints(Clock::time_point now, std::vector<PaintJob>& jobs,
                                     Clock::time_point& wake) {
    if (!streaming())
        return;
    const int32_t fps = m_fixture.fps();
    // At 0 fps the period is unused and frames are made on request only; the check also avoids
    // dividing by zero.
    const auto period = fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps
                                : Clock::duration::zero();
    for (auto& [display, schedule] : m_schedule) {
        if (drawsTexture(display)) {
            // Into the texture at the peer's rate, one write at a time; no frame handshake.
            TextureTarget& target = m_textures.at(display);
            const bool tick = fps > 0 && !target.painting && now >= schedule.due;
            // A request that arrives during a write stays set and is served by a call after
            // endTextureWrite(). `wake` is left alone meanwhile, since the due time may already
            // have passed.
            if (target.painting || (!tick && !schedule.wanted)) {
                if (fps > 0 && !target.painting)
                    wake = std::min(wake, schedule.due);
                continue;
            }
            const PeerDisplay& size = m_fixture.displays()[size_t(display)];
            // Allocated at the first write and reused afterwards, which works because only one
            // write per display runs at a time.
            if (!target.buffer) {
                target.buffer = std::make_shared<FrameBuffer>();
                target.buffer->width = size.width;
                target.buffer->height = size.height;
                target.buffer->pixels = std::make_unique_for_overwrite<uint32_t[]>(
                    static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
            }
            target.buffer->frame = target.written + 1;
            target.painting = true;
            schedule.wanted = false;
            // Keeps a steady beat but skips missed ticks instead of catching up in a burst. With a
            // period of 33 ms and a due time of 100, painting at 110 sets 133, while painting at
            // 200 sets 233. A frame made on request alone does not move the beat.
            if (tick)
                schedule.due = schedule.due + period > now ? schedule.due + period : now + period;
            jobs.push_back(PaintJob{m_serial, m_sessionId, display, target.buffer, target.record,
                                    m_type == ConnType::ViewCamera});
            continue;
        }
        DisplayStream& stream = m_streams.at(display);
        // At the peer's rate, but never ahead of the application: one frame in flight, one waiting.
        const bool ticking = fps > 0 && !stream.spareWaiting() && !stream.painting();
        const bool tick = ticking && now >= schedule.due;
        // A waiting spare or a running paint stops only the timed frames; an explicit request
        // still goes on to beginPaint().
        if (!tick && !schedule.wanted) {
            if (ticking)
                wake = std::min(wake, schedule.due);
            continue;
        }
        auto buffer = stream.beginPaint();
        // No buffer is to be had now. `wanted` and the due time are still unchanged, so the frame
        // is tried again at a later call.
        if (!buffer)
            continue;
        schedule.wanted = false;
        if (tick)
            schedule.due = schedule.due + period > now ? schedule.due + period : now + period;
        jobs.push_back(PaintJob{m_serial, m_sessionId, display, std::move(buffer), nullptr,
                                m_type == ConnType::ViewCamera});
    }
}

} // namespace standin
