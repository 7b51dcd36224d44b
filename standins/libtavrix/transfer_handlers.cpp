// File transfer jobs, removal and renaming on both sides. Remote paths resolve inside the peer's
// folder; this computer's paths must be absolute. Answers are session events after the call's own.
//
// A peer's "files" settings for jobs: "bytes_per_second" (0: unthrottled), "one_way" ("upload" or
// "download": that direction answers "one-way-file-transfer-tip"), "resume_auto_start" (the next
// session's "load_last_job" starts the job by itself, under its old id).
#include "core.h"
#include "peer_file_system.h"
#include "remote_peer_fixture.h"
#include "simulated_session.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace standin {
namespace {

constexpr const char* kLastJobs = "last_transfer_jobs";

struct Side {
    std::string peer;
    RemotePeerFixture fixture;
    PeerFileSystem files;
};

// Throws when the session has no peer; the callers turn that into a job_error for the call's id.
// The file system is built from the fixture before the fixture is moved into the result.
Side sideOf(CallContext& call) {
    const std::string peer = call.core.sessions().peerOf(call.text("sessionId"));
    if (peer.empty())
        throw std::runtime_error("no such session");
    RemotePeerFixture fixture(call.core.config(), peer);
    PeerFileSystem files(fixture.files(), fixture.platform(), peer, call.core.home());
    return Side{peer, std::move(fixture), std::move(files)};
}

// Normalising works on the text alone: /a/b/../c becomes /a/c, without looking at the disk or
// resolving links.
fs::path localPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        throw std::runtime_error("not an absolute path: " + path);
    return fs::path(path).lexically_normal();
}

// A missing argument or one that is not an integer reads as 0, without an error.
int32_t intArg(const CallContext& call, const char* name) {
    const auto it = call.args.find(name);
    return it != call.args.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
}

// The closure holds the core, its own copy of the session id and the event, not the call, so
// nothing in it refers to the call when it runs later.
void postLater(CallContext& call, Json event) {
    call.afterAnswer.push_back([&core = call.core, sessionId = call.text("sessionId"),
                                event = std::move(event)] { core.sessions().postEvent(sessionId, event); });
}

Json jobError(int32_t id, const std::string& word, int32_t fileNum = 0) {
    return Json{{"name", "job_error"},
                {"id", std::to_string(id)},
                {"err", word},
                {"file_num", std::to_string(fileNum)}};
}

Json jobDone(int32_t id, int32_t fileNum) {
    return Json{{"name", "job_done"}, {"id", std::to_string(id)}, {"file_num", std::to_string(fileNum)}};
}

// The job as asked: `path` is read from, `to` written to; isRemote reads from the peer.
TransferOrder orderOf(CallContext& call, Side& side) {
    TransferOrder order;
    order.sessionId = call.text("sessionId");
    order.peerId = side.peer;
    order.actId = intArg(call, "actId");
    order.path = call.text("path");
    order.to = call.text("to");
    order.isRemote = call.flag("isRemote");
    order.includeHidden = call.flag("includeHidden");
    // The engine turns this number into an unsigned index, so a negative one must not get through.
    order.fileNum = std::max(0, intArg(call, "fileNum"));
    order.remoteRoot = side.files.root();
    const Json settings = side.fixture.files();
    // A negative rate becomes 0, which runs the job unthrottled.
    if (const auto it = settings.find("bytes_per_second"); it != settings.end() && it->is_number_integer())
        order.bytesPerSecond = std::max<int64_t>(0, it->get<int64_t>());
    // The direction decides which end is resolved on the peer and which on this computer. A
    // download reads path below the peer's folder and writes to an absolute local path; an upload
    // swaps the two rules. Either lookup may throw, and transfer answers that.
    order.source = order.isRemote ? side.files.realPath(order.path) : localPath(order.path);
    order.destination = order.isRemote ? localPath(order.to) : side.files.realPath(order.to);
    // The worker calls this long after side is gone, so the closure owns a copy of the peer's file
    // system.
    order.shownRemote = [files = side.files](const fs::path& real) { return files.shownPath(real); };
    return order;
}

// A setting that is missing, not a text or some other word refuses nothing. Only the named
// direction is stopped: with download set, an upload still runs.
bool oneWayRefuses(const Side& side, bool isRemote) {
    const Json settings = side.fixture.files();
    const auto it = settings.find("one_way");
    if (it == settings.end() || !it->is_string())
        return false;
    return it->get<std::string>() == (isRemote ? "download" : "upload");
}

// Starts (or registers) the job, or answers its refusal.
void transfer(CallContext& call, bool paused) {
    const int32_t id = intArg(call, "actId");
    try {
        Side side = sideOf(call);
        if (oneWayRefuses(side, call.flag("isRemote"))) {
            postLater(call, jobError(id, "one-way-file-transfer-tip"));
            return;
        }
        TransferOrder order = orderOf(call, side);
        // A parked job posts nothing by itself, so it is registered at once and a following
        // session_resume_job can find it. A running job starts after the answer, because its
        // worker may post its first event immediately. The lambda is mutable so that it can move
        // the order out.
        if (paused)
            call.core.transfers().add(std::move(order));
        else
            call.afterAnswer.push_back([&core = call.core, order = std::move(order)]() mutable {
                core.transfers().start(std::move(order));
            });
    } catch (const std::exception& error) {
        postLater(call, jobError(id, std::string("refused: ") + error.what()));
    }
}

