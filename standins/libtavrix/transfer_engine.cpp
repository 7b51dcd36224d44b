/*
 * Runs each file transfer on its own worker thread, from listing the source to the closing event.
 * A job enters through start, which runs it at once, or through add, which parks it until resume.
 * Its worker then lists the files, posts the list and copies them one by one in sorted order.
 * Calls such as confirm, cancel and hold change shared fields under m_mutex and signal m_changed,
 * which wakes a worker waiting for an answer, a release or its throttle. Workers are joined
 * outside that mutex, because a worker needs it to mark itself finished.
 */
#include "transfer_engine.h"

#include "session_table.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = 250ms;

struct SourceFile {
    fs::path real;
    std::string relative; // "/"-separated below the job's source; "" when the source is the file
    int64_t size = 0;
    int64_t modified = 0; // seconds
};

// Whole seconds since the Unix epoch, converted from the file clock, whose own epoch is left to
// the library. A time that cannot be read becomes 0.
int64_t secondsOf(const fs::path& path) {
    std::error_code error;
    const auto time = fs::last_write_time(path, error);
    if (error)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(time).time_since_epoch())
        .count();
}

// Compares whole path components, not characters: /srv/ab is not within /srv/a, although the text
// starts the same. The root counts as within itself.
bool within(const fs::path& candidate, const fs::path& root) {
    const auto mismatch = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return mismatch.first == root.end();
}

// The path's real form (links resolved) stays below `root`; an empty root allows anything.
bool staysInside(const fs::path& path, const fs::path& root) {
    if (root.empty())
        return true;
    std::error_code error;
    // The weak form resolves the part of the path that exists and keeps the rest as written, so a
    // destination folder that is yet to be created can be checked too.
    const fs::path real = fs::weakly_canonical(path, error);
    return !error && within(real, root);
}

// The job's words for what went wrong with a file.
std::string wordOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "no space left";
    case ENOENT:
        return "not found";
    case EACCES:
    case EPERM:
        return "permission denied";
    // Opening with O_NOFOLLOW reports ELOOP when the last component is a link, so a link gets the
    // same word as a path that leads out of the root.
    case ELOOP:
        return "refused";
    default:
        return std::strerror(error);
    }
}

// Thrown by filesOf and caught in run, where the word becomes the err of a job_error.
struct JobFailure {
    std::string word;
};

// Files below the source, links never followed, hidden names skipped unless asked for.
std::vector<SourceFile> filesOf(const TransferOrder& order) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(order.source, error);
    if (error || !fs::exists(status))
        throw JobFailure{"not found"};
    if (!staysInside(order.source, order.isRemote ? order.remoteRoot : fs::path()))
        throw JobFailure{"refused"};
    std::vector<SourceFile> files;
    if (fs::is_regular_file(status)) {
        files.push_back(
            {order.source, "", static_cast<int64_t>(fs::file_size(order.source)), secondsOf(order.source)});
        return files;
    }
    // The status is that of the path itself, so a symbolic link given as the source ends here as
    // well, even when it points to a regular file or a folder.
    if (!fs::is_directory(status))
        throw JobFailure{"not a file"};
    fs::recursive_directory_iterator it(order.source, fs::directory_options::none, error);
    if (error)
        throw JobFailure{wordOf(error.value())};
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw JobFailure{wordOf(error.value())};
        const std::string name = it->path().filename().string();
        // Turning off the pending recursion drops a hidden folder with everything below it;
        // continue alone would skip the folder's own entry and still descend into it.
        if (it->is_symlink() || (!order.includeHidden && !name.empty() && name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        files.push_back({it->path(), it->path().lexically_relative(order.source).generic_string(),
                         static_cast<int64_t>(it->file_size()), secondsOf(it->path())});
    }
    // Directory order is unspecified, while file numbers are indexes into this list. Sorting lets
    // a resumed job find the same file under the same number, as long as the source tree has not
    // changed.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
    return files;
}

std::string text(int64_t value) {
    return std::to_string(value);
}

} // namespace

