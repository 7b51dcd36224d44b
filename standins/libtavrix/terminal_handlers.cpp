// Terminal sessions: the shells of the simulated peer (terminal_host.h). Answers are session events,
// posted after the call's own answer.
#include "core.h"
#include "option_store.h"
#include "remote_peer_fixture.h"

#include <algorithm>

namespace standin {
namespace {

constexpr const char* kPersistentToggle = "session-state:toggle:terminal-persistent";

// A missing or non-integer id counts as terminal 0.
int32_t terminalIdOf(const CallContext& call) {
    const auto it = call.args.find("terminalId");
    return it != call.args.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
}

// A row or column count, kept within what a terminal size holds (at least 1).
uint16_t sizeArg(const CallContext& call, const char* name) {
    // A missing or non-integer count starts as 0 and so ends up as 1; 70000 becomes 65535 instead
    // of wrapping round in the cast.
    const auto it = call.args.find(name);
    const int64_t value = it != call.args.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 1, UINT16_MAX));
}

} // namespace

// Read from the peer's own option scope; a value other than exactly "Y" means the shells end with
// their session.
bool terminalsPersist(Core& core, const std::string& peerId) {
    return OptionStore(core.options()).get(OptionScope::Peer, kPersistentToggle, peerId) == "Y";
}

void addTerminalHandlers(HandlerTable& table) {
    table["session_configure_terminal"] = [](CallContext& call) -> Json {
        const std::string sessionId = call.text("sessionId");
        const std::string peer = call.core.sessions().peerOf(sessionId);
        // An empty peer name is how the session table's answer marks an unknown session here.
        if (peer.empty())
            return "No such session";
        // A text under this key of the simulated peer is answered as it stands, and the host's
        // configuration for the session stays unchanged.
        const Json refusal =
            RemotePeerFixture(call.core.config(), peer).setting("terminal_configure_refusal");
        if (refusal.is_string())
            return refusal;
        call.core.terminals().configure(sessionId, call.text("shell"), call.flag("admin"));
        return "";
    };
    table["session_open_terminal"] = [](CallContext& call) -> Json {
        const std::string sessionId = call.text("sessionId");
        const std::string peer = call.core.sessions().peerOf(sessionId);
        if (peer.empty())
            return nullptr;
        // Opening can post "opened" at once, so it is put off until the call has been answered.
        // The lambda runs after this handler has returned, hence the arguments are read now and
        // captured by value.
        call.afterAnswer.push_back(
            [&core = call.core, sessionId, peer, id = terminalIdOf(call), rows = sizeArg(call, "rows"),
             cols = sizeArg(call, "cols")] { core.terminals().open(sessionId, peer, id, rows, cols); });
        return nullptr;
    };
    table["session_send_terminal_input"] = [](CallContext& call) -> Json {
        call.core.terminals().input(call.text("sessionId"), terminalIdOf(call), call.text("data"));
        return nullptr;
    };
    table["session_resize_terminal"] = [](CallContext& call) -> Json {
        call.core.terminals().resize(call.text("sessionId"), terminalIdOf(call), sizeArg(call, "rows"),
                                     sizeArg(call, "cols"));
        return nullptr;
    };
    // The host ends the shell before this returns and posts no "closed" for it.
    table["session_close_terminal"] = [](CallContext& call) -> Json {
        call.core.terminals().close(call.text("sessionId"), terminalIdOf(call));
        return nullptr;
    };
}

} // namespace standin