// A path on the side the call names: the peer's for isRemote, else this computer's.
fs::path pathOn(CallContext& call, const std::string& path, std::optional<Side>& side) {
    // For a local path side stays empty, and callers use that to tell the two cases apart.
    if (!call.flag("isRemote"))
        return localPath(path);
    side.emplace(sideOf(call));
    return side->files.realPath(path);
}

// Lists what has to be deleted below the folder, with names relative to it; folders themselves are
// not entries. A link given as the folder is refused, because its own status is tested. Hidden
// names are left out with their whole subtree unless asked for.
Json removalListing(const fs::path& folder, const std::string& shownPath, bool windows, bool showHidden,
                    int32_t id) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        throw std::runtime_error("not a folder: " + shownPath);
    Json entries = Json::array();
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!showHidden && !name.empty() && name[0] == '.') {
            it.disable_recursion_pending();
            continue;
        }
        // A link is an entry of its own with size 0, even when it points to a folder, and the
        // iterator does not descend through it.
        if (it->is_symlink() || !it->is_directory()) {
            std::string relative = it->path().lexically_relative(folder).generic_string();
            // The peer's own separator is used, so sub/a.txt is listed as sub\a.txt.
            if (windows)
                std::replace(relative.begin(), relative.end(), '/', '\\');
            entries.push_back(
                Json{{"entry_type", 4},
                     {"modified_time", 0},
                     {"name", relative},
                     {"size", it->is_symlink() ? 0 : static_cast<int64_t>(it->file_size(error))}});
        }
    }
    // A failed step ends the loop with the error still set, so a listing cut short is answered as
    // a failure and not taken for the whole folder.
    if (error)
        throw std::runtime_error(error.message());
    std::sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
        return a.at("name").get<std::string>() < b.at("name").get<std::string>();
    });
    return Json{{"id", id}, {"path", shownPath}, {"entries", std::move(entries)}};
}

// Removes the empty folders below `folder` and the folder itself when it empties; links are left.
void removeEmptyFolders(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    // Children go first, so a folder that held only empty folders is itself empty when tested
    // below. With a/b/c all empty, c goes, then b, then a; a file in b keeps both b and a.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!it->is_symlink() && it->is_directory())
            removeEmptyFolders(it->path());
    if (fs::is_empty(folder, error))
        fs::remove(folder, error);
}

// A rename must stay in its folder, so names that could walk to another one are refused. Both
// separators count, whichever system the peer has, and a null byte would cut the name short in the
// system call.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

// Puts the stored job on the new session as a load_last_job event whose value is itself JSON text.
// State is only read here: the entry stays until session_add_job erases it or a later close
// replaces it, so an offer that is not taken up is made again. The id is sent along only when the
// job is to start by itself.
static void offerLastTransferJob(Core& core, const std::string& sessionId, const std::string& peerId) {
    const Json stored = core.state().read().value(kLastJobs, Json::object()).value(peerId, Json());
    if (!stored.is_object())
        return;
    Json value = stored;
    const Json settings = RemotePeerFixture(core.config(), peerId).files();
    const auto autoStart = settings.find("resume_auto_start");
    if (autoStart != settings.end() && autoStart->is_boolean() && autoStart->get<bool>())
        value["auto_start"] = true;
    else
        value.erase("id");
    core.sessions().withSession(sessionId, [&](SimulatedSession& session) {
        session.addEvent(Json{{"name", "load_last_job"}, {"value", value.dump()}});
    });
}