// The mutex guards the plain state fields; cancelled and stopped are atomic so the worker can test
// them between chunks without locking. The order is read by the worker without the lock and must
// not change once the thread runs. running stays true after the end, so a job gets one worker at
// most.
struct TransferEngine::Job {
    TransferOrder order;
    bool running = false;
    bool finished = false;  // nothing more runs: its worker may be joined
    bool completed = false; // it ended with its last event
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopped{false};
    int32_t currentFile = 0;
    std::optional<std::pair<int32_t, bool>> answer; // (file, overwrite) of the question asked
    // Set by an answer given with remember; it settles the later files of this job without a
    // question.
    std::optional<bool> remembered;
    std::thread worker;
};

TransferEngine::TransferEngine(SessionTable& sessions) : m_sessions(sessions) {}

TransferEngine::~TransferEngine() {
    stop();
}

// Drops the event once the job is cancelled or stopped, so callers need not test for that first.
void TransferEngine::post(const Job& job, const Json& event) {
    if (!job.cancelled && !job.stopped)
        m_sessions.postEvent(job.order.sessionId, event);
}

// The caller must hold m_mutex. Finished jobs are passed over, so an id can be used again before
// its old job is reaped; among live duplicates the earliest registered wins.
std::shared_ptr<TransferEngine::Job> TransferEngine::find(const std::string& sessionId, int32_t actId) {
    for (const auto& job : m_jobs)
        if (job->order.sessionId == sessionId && job->order.actId == actId && !job->finished)
            return job;
    return nullptr;
}

// Takes m_mutex itself, so it must be called without it. Jobs leave the list under the lock and
// are joined after it, while done keeps them alive; a Job destroyed with a joinable thread would
// terminate the program.
void TransferEngine::reapFinished() {
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard lock(m_mutex);
        const auto keep = std::stable_partition(m_jobs.begin(), m_jobs.end(),
                                                [](const auto& job) { return !job->finished; });
        done.assign(keep, m_jobs.end());
        m_jobs.erase(keep, m_jobs.end());
    }
    for (const auto& job : done)
        if (job->worker.joinable())
            job->worker.join();
}

void TransferEngine::start(TransferOrder order) {
    reapFinished();
    auto job = std::make_shared<Job>();
    job->order = std::move(order);
    job->running = true;
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(job);
    // The thread's copy of the pointer keeps the Job alive while it runs. Starting it under the
    // lock means that the worker member is assigned before the job can be seen as finished, since
    // the worker needs the same lock to say so.
    job->worker = std::thread([this, job] { run(job); });
}

void TransferEngine::add(TransferOrder order) {
    reapFinished();
    auto job = std::make_shared<Job>();
    job->order = std::move(order);
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(job);
}

bool TransferEngine::resume(const std::string& sessionId, int32_t actId) {
    std::lock_guard lock(m_mutex);
    const auto job = find(sessionId, actId);
    // A second resume must stop here: assigning to a thread that is still joinable terminates the
    // program.
    if (!job || job->running)
        return false;
    job->running = true;
    job->order.resumed = true;
    job->worker = std::thread([this, job] { run(job); });
    return true;
}

void TransferEngine::confirm(const std::string& sessionId, int32_t actId, int32_t fileNum, bool needOverride,
                             bool remember) {
    std::lock_guard lock(m_mutex);
    if (const auto job = find(sessionId, actId)) {
        // The file number is stored with the answer, and the worker takes only an answer for the
        // file it is asking about, so a late answer to an earlier question decides nothing.
        job->answer = std::make_pair(fileNum, needOverride);
        if (remember)
            job->remembered = needOverride;
        m_changed.notify_all();
    }
}

void TransferEngine::cancel(const std::string& sessionId, int32_t actId) {
    std::lock_guard lock(m_mutex);
    if (const auto job = find(sessionId, actId)) {
        job->cancelled = true;
        // A parked job has no worker to mark it finished, so it is marked here and the next reap
        // drops it.
        if (!job->running)
            job->finished = true;
        m_changed.notify_all();
    }
}

