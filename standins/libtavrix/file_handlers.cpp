// File transfer: this computer's file system for the local side, the simulated peer's folder for the
// remote side. Remote answers are session events, posted after the call's own answer.
#include "core.h"
#include "peer_file_system.h"
#include "remote_peer_fixture.h"

#include <chrono>
#include <stdexcept>

namespace standin {
namespace {

// A session counts as known when the table gives a non-empty peer for it. Handlers test this
// first, so an unknown id ends in an empty answer and not in the exception of fileSystemOf().
bool knownSession(CallContext& call) {
    return !call.core.sessions().peerOf(call.text("sessionId")).empty();
}

// The peer is looked up again here, as the session may have closed since knownSession().
// session_create_dir turns the throw into a job_error event; the remote read handlers let it pass
// to their caller.
PeerFileSystem fileSystemOf(CallContext& call) {
    const std::string peer = call.core.sessions().peerOf(call.text("sessionId"));
    if (peer.empty())
        throw std::runtime_error("no such session");
    const RemotePeerFixture fixture(call.core.config(), peer);
    return PeerFileSystem(fixture.files(), fixture.platform(), peer, call.core.home());
}

// Posts the event on the call's session once the call is answered, after the peer's delay.
void answerLater(CallContext& call, Json event, int64_t delayMs) {
    // The function runs after the handler has returned, so it owns the session id and the event
    // and refers only to the core. A delay of 0 posts directly on the thread that runs it, while
    // 250 goes through the delayed worker.
    call.afterAnswer.push_back(
        [&core = call.core, sessionId = call.text("sessionId"), event = std::move(event), delayMs] {
            if (delayMs > 0)
                core.delayedPosts().post(sessionId, event, std::chrono::milliseconds(delayMs));
            else
                core.sessions().postEvent(sessionId, event);
        });
}

// A missing argument, or one that is not a JSON integer (3.5 or the text "3"), gives 0 and no
// error.
int64_t intArg(const CallContext& call, const char* name) {
    const auto it = call.args.find(name);
    return it != call.args.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

} // namespace

void addFileHandlers(HandlerTable& table) {
    table["session_read_local_dir_sync"] = [](CallContext& call) -> Json {
        if (!knownSession(call))
            return ""; // no session: no listing
        return PeerFileSystem::localListing(call.text("path"), call.flag("showHidden")).dump();
    };
    table["session_read_local_empty_dirs_recursive_sync"] = [](CallContext& call) -> Json {
        if (!knownSession(call))
            return ""; // no session: no listing
        return PeerFileSystem::localEmptyDirs(call.text("path"), call.flag("includeHidden")).dump();
    };
    table["session_read_remote_dir"] = [](CallContext& call) -> Json {
        if (!knownSession(call))
            return nullptr; // no session: no answer
        PeerFileSystem files = fileSystemOf(call);
        const Json listing = files.listing(call.text("path"), call.flag("includeHidden"));
        // The folder is read during the call and only the delivery waits, so the event shows it as
        // it was when asked for. `value` carries the listing as JSON text, not as a nested object.
        answerLater(call, Json{{"name", "file_dir"}, {"is_local", "false"}, {"value", listing.dump()}},
                    files.readDelayMs());
        return nullptr;
    };
    table["session_read_remote_empty_dirs_recursive_sync"] = [](CallContext& call) -> Json {
        if (!knownSession(call))
            return nullptr; // no session: no answer
        PeerFileSystem files = fileSystemOf(call);
        const Json dirs = files.emptyDirs(call.text("path"), call.flag("includeHidden"));
        // The call itself answers null; the result arrives as this event, delayed like a folder
        // listing.
        answerLater(call, Json{{"name", "empty_dirs"}, {"is_local", "false"}, {"value", dirs.dump()}},
                    files.readDelayMs());
        return nullptr;
    };
    table["session_create_dir"] = [](CallContext& call) -> Json {
        if (!knownSession(call))
            return nullptr; // no session: no answer
        // Event ids are text: actId 7 is sent as "7", a missing one as "0".
        const std::string id = std::to_string(intArg(call, "actId"));
        // Either outcome gives one event with the caller's id. job_done is queued only after the
        // creation returned without throwing, for both the local and the remote side.
        try {
            if (call.flag("isRemote"))
                fileSystemOf(call).createDir(call.text("path"));
            else
                PeerFileSystem::localCreateDir(call.text("path"));
            answerLater(call, Json{{"name", "job_done"}, {"id", id}, {"file_num", "0"}}, 0);
        } catch (const std::exception& error) {
            answerLater(call,
                        Json{{"name", "job_error"}, {"id", id}, {"err", error.what()}, {"file_num", "0"}}, 0);
        }
        return nullptr;
    };
    table["session_get_platform"] = [](CallContext& call) -> Json {
        // The local answer needs no session. For the remote side an unknown session gives empty
        // text, without building a fixture for an empty peer.
        if (!call.flag("isRemote"))
            return "Linux";
        const std::string peer = call.core.sessions().peerOf(call.text("sessionId"));
        return peer.empty() ? "" : RemotePeerFixture(call.core.config(), peer).platform();
    };
}

} // namespace standin