// The table must already hold session_close and session_add_sync, because both are wrapped here
// and at throws for a missing key. The other handlers answer null, and failures reach the
// application as job_error events.
void addTransferHandlers(HandlerTable& table) {
    table["session_send_files"] = [](CallContext& call) -> Json {
        transfer(call, false);
        return nullptr;
    };
    table["session_add_job"] = [](CallContext& call) -> Json {
        // The stored job is taken up; it is stored again if this one is left unfinished too.
        const std::string peer = call.core.sessions().peerOf(call.text("sessionId"));
        call.core.state().modify([&](Json& state) -> Json {
            if (state.contains(kLastJobs) && state[kLastJobs].is_object())
                state[kLastJobs].erase(peer);
            return nullptr;
        });
        transfer(call, true);
        return nullptr;
    };
    table["session_resume_job"] = [](CallContext& call) -> Json {
        const int32_t id = intArg(call, "actId");
        // An id that is unknown, already finished or already running gets the same answer, since
        // resume returns false for each.
        if (!call.core.transfers().resume(call.text("sessionId"), id))
            postLater(call, jobError(id, "no such job"));
        return nullptr;
    };
    table["session_cancel_job"] = [](CallContext& call) -> Json {
        call.core.transfers().cancel(call.text("sessionId"), intArg(call, "actId"));
        return nullptr;
    };
    table["session_set_confirm_override_file"] = [](CallContext& call) -> Json {
        call.core.transfers().confirm(call.text("sessionId"), intArg(call, "actId"), intArg(call, "fileNum"),
                                      call.flag("needOverride"), call.flag("remember"));
        return nullptr;
    };
    table["session_read_dir_to_remove_recursive"] = [](CallContext& call) -> Json {
        const int32_t id = intArg(call, "actId");
        try {
            std::optional<Side> side;
            const fs::path folder = pathOn(call, call.text("path"), side);
            // For a local folder side is empty, so the test short-circuits and names keep their
            // forward slashes.
            const Json listing = removalListing(folder, call.text("path"), side && side->files.windows(),
                                                call.flag("showHidden"), id);
            postLater(call, Json{{"name", "file_dir"},
                                 {"is_local", call.flag("isRemote") ? "false" : "true"},
                                 {"value", listing.dump()}});
        } catch (const std::exception& error) {
            postLater(call, jobError(id, error.what()));
        }
        return nullptr;
    };
    table["session_remove_file"] = [](CallContext& call) -> Json {
        const int32_t id = intArg(call, "actId");
        const int32_t fileNum = intArg(call, "fileNum");
        try {
            std::optional<Side> side;
            const fs::path file = pathOn(call, call.text("path"), side);
            std::error_code error;
            // Folders are turned away before the removal, which would otherwise delete an empty
            // one. The status is the link's own, so a link to a folder is removed as a file and
            // its target stays. A missing file makes remove return false without an error, hence
            // the second message.
            if (fs::is_directory(fs::symlink_status(file, error)) || !fs::remove(file, error) || error)
                throw std::runtime_error(error ? error.message() : "not a file: " + call.text("path"));
            postLater(call, jobDone(id, fileNum));
        } catch (const std::exception& error) {
            postLater(call, jobError(id, error.what(), fileNum));
        }
        return nullptr;
    };
    table["session_remove_all_empty_dirs"] = [](CallContext& call) -> Json {
        const int32_t id = intArg(call, "actId");
        try {
            std::optional<Side> side;
            removeEmptyFolders(pathOn(call, call.text("path"), side));
            postLater(call, jobDone(id, 0));
        } catch (const std::exception& error) {
            postLater(call, jobError(id, error.what()));
        }
        return nullptr;
    };
    table["session_rename_file"] = [](CallContext& call) -> Json {
        const int32_t id = intArg(call, "actId");
        try {
            const std::string name = call.text("newName");
            if (!plainName(name))
                throw std::runtime_error("invalid name: " + name);
            std::optional<Side> side;
            const fs::path from = pathOn(call, call.text("path"), side);
            const fs::path to = from.parent_path() / name;
            std::error_code error;
            // Renaming replaces an existing file without asking, so the new name must be free. A
            // dangling link takes the name too, and renaming a.txt to a.txt is answered with
            // exists already.
            if (fs::exists(fs::symlink_status(to, error)))
                throw std::runtime_error("exists already: " + name);
            fs::rename(from, to, error);
            if (error)
                throw std::runtime_error(error.message());
            postLater(call, jobDone(id, 0));
        } catch (const std::exception& error) {
            postLater(call, jobError(id, error.what()));
        }
        return nullptr;
    };

    // A closed session's unfinished job is kept for the peer's next session.
    Handler close = table.at("session_close");
    table["session_close"] = [close](CallContext& call) -> Json {
        const std::string sessionId = call.text("sessionId");
        const std::string peer = call.core.sessions().peerOf(sessionId);
        // The peer is looked up and the jobs are stopped while the session is still open; the
        // wrapped handler closes it last. By then the workers are joined, so the file number
        // stored is final.
        if (const auto left = call.core.transfers().closeSession(sessionId); left && !peer.empty()) {
            // Here remote is always the peer's path and to this computer's, whichever way the job
            // ran. An upload from /home/a to /in is stored with remote /in and to /home/a, and
            // is_remote tells the direction.
            const Json job{{"remote", left->isRemote ? left->path : left->to},
                           {"to", left->isRemote ? left->to : left->path},
                           {"show_hidden", left->includeHidden},
                           {"file_num", left->fileNum},
                           {"is_remote", left->isRemote},
                           {"id", left->actId}};
            call.core.state().modify([&](Json& state) -> Json {
                if (!state[kLastJobs].is_object())
                    state[kLastJobs] = Json::object();
                // One job is kept for each peer, so a later unfinished one replaces it.
                state[kLastJobs][peer] = job;
                return nullptr;
            });
        }
        return close(call);
    };
    // This has to be a copy: a reference into the table would see the replacement below, and the
    // handler would call itself without end.
    Handler add = table.at("session_add_sync");
    table["session_add_sync"] = [add](CallContext& call) -> Json {
        // The wrapped handler runs first because the offer is put on the session that it adds. Its
        // answer is passed on unchanged.
        Json refusal = add(call);
        if (refusal == "" && call.flag("isFileTransfer"))
            offerLastTransferJob(call.core, call.text("sessionId"), call.text("id"));
        return refusal;
    };
}

} // namespace standin