// Stops every job of the session first, then joins them one by one without the lock, which each
// worker needs on its way out. Several jobs may be unfinished, but only the first registered is
// returned.
std::optional<TransferOrder> TransferEngine::closeSession(const std::string& sessionId) {
    std::vector<std::shared_ptr<Job>> stopping;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& job : m_jobs) {
            if (job->order.sessionId == sessionId) {
                job->stopped = true;
                stopping.push_back(job);
            }
        }
        m_changed.notify_all();
    }
    std::optional<TransferOrder> unfinished;
    for (const auto& job : stopping) {
        if (job->worker.joinable())
            job->worker.join();
        std::lock_guard lock(m_mutex);
        // A job that ended in its own job_error counts as completed and is not handed back. A
        // parked job is, with the file number it was added with, because it never set currentFile.
        if (!job->completed && !job->cancelled && !unfinished) {
            unfinished = job->order;
            unfinished->fileNum = job->running ? job->currentFile : job->order.fileNum;
        }
        job->finished = true;
    }
    reapFinished();
    return unfinished;
}

// Keyed by the job id alone, whatever the session. The word waits until a job with that id reaches
// a file, is used once and then forgotten.
void TransferEngine::failNextFile(int32_t actId, const std::string& word) {
    std::lock_guard lock(m_mutex);
    m_failNext[actId] = word;
}

void TransferEngine::hold(int32_t actId, bool held) {
    std::lock_guard lock(m_mutex);
    m_held[actId] = held;
    m_changed.notify_all();
}

void TransferEngine::stop() {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& job : m_jobs)
            job->stopped = true;
        m_changed.notify_all();
    }
    for (const auto& job : m_jobs)
        if (job->worker.joinable())
            job->worker.join();
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

