// The transfer jobs of a file-transfer session: the job table, job ids, the event entry points,
// the transfer-conflict batches and the rows' status texts.
#pragma once

#include "models/file_directory.h"
#include "models/job_result_listener.h"
#include "models/json_fields.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DeferredRunner;
class ObjectRegistry;
class TavrixImpl;

enum class JobState { none, inProgress, done, error, paused };
enum class JobType { transfer, deleteFile, deleteDir };
QString jobStateText(JobState state);
QString jobTypeText(JobType type);

// A number of a job event: a decimal text, nothing else.
std::optional<int> eventInteger(const Json& event, const char* key);

using Translate = std::function<QString(const QString&)>;

struct JobProgress {
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool fileNumReported = false;
    int id = 0;
    int fileNum = 0;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    int numEntries = 0;
    bool isRemote = false;
    QString jobName;
    QString err;

    // "37%", halves rounded up; "0%" without a size.
    QString percentText() const;
    // The row's word in the job list.
    QString display(const Translate& translate) const;
    // The job list's status line; a done row takes its total size as finished.
    QString getStatus(const Translate& translate);
};

// The word of a state in the job list.
QString jobStateDisplay(JobState state, const Translate& translate);

// The rows in the order they were added; changes inside a row notify through `notify`.
class JobTable {
public:
    std::vector<JobProgress>& rows() { return m_rows; }
    const std::vector<JobProgress>& rows() const { return m_rows; }
    void append(JobProgress row)
    {
        m_rows.push_back(std::move(row));
        notify();
    }
    void notify() const
    {
        for (const auto& listener : m_listeners)
            listener();
    }
    void listen(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

private:
    std::vector<JobProgress> m_rows;
    std::vector<std::function<void()>> m_listeners;
};

// The window's one source of job ids, kept in its object registry.
class JobID {
public:
    static JobID& of(ObjectRegistry& registry);

    // The core's "transfer-job-id"; without one, a counter from 1.
    int next(TavrixImpl* core);

private:
    int m_counter = 0;
};

// The transfer record of the connection manager's file log; every key optional.
struct TransferJobSerdeData {
    qint64 connId = 0;
    qint64 id = 0;
    QString dataSource;
    bool isRemote = false;
    qint64 totalSize = 0;
    qint64 finishedSize = 0;
    qint64 transferred = 0;
    bool done = false;
    bool cancel = false;
    QString error;

    // Throws std::invalid_argument for a key of another type ("id" excepted) or a non-object.
    static TransferJobSerdeData fromJson(const Json& value);
};

// What the controller needs of its session; every member may be left empty in tests.
struct JobControllerHooks {
    std::function<QUuid()> getSessionID;
    std::function<TavrixImpl*()> core;
    std::function<int()> nextJobId;
    // The session's message box; false when the session has no dialog manager.
    std::function<bool(const QString& type, const QString& title, const QString& text)> msgBox;
    std::function<qint64()> nowMs; // milliseconds since 1970
    Translate translate;
};

class JobController {
public:
    static constexpr qint64 kOneWayTipIntervalMs = 3000;

    explicit JobController(DeferredRunner& clock, JobControllerHooks hooks = {});
    ~JobController() { *m_alive = false; }
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // The wait of a removal for its next step's result.
    JobResultListener& jobResultListener() { return m_jobResultListener; }
    JobTable& jobTable() { return m_jobTable; }
    const JobTable& jobTable() const { return m_jobTable; }
    // Index of the first row with that id, -1 when none.
    int getJob(int id) const;
    const Translate& translate() const { return m_hooks.translate; }

    int addTransferJob(const Entry& entry, bool isRemote);
    int addDeleteFileJob(const Entry& entry, bool isRemote);
    int addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount);
    // Marks a declined removal: "cancel", and the state given or error.
    void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt,
                         std::optional<JobState> state = std::nullopt);
    QCoro::Task<> cancelJob(int id);
    void resumeJob(int id);

    void tryUpdateJobProgress(const Json& event);
    // True asks the caller to refresh both directory views.
    QCoro::Task<std::optional<bool>> jobDone(Json event);
    void jobError(const Json& event);
    void updateFolderFiles(const Json& event);
    // Started, not awaited.
    void loadLastJob(const Json& event);
    QCoro::Task<> _loadLastJob(Json event); // NOLINT: the awaitable form

    void registerTransferConflictBatch(const std::vector<int>& jobIds);
    void unregisterTransferConflictJob(int jobId);
    bool hasTransferConflictJob(int jobId) const { return transferConflictBatchId(jobId).has_value(); }
    std::optional<qint64> transferConflictBatchId(int jobId) const;
    // answer: true overwrite, false cancel, none skip.
    void rememberTransferConflictBatch(int jobId, std::optional<bool> answer);
    std::optional<qint64> rememberedBatchId() const { return m_rememberedBatchId; }
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<qint64> batchId) const;
    QCoro::Task<> cancelTransferConflictBatch(int jobId);

    // A new id from the window's source.
    int nextId();

private:
    TavrixImpl* core() const;
    JobProgress* rowOf(int id);
    void forgetRememberedIfEmpty(qint64 batch);
    void leaveBatchWhenEnded(const JobProgress& row);

    JobTable m_jobTable;
    JobResultListener m_jobResultListener;
    JobControllerHooks m_hooks;
    qint64 m_nextTransferConflictBatchId = 1;
    std::vector<std::pair<int, qint64>> m_transferConflictBatchIds; // job id to batch, in insertion order
    std::optional<qint64> m_rememberedBatchId;
    std::optional<bool> m_rememberedOverrideConfirm;
    qint64 m_lastOneWayTipTime = 0;
    JobID m_ownIds;                                               // without the window's source
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // false once gone, for its waits
};
