// Sessions with the simulated peer: registration, the session stream, login, displays, frames and the
// per-peer session counts. Input operations need no handler: the call log records them.
#include "core.h"
#include "peer_store.h"
#include "remote_peer_fixture.h"
#include "session_table.h"

#include <cstdio>

namespace standin {
namespace {

// A display index or size argument; -1 for anything that is not a non-negative integer.
int64_t indexOf(const Json& value) {
    // The unsigned case comes first because reading a value above INT64_MAX as int64_t would wrap
    // to a negative number. A negative integer is handed through as it is, so callers should test
    // for less than 0 rather than for -1.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= uint64_t(INT64_MAX) ? static_cast<int64_t>(value.get<uint64_t>())
                                                            : -1;
    return value.is_number_integer() ? value.get<int64_t>() : -1;
}

// A missing argument gives -1, the same as one of the wrong type, so handlers need no separate
// check for presence.
int64_t indexArg(const CallContext& call, const char* name) {
    const auto it = call.args.find(name);
    return it != call.args.end() ? indexOf(*it) : -1;
}

// Keeps the order and any duplicates and drops entries that are not integers. A missing argument
// and an empty array both give an empty list.
std::vector<int32_t> displaysArg(const CallContext& call, const char* name) {
    std::vector<int32_t> displays;
    const auto it = call.args.find(name);
    if (it != call.args.end() && it->is_array())
        for (const auto& display : *it)
            if (display.is_number_integer())
                displays.push_back(display.get<int32_t>());
    return displays;
}

// The flags are tested in a fixed order and the first one set wins: with both isFileTransfer and
// isTerminal set, the result is FileTransfer. With none set it is DefaultConn.
ConnType connTypeOf(const CallContext& call) {
    if (call.flag("isFileTransfer"))
        return ConnType::FileTransfer;
    if (call.flag("isViewCamera"))
        return ConnType::ViewCamera;
    if (call.flag("isRdp"))
        return ConnType::Rdp;
    if (call.flag("isPortForward"))
        return ConnType::PortForward;
    if (call.flag("isTerminal"))
        return ConnType::Terminal;
    return ConnType::DefaultConn;
}

} // namespace

void addSessionHandlers(HandlerTable& table) {
    table["session_add_sync"] = [](CallContext& call) -> Json {
        const std::string id = call.text("id");
        // The fixture is built here from the configuration as it stands now and keeps its own
        // settings, so a session needs to be added again to pick up later changes. An empty result
        // means that the session was accepted, and that is what lets the peer be recorded as
        // recent below.
        const std::string refusal = call.core.sessions().add(
            {call.text("sessionId"), id, connTypeOf(call), call.flag("forceRelay"), call.text("password")},
            RemotePeerFixture(call.core.config(), id));
        // Connecting to a peer makes it a recent one.
        if (refusal.empty() && !id.empty())
            PeerStore(call.core.peers(), call.core.config()).addRecent(id);
        return refusal;
    };
    table["session_add_existed_sync"] = [](CallContext& call) -> Json {
        return call.core.sessions().addExisted(call.text("id"), call.text("sessionId"),
                                               displaysArg(call, "displays"), call.flag("isViewCamera"));
    };
    table["session_start"] = [](CallContext& call) -> Json {
        // Repeated for every start, which costs little: ensureRunning() returns at once when the
        // reporter thread already exists.
        call.core.quality().ensureRunning();
        // std::nullopt says that the caller named no displays. The handler below passes a list,
        // which can be empty, and that is a different value.
        call.core.sessions().start(call.text("sessionId"), call.port, std::nullopt);
        // Comes after start() and has no counterpart in session_start_with_displays.
        openPortForwarding(call.core, call.text("sessionId"));
        return nullptr;
    };
    table["session_start_with_displays"] = [](CallContext& call) -> Json {
        call.core.quality().ensureRunning();
        call.core.sessions().start(call.text("sessionId"), call.port, displaysArg(call, "displays"));
        return nullptr;
    };
    table["session_close"] = [](CallContext& call) -> Json {
        const std::string sessionId = call.text("sessionId");
        // Forwards and terminals are dealt with before the session itself is closed. peerOf() must
        // be asked before close(), as the terminals need the peer's ID together with the
        // session's. If it is empty, the terminal step is skipped, but close() is still called.
        call.core.forwards().close(sessionId);
        const std::string peer = call.core.sessions().peerOf(sessionId);
        if (!peer.empty())
            call.core.terminals().sessionClosed(sessionId, peer, terminalsPersist(call.core, peer));
        call.core.sessions().close(sessionId);
        return nullptr;
    };
    table["session_reconnect"] = [](CallContext& call) -> Json {
        call.core.sessions().reconnect(call.text("sessionId"), call.flag("forceRelay"));
        return nullptr;
    };
    table["session_switch_display"] = [](CallContext& call) -> Json {
        // The list of displays arrives under the argument name "value" here, not "displays".
        call.core.sessions().switchDisplays(call.text("sessionId"), displaysArg(call, "value"));
        return nullptr;
    };
    table["session_refresh"] = [](CallContext& call) -> Json {
        // A missing or mistyped display reaches refresh() as -1; the handler does not stop it.
        call.core.sessions().refresh(call.text("sessionId"), indexArg(call, "display"));
        return nullptr;
    };
    table["session_request_new_display_init_msgs"] = [](CallContext& call) -> Json {
        call.core.sessions().newDisplayInit(call.text("sessionId"), indexArg(call, "display"));
        return nullptr;
    };
    table["session_login"] = [](CallContext& call) -> Json {
        // The peer password and the OS account travel in one call, whichever of them the dialog
        // asked for.
        call.core.sessions().login(call.text("sessionId"), call.text("password"), call.text("osUsername"),
                                   call.text("osPassword"));
        return nullptr;
    };
    table["session_send2fa"] = [](CallContext& call) -> Json {
        call.core.sessions().sendCode(call.text("sessionId"), call.text("code"),
                                      call.flag("trustThisDevice"));
        return nullptr;
    };
    table["peer_get_sessions_count"] = [](CallContext& call) -> Json {
        // The connection type is a plain number here, not the flags that connTypeOf() reads, and a
        // missing one is passed on as -1.
        return call.core.sessions().count(call.text("id"), indexArg(call, "connType"));
    };
    table["session_get_rgba_size"] = [](CallContext& call) -> Json {
        return call.core.sessions().frameSize(call.text("sessionId"), indexArg(call, "display"));
    };
    table["session_register_pixelbuffer_texture"] = [](CallContext& call) -> Json {
        // The record's address comes as an integer. A missing, mistyped or negative one is refused
        // before registerTexture() is called, and the cast to unsigned is reached just for values
        // from 0 up. Either kind of refusal goes to stderr, while the caller gets null as it does
        // on success.
        const int64_t address = indexArg(call, "ptr");
        if (address < 0 ||
            !call.core.sessions().registerTexture(call.text("sessionId"), indexArg(call, "display"),
                                                  static_cast<uint64_t>(address)))
            std::fprintf(stderr, "standin: texture record at %lld refused\n",
                         static_cast<long long>(address));
        return nullptr;
    };
    table["main_get_use_texture_render"] = [](CallContext& call) -> Json {
        // Reads the configuration at the time of the call, whereas a fixture keeps the value it
        // saw when it was built. Both demand a real boolean, so the text "true" counts as false.
        const auto config = call.core.config();
        const auto it = config.find("use_texture_render");
        return it != config.end() && it->is_boolean() && it->get<bool>();
    };
    table["main_has_gpu_texture_render"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        // A key of its own: turning on "use_texture_render" does not change this answer.
        const auto it = config.find("gpu_texture_render");
        return it != config.end() && it->is_boolean() && it->get<bool>();
    };
    table["session_next_rgba"] = [](CallContext& call) -> Json {
        call.core.sessions().next(call.text("sessionId"), indexArg(call, "display"));
        return nullptr;
    };
}

} // namespace standin