void TransferEngine::reset() {
    // Stopping first also releases held workers, so the control maps are cleared when no worker
    // reads them any more.
    stop();
    std::lock_guard lock(m_mutex);
    m_failNext.clear();
    m_held.clear();
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // The close's own error counts: a write that fails only there is no finished file.
    int close() {
        // The member becomes -1 before the call, so the destructor does not close the number again
        // after it may have been given to another file.
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

void TransferEngine::run(const std::shared_ptr<Job>& job) {
    const TransferOrder& order = job->order;
    const std::string id = text(order.actId);
    // A stopped or cancelled job is not completed: a stopped one is left to resume.
    const auto ended = [&] {
        std::lock_guard lock(m_mutex);
        job->finished = true;
        job->completed = !job->cancelled && !job->stopped;
        m_changed.notify_all();
    };
    const auto gone = [&] { return job->cancelled.load() || job->stopped.load(); };
    std::vector<SourceFile> files;
    try {
        files = filesOf(order);
    } catch (const JobFailure& failure) {
        post(*job, Json{{"name", "job_error"}, {"id", id}, {"err", failure.word}, {"file_num", "0"}});
        return ended();
    }
    int64_t total = 0;
    for (const SourceFile& file : files)
        total += file.size;
    if (order.isRemote) {
        Json entries = Json::array();
        for (const SourceFile& file : files)
            entries.push_back(Json{{"entry_type", 4},
                                   {"modified_time", file.modified},
                                   {"name", file.relative},
                                   {"size", file.size}});
        const Json listing{{"id", order.actId}, {"path", order.path}, {"entries", std::move(entries)}};
        post(*job, Json{{"name", "file_dir"}, {"is_local", "false"}, {"value", listing.dump()}});
    } else {
        const Json info{{"id", order.actId},
                        {"num_entries", static_cast<int64_t>(files.size())},
                        {"total_size", static_cast<double>(total)}};
        post(*job, Json{{"name", "update_folder_files"}, {"info", info.dump()}});
    }

    // With files of 10, 20 and 30 bytes and file number 2, counting starts at 30, so finished_size
    // is measured against the whole job.
    int64_t finished = 0;
    for (size_t i = 0; i < files.size() && i < static_cast<size_t>(order.fileNum); ++i)
        finished += files[i].size; // kept from the earlier run
    int64_t sinceProgress = 0;
    auto lastProgress = Clock::now();
    const auto started = Clock::now();
    size_t skipped = 0;
    std::vector<char> buffer;

    for (size_t index = static_cast<size_t>(std::max<int32_t>(0, order.fileNum)); index < files.size();
         ++index) {
        const SourceFile& file = files[index];
        const int32_t fileNum = static_cast<int32_t>(index);
        // Appending an empty relative path would add a trailing separator and name a folder, so a
        // single file takes the destination as it is.
        const fs::path target = file.relative.empty() ? order.destination : order.destination / file.relative;
        std::string word;
        {
            std::unique_lock lock(m_mutex);
            job->currentFile = fileNum;
            // A hold takes effect between files, not inside one. The wait also ends when the job
            // is cancelled or stopped, otherwise joining a held worker would never return.
            m_changed.wait(lock, [&] { return gone() || !m_held[order.actId]; });
            if (const auto it = m_failNext.find(order.actId); it != m_failNext.end()) {
                word = it->second;
                m_failNext.erase(it);
            }
        }
        if (gone())
            return ended();
        // The destination side may not lead out of the peer's folder either.
        if (word.empty() &&
            !staysInside(target.parent_path(), order.isRemote ? fs::path() : order.remoteRoot))
            word = "refused";
        if (!word.empty()) {
            post(*job, Json{{"name", "job_error"}, {"id", id}, {"err", word}, {"file_num", text(fileNum)}});
            return ended();
        }
        std::error_code error;
        const bool resumedFile = order.resumed && fileNum == order.fileNum;
        // The status of the link itself is used, so a dangling link at the target also counts as
        // existing and raises the question.
        if (fs::exists(fs::symlink_status(target, error)) && !resumedFile) {
            std::optional<bool> overwrite;
            {
                std::unique_lock lock(m_mutex);
                overwrite = job->remembered;
            }
            if (!overwrite) {
                // Same size and same modification second; the contents are not compared. It works
                // for files copied earlier because each finished copy is given its source's time.
                const bool identical = fs::is_regular_file(target, error) &&
                                       static_cast<int64_t>(fs::file_size(target, error)) == file.size &&
                                       secondsOf(target) == file.modified;
                const std::string readPath =
                    order.isRemote && order.shownRemote ? order.shownRemote(file.real) : file.real.string();
                post(*job, Json{{"name", "override_file_confirm"},
                                {"id", id},
                                {"file_num", text(fileNum)},
                                {"read_path", readPath},
                                {"is_upload", order.isRemote ? "false" : "true"},
                                {"is_identical", identical ? "true" : "false"}});
                std::unique_lock lock(m_mutex);
                // Waits without a time limit until this file's answer arrives or the job is ended.
                // The question is posted before the lock is taken, and an answer that comes in
                // between is not lost, because the predicate is tested before sleeping.
                m_changed.wait(lock,
                               [&] { return gone() || (job->answer && job->answer->first == fileNum); });
                if (gone())
                    return ended();
                overwrite = job->answer->second;
                job->answer.reset();
            }
            if (!*overwrite) {
                ++skipped;
                // A skipped file still counts towards finished_size, so progress can reach the
                // announced total.
                finished += file.size;
                continue;
            }
        }

        fs::create_directories(target.parent_path(), error);
        FileDescriptor in(::open(file.real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor out(
            in.get() < 0
                ? -1
                : ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        // When the source cannot be opened the destination is not tried, so errno still belongs to
        // the open that failed and an existing destination is not truncated.
        int failure = in.get() < 0 || out.get() < 0 ? errno : 0;
        const bool opened = out.get() >= 0; // the destination is ours to remove from here on
        int64_t left = file.size;
        bool plainCopy = false;
        while (failure == 0 && left > 0) {
            int64_t chunk = std::min(left, kChunkBytes);
            // A throttled job moves about an eighth of a second's worth at a time: 80,000 bytes
            // per second gives chunks of 10,000. The floor of 4096 keeps very low rates from
            // copying in tiny pieces.
            if (order.bytesPerSecond > 0)
                chunk = std::min(chunk, std::max<int64_t>(4096, order.bytesPerSecond / 8));
            ssize_t moved = -1;
            if (!plainCopy) {
                // The null offsets make the kernel use and advance both file positions. If it
                // cannot copy between these files, the plain loop below carries on from the same
                // position, and stays in use for the rest of this file.
                moved =
                    ::copy_file_range(in.get(), nullptr, out.get(), nullptr, static_cast<size_t>(chunk), 0);
                if (moved < 0 &&
                    (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                    plainCopy = true;
            }
            if (plainCopy) {
                // At most 1 MiB per read, so an 8 MiB chunk takes several rounds of the outer
                // loop, each subtracting what was really moved.
                buffer.resize(static_cast<size_t>(std::min<int64_t>(chunk, 1 << 20)));
                moved = ::read(in.get(), buffer.data(), buffer.size());
                for (ssize_t written = 0; moved > 0 && written < moved;) {
                    const ssize_t step =
                        ::write(out.get(), buffer.data() + written, static_cast<size_t>(moved - written));
                    if (step < 0) {
                        moved = -1;
                        break;
                    }
                    written += step;
                }
            }
            if (moved < 0) {
                failure = errno;
                break;
            }
            if (moved == 0) {
                failure = ENOENT; // the source shrank or vanished
                break;
            }
            left -= moved;
            finished += moved;
            sinceProgress += moved;
            if (gone())
                break;
            if (order.bytesPerSecond > 0) {
                const auto due =
                    started + std::chrono::microseconds((finished * 1000000) /
                                                        std::max<int64_t>(1, order.bytesPerSecond));
                // The due time is counted from the start of the run: at 500,000 bytes per second,
                // a fresh job that has moved 1,000,000 bytes waits until two seconds after it
                // began. Waiting on m_changed lets a cancel or stop cut the pause short.
                std::unique_lock lock(m_mutex);
                m_changed.wait_until(lock, due, [&] { return gone(); });
            }
            const auto now = Clock::now();
            if (now - lastProgress >= kProgressInterval) {
                // The speed covers only the time since the last report: 1,000,000 bytes in half a
                // second is shown as 2,000,000 per second.
                const double seconds = std::chrono::duration<double>(now - lastProgress).count();
                post(*job, Json{{"name", "job_progress"},
                                {"id", id},
                                {"file_num", text(fileNum)},
                                {"speed", std::to_string(static_cast<double>(sinceProgress) / seconds)},
                                {"finished_size", text(finished)}});
                sinceProgress = 0;
                lastProgress = now;
            }
        }
        if (failure == 0 && out.get() >= 0)
            failure = out.close();
        if (failure != 0 || gone()) {
            // A target that could not be opened is left alone, so a refused link or a protected
            // file is not deleted.
            if (opened)
                fs::remove(target, error); // a partial file is never left as if done
            if (gone())
                return ended();
            post(*job, Json{{"name", "job_error"},
                            {"id", id},
                            {"err", wordOf(failure)},
                            {"file_num", text(fileNum)}});
            return ended();
        }
        fs::last_write_time(target, fs::last_write_time(file.real, error), error);
    }
    const double seconds = std::max(1e-6, std::chrono::duration<double>(Clock::now() - started).count());
    const int32_t last = files.empty() ? 0 : static_cast<int32_t>(files.size() - 1);
    // Counts the files this run had to decide on: five files from number 2 on make three. Only
    // when all of them were skipped does the job end in skipped. A start number past the end gives
    // zero, and with nothing skipped the job is done.
    const size_t considered =
        files.size() - std::min(files.size(), static_cast<size_t>(std::max<int32_t>(0, order.fileNum)));
    if (skipped > 0 && skipped == considered)
        post(*job, Json{{"name", "job_error"}, {"id", id}, {"err", "skipped"}, {"file_num", text(last)}});
    else
        post(*job, Json{{"name", "job_done"},
                        {"id", id},
                        {"file_num", text(last)},
                        {"speed", std::to_string(static_cast<double>(finished) / seconds)}});
    ended();
}

} // namespace standin
