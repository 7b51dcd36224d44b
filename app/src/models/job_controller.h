// The transfer jobs of a file-transfer session: the job table, job ids and the event entry points.
#pragma once

#include "models/job_result_listener.h"
#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class DeferredRunner;
class ObjectRegistry;
class TavrixImpl;

enum class JobState { none, inProgress, done, error, paused };
enum class JobType { transfer, deleteFile, deleteDir };
QString jobStateText(JobState state);
QString jobTypeText(JobType type);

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
};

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

class JobController {
public:
    explicit JobController(DeferredRunner& clock) : m_jobResultListener(clock) {}

    // The wait of a removal for its next step's result.
    JobResultListener& jobResultListener() { return m_jobResultListener; }
    JobTable& jobTable() { return m_jobTable; }
    const JobTable& jobTable() const { return m_jobTable; }
    // Index of the first row with that id, -1 when none.
    int getJob(int id) const;

    void tryUpdateJobProgress(const Json& /*event*/)
    {
        logPendingHandler("JobController", "tryUpdateJobProgress");
    }
    // True asks the caller to refresh both directory views.
    QCoro::Task<std::optional<bool>> jobDone(Json /*event*/)
    {
        logPendingHandler("JobController", "jobDone");
        co_return std::nullopt;
    }
    void jobError(const Json& /*event*/) { logPendingHandler("JobController", "jobError"); }
    void loadLastJob(const Json& /*event*/) { logPendingHandler("JobController", "loadLastJob"); }
    void updateFolderFiles(const Json& /*event*/) { logPendingHandler("JobController", "updateFolderFiles"); }

private:
    JobTable m_jobTable;
    JobResultListener m_jobResultListener;
};
