// Port-forward sessions: the rules in the peer's record, and the tunnels of the open sessions.
#include "core.h"
#include "option_store.h"
#include "peer_store.h"

#include <cstdio>

namespace standin {
namespace {

// Accepts 0 to 65535 inclusive and gives nothing for a missing name, a string such as "22", a
// fraction or -1. The handlers rely on this range when they narrow the result to uint16_t.
std::optional<int64_t> portArg(const CallContext& call, const char* name) {
    const auto it = call.args.find(name);
    if (it == call.args.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
        it->get<int64_t>() > 65535)
        return std::nullopt;
    return it->get<int64_t>();
}

PeerStore peerStore(Core& core) {
    return PeerStore(core.peers(), core.config());
}

} // namespace

void openPortForwarding(Core& core, const std::string& sessionId) {
    std::string peerId;
    ConnType type = ConnType::DefaultConn;
    // Both values are copied out so that the rest runs outside the callback. If the callback is
    // not run, `type` stays DefaultConn and the next test ends the function.
    core.sessions().withSession(sessionId, [&](SimulatedSession& session) {
        peerId = session.peerId();
        type = session.type();
    });
    if (type != ConnType::PortForward && type != ConnType::Rdp)
        return;
    const Json record = peerStore(core).record(peerId);
    // A missing record, or one without the key, gives an empty list: the tunnel session then opens
    // with nothing to listen on and can still gain rules through added().
    const Json rules = record.is_object() ? record.value("port_forwards", Json::array()) : Json::array();
    // 3389 stands unless the option gives a number from 1 to 65535. Text that stoi cannot read
    // throws and is logged; 70000 keeps 3389 without a message.
    uint16_t rdpPort = 3389;
    const std::string option = OptionStore(core.options()).get(OptionScope::Peer, "rdp_port", peerId);
    if (!option.empty()) {
        try {
            const int port = std::stoi(option);
            if (port > 0 && port <= 65535)
                rdpPort = static_cast<uint16_t>(port);
        } catch (const std::exception&) {
            std::fprintf(stderr, "standin: rdp_port %s is not a port; 3389 is used\n", option.c_str());
        }
    }
    core.forwards().open(sessionId, peerId, type == ConnType::Rdp, rules, rdpPort);
}

void addPortForwardHandlers(HandlerTable& table) {
    table["session_add_port_forward"] = [](CallContext& call) -> Json {
        const std::string peerId = call.core.sessions().peerOf(call.text("sessionId"));
        const auto local = portArg(call, "localPort");
        const auto remote = portArg(call, "remotePort");
        if (peerId.empty() || !local || !remote) {
            std::fprintf(stderr,
                         "standin: port forward rule refused (unknown session or port out of range)\n");
            return nullptr;
        }
        const std::string host = call.text("remoteHost");
        // The record serves sessions opened later, and added() serves those already open. Both
        // steps are needed because openPortForwarding reads the record only once, when the session
        // opens.
        peerStore(call.core).setPortForward(peerId, *local, host, *remote);
        call.core.forwards().added(peerId, uint16_t(*local), host, uint16_t(*remote));
        return nullptr;
    };
    table["session_remove_port_forward"] = [](CallContext& call) -> Json {
        const std::string peerId = call.core.sessions().peerOf(call.text("sessionId"));
        const auto local = portArg(call, "localPort");
        if (peerId.empty() || !local)
            return nullptr;
        peerStore(call.core).removePortForward(peerId, *local);
        call.core.forwards().removed(peerId, uint16_t(*local));
        return nullptr;
    };
    table["session_new_rdp"] = [](CallContext& call) -> Json {
        if (!call.core.forwards().newRdp(call.text("sessionId")))
            std::fprintf(stderr, "standin: new RDP asked of a session not in RDP mode\n");
        return nullptr;
    };
}

} // namespace standin
