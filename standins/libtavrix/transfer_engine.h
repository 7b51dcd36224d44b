// The transfer jobs of file-transfer sessions: one worker thread per running job copies between this
// computer and a peer's folder in bounded chunks and posts the job's events on its session.
//
// Events of a job, in order: its file list (a remote "file_dir" with the job's id for a download,
// "update_folder_files" for an upload), "job_progress" at most every 250 ms, then "job_done" or
// "job_error" {"err": word}. An existing destination asks "override_file_confirm" and waits for that
// file's answer; a cancelled job stops at its next chunk, removes the partial file and says nothing.
#pragma once

#include "wire_value.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class SessionTable;

struct TransferOrder {
    std::string sessionId;
    std::string peerId;
    int32_t actId = 0;
    std::string path; // the source and destination as the application named them
    std::string to;
    std::filesystem::path source; // their real folders
    std::filesystem::path destination;
    // The peer's folder: a remote file that resolves outside it is refused, never followed.
    std::filesystem::path remoteRoot;
    bool isRemote = false; // a download
    bool includeHidden = false;
    int32_t fileNum = 0;        // the first file to move
    bool resumed = false;       // that file is rewritten without a question
    int64_t bytesPerSecond = 0; // 0: unthrottled
    // The peer-side form of a remote file, for a download's "read_path".
    std::function<std::string(const std::filesystem::path&)> shownRemote;
};

class TransferEngine {
public:
    static constexpr int64_t kChunkBytes = 8 * 1024 * 1024;

    explicit TransferEngine(SessionTable& sessions); // not owned; must outlive stop()
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    void start(TransferOrder order);
    // Registered paused; `resume` starts it at its file number.
    void add(TransferOrder order);
    bool resume(const std::string& sessionId, int32_t actId);
    void confirm(const std::string& sessionId, int32_t actId, int32_t fileNum, bool needOverride,
                 bool remember);
    void cancel(const std::string& sessionId, int32_t actId);
    // Stops the session's jobs; what is left of an unfinished one, for the peer's next session.
    std::optional<TransferOrder> closeSession(const std::string& sessionId);

    // Test control: the job's next file fails with the word; a held job waits before its next file.
    void failNextFile(int32_t actId, const std::string& word);
    void hold(int32_t actId, bool held);

    void stop(); // every job stops and its worker is joined
    void reset();

private:
    struct Job;
    void run(const std::shared_ptr<Job>& job);
    std::shared_ptr<Job> find(const std::string& sessionId, int32_t actId);
    void post(const Job& job, const Json& event);
    void reapFinished();

    SessionTable& m_sessions;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Job>> m_jobs;
    std::map<int32_t, std::string> m_failNext;
    std::map<int32_t, bool> m_held;
};

} // namespace standin
