/*
 * Keeps the table of file transfer and delete jobs and turns the core's JSON events into changes
 * of its rows. The add methods take an id and append a row; progress, done and error events later
 * find the row by that id, edit it in place and notify the table. Commands go the other way,
 * through the binding that the hooks supply. Jobs can also be grouped into conflict batches, where
 * one remembered answer serves the whole batch and is dropped when its last job leaves. The
 * formatting functions turn a row into display text.
 */
#include "models/job_controller.h"

#include "common/object_registry.h"
#include "common/text_utils.h"
#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/detached_task.h"

#include <QDateTime>

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>

// The names are indexed by the enumerator's value, so this array must change together with
// JobState.
QString jobStateText(JobState state)
{
    static const char* const names[] = {"none", "inProgress", "done", "error", "paused"};
    return QStringLiteral("JobState.") + QLatin1String(names[int(state)]);
}

// Indexed like the states above: the array order must match JobType.
QString jobTypeText(JobType type)
{
    static const char* const names[] = {"transfer", "deleteFile", "deleteDir"};
    return QStringLiteral("JobType.") + QLatin1String(names[int(type)]);
}

// One counter per registry, created on first use, so that its users draw from the same fallback
// sequence.
JobID& JobID::of(ObjectRegistry& registry)
{
    if (JobID* found = registry.tryFind<JobID>())
        return *found;
    return registry.put(std::make_shared<JobID>());
}

// Asks the core for an id. With no binding, an exception or a reply that is no integer, it logs
// the reason and counts up its own number, so the caller gets an id in every case.
int JobID::next(TavrixImpl* core)
{
    QString error = QStringLiteral("no core binding");
    if (core) {
        try {
            const QString text = core->mainGetCommonSync(QStringLiteral("transfer-job-id"));
            bool ok = false;
            const int id = text.trimmed().toInt(&ok);
            if (ok)
                return id;
            error = QStringLiteral("not an integer: ") + text;
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
    }
    qWarning().noquote() << "Failed to get transfer job id: " + error;
    return ++m_counter;
}

namespace {

QString eventText(const Json& event)
{
    return QString::fromStdString(event.dump());
}

// The text of `key` when it is one.
std::optional<QString> textOf(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A decimal integer written as text (the core's numbers), nothing else.
template <typename T> std::optional<T> decimalOf(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    T value{};
    // The whole text must be the number: "12a", " 12", "+12" and a value too large for T all give
    // nothing, and so does a JSON number that is not written as text.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// Makes the strict reading above usable outside this file, where the template is not visible.
std::optional<int> eventInteger(const Json& event, const char* key)
{
    return decimalOf<int>(event, key);
}

namespace {

std::optional<double> realOf(const Json& event, const char* key)
{
    const std::optional<QString> text = textOf(event, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

QString tr(const Translate& translate, const char* text)
{
    const QString key = QString::fromLatin1(text);
    return translate ? translate(key) : key;
}

} // namespace

// Rounds halves up: 1 of 8 is 12.5 and shows "13%". An unknown or zero total shows "0%" and avoids
// the division.
QString JobProgress::percentText() const
{
    const double fraction = totalSize < 1 ? 0.0 : double(finishedSize) / double(totalSize);
    return QString::number(qint64(std::floor(fraction * 100.0 + 0.5))) + QLatin1Char('%');
}

// A paused job has no word of its own; the empty text makes getStatus begin directly with the file
// count.
QString jobStateDisplay(JobState state, const Translate& translate)
{
    switch (state) {
    case JobState::none:
        return tr(translate, "Waiting");
    case JobState::inProgress:
        return tr(translate, "Transfer file");
    case JobState::done:
        return tr(translate, "Finished");
    case JobState::error:
        return tr(translate, "Error");
    case JobState::paused:
        break;
    }
    return QString();
}

// Looks at err before the state, because a cancelled or skipped transfer is also stored as done. A
// file deletion shows "Cancel" in any state, but a transfer only once it is done.
QString JobProgress::display(const Translate& translate) const
{
    if (type == JobType::transfer && state == JobState::done) {
        if (err == QLatin1String("cancel"))
            return tr(translate, "Cancel");
        if (err == QLatin1String("skipped"))
            return tr(translate, "Skipped");
    } else if (type == JobType::deleteFile && err == QLatin1String("cancel")) {
        return tr(translate, "Cancel");
    }
    return jobStateDisplay(state, translate);
}

// Builds the status line, and is not const because a done row gets its finished size raised to the
// total, whatever the last progress event said.
QString JobProgress::getStatus(const Translate& translate)
{
    // fileNum counts from 0 and says nothing until an event has reported it. Reported as 2 of 10
    // it shows "3/10 files"; before any report, 0 shows "0/10 files".
    int count = fileNumReported ? fileNum + 1 : fileNum;
    if (state == JobState::done) {
        finishedSize = totalSize;
        count = numEntries;
    } else {
        // The last index plus one, or a late report, must not show more files than there are.
        count = std::min(count, numEntries);
    }
    const QString files = QStringLiteral("%1/%2 files").arg(count).arg(numEntries);
    const QString size = totalSize >= 1 ? readableFileSize(double(totalSize)) : QString();
    const QString progress = finishedSize >= 1 && totalSize >= 1
                                 ? readableFileSize(double(finishedSize)) + QStringLiteral(" / ") +
                                       readableFileSize(double(totalSize))
                                 : QString();
    QString status;
    switch (type) {
    case JobType::deleteFile:
        return display(translate);
    case JobType::deleteDir:
        if (state == JobState::done || state == JobState::error)
            status = display(translate);
        status += (status.isEmpty() ? QString() : QStringLiteral(" ")) + files;
        if (!size.isEmpty())
            status += QStringLiteral(", ") + size;
        return status;
    case JobType::transfer:
        if (state != JobState::inProgress && state != JobState::none)
            status = display(translate);
        status += (status.isEmpty() ? QString() : QStringLiteral(", ")) + files;
        // While the transfer runs, the total already appears in the progress part below, so it is
        // left out here.
        if (!size.isEmpty() && state != JobState::inProgress)
            status += QStringLiteral(", ") + size;
        if (!progress.isEmpty() && state == JobState::inProgress)
            status += QStringLiteral(", ") + progress;
        return status;
    }
    return status;
}

// Reads a job leniently about missing fields and strictly about wrong ones: an absent or null
// field keeps its default, while one of another type throws std::invalid_argument.
TransferJobSerdeData TransferJobSerdeData::fromJson(const Json& value)
{
    const Json& object = json_fields::objectOf(value, "transfer job");
    TransferJobSerdeData data;
    const auto present = [&](const char* key) -> const Json* {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    const auto integer = [&](const char* key, qint64& field) {
        if (const Json* found = present(key)) {
            if (!found->is_number_integer())
                throw std::invalid_argument(std::string(key) + " is no integer");
            field = found->get<qint64>();
        }
    };
    const auto boolean = [&](const char* key, bool& field) {
        if (const Json* found = present(key)) {
            if (!found->is_boolean())
                throw std::invalid_argument(std::string(key) + " is no bool");
            field = found->get<bool>();
        }
    };
    const auto text = [&](const char* key, QString& field) {
        if (const Json* found = present(key)) {
            if (!found->is_string())
                throw std::invalid_argument(std::string(key) + " is no text");
            field = QString::fromStdString(found->get<std::string>());
        }
    };
    integer("connId", data.connId);
    if (const Json* id = present("id")) {
        // Any value: its text form read as an integer.
        const std::string form = id->is_string() ? id->get<std::string>() : id->dump();
        qint64 parsed = 0;
        const auto [end, error] = std::from_chars(form.data(), form.data() + form.size(), parsed);
        // The id is the exception to the type checks: 7 and "7" both give 7, while "7a" or 7.5 is
        // not consumed to its end and gives 0 without an error.
        data.id = error == std::errc() && end == form.data() + form.size() ? parsed : 0;
    }
    text("dataSource", data.dataSource);
    boolean("isRemote", data.isRemote);
    integer("totalSize", data.totalSize);
    integer("finishedSize", data.finishedSize);
    integer("transferred", data.transferred);
    boolean("done", data.done);
    boolean("cancel", data.cancel);
    text("error", data.error);
    return data;
}

// Fills in the system clock when the hooks bring none; the line after it already depends on that.
JobController::JobController(DeferredRunner& clock, JobControllerHooks hooks)
    : m_jobResultListener(clock), m_hooks(std::move(hooks))
{
    if (!m_hooks.nowMs)
        m_hooks.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Starting from now, not from 0, holds back the one-way tip for the first interval after
    // construction.
    m_lastOneWayTipTime = m_hooks.nowMs();
}

// Searches from the front and returns the first match's index, or -1 when the id is unknown.
int JobController::getJob(int id) const
{
    const auto& rows = m_jobTable.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id)
            return int(i);
    }
    return -1;
}

// The pointer leads into the table's own rows, so look the row up again after anything that may
// add or remove one.
JobProgress* JobController::rowOf(int id)
{
    const int index = getJob(id);
    return index < 0 ? nullptr : &m_jobTable.rows()[std::size_t(index)];
}

// A hook may replace the id source; otherwise the controller's own JobID asks the core.
int JobController::nextId()
{
    return m_hooks.nextJobId ? m_hooks.nextJobId() : m_ownIds.next(core());
}

TavrixImpl* JobController::core() const
{
    return m_hooks.core ? m_hooks.core() : nullptr;
}

namespace {
// Makes a missing binding an exception. Inside a coroutine it travels through the task; resumeJob
// throws it straight to the caller.
TavrixImpl& required(TavrixImpl* core)
{
    if (!core)
        throw std::runtime_error("no core binding");
    return *core;
}
} // namespace

// The row starts as in progress, unlike the delete jobs, which keep the default state. The number
// of files is not known here and is filled in by updateFolderFiles.
int JobController::addTransferJob(const Entry& entry, bool isRemote)
{
    const int id = nextId();
    m_jobTable.append(JobProgress{.type = JobType::transfer,
                                  .state = JobState::inProgress,
                                  .id = id,
                                  .totalSize = entry.size,
                                  .isRemote = isRemote,
                                  .jobName = entry.path});
    return id;
}

int JobController::addDeleteFileJob(const Entry& entry, bool isRemote)
{
    const int id = nextId();
    m_jobTable.append(JobProgress{.type = JobType::deleteFile,
                                  .id = id,
                                  .totalSize = entry.size,
                                  .isRemote = isRemote,
                                  .jobName = entry.path});
    return id;
}

// fileCount matters beyond display: jobDone compares the reported file number with it to decide
// when the deletion is over.
int JobController::addDeleteDirJob(const Entry& entry, bool isRemote, int fileCount)
{
    const int id = nextId();
    m_jobTable.append(JobProgress{.type = JobType::deleteDir,
                                  .id = id,
                                  .totalSize = entry.size,
                                  .numEntries = fileCount,
                                  .isRemote = isRemote,
                                  .jobName = entry.path});
    return id;
}

// Marks the row as cancelled whatever state is given; without one the state becomes error. It
// changes only the table and sends the core nothing.
void JobController::updateJobStatus(int id, std::optional<int> fileNum, std::optional<JobState> state)
{
    JobProgress* row = rowOf(id);
    if (!row)
        return;
    row->fileNumReported = true;
    if (fileNum)
        row->fileNum = *fileNum;
    row->err = QStringLiteral("cancel");
    row->state = state.value_or(JobState::error);
    m_jobTable.notify();
}

// Leaves the conflict batch before the wait, so the membership is gone even when the core call
// fails. The row itself is not changed here.
QCoro::Task<> JobController::cancelJob(int id)
{
    unregisterTransferConflictJob(id);
    co_await required(core()).sessionCancelJob(m_hooks.getSessionID(), id);
}

void JobController::resumeJob(int id)
{
    JobProgress* row = rowOf(id);
    if (!row) {
        qWarning().noquote() << QStringLiteral("jobId %1 is not exists").arg(id);
        return;
    }
    // Comes before the state change: without a binding this throws and the row stays as it was.
    runDetached(required(core()).sessionResumeJob(m_hooks.getSessionID(), row->id, row->isRemote),
                QStringLiteral("resumeJob"));
    row->state = JobState::inProgress;
    m_jobTable.notify();
}

// Takes file number, speed and finished size in this order. The first one missing or unreadable
// stops the update with a warning and without a notify, though values read before it stay in the
// row.
void JobController::tryUpdateJobProgress(const Json& event)
{
    const std::optional<int> id = decimalOf<int>(event, "id");
    JobProgress* row = id ? rowOf(*id) : nullptr;
    // A valid id without a row is dropped silently, while an unreadable id goes on to the warning
    // below.
    if (id && !row)
        return;
    const auto failed = [&] {
        qWarning().noquote() << "Failed to tryUpdateJobProgress, evt: " + eventText(event);
    };
    if (!row)
        return failed();
    const std::optional<int> fileNum = decimalOf<int>(event, "file_num");
    if (!fileNum)
        return failed();
    row->fileNum = *fileNum;
    const std::optional<double> speed = realOf(event, "speed");
    if (!speed)
        return failed();
    row->speed = *speed;
    const std::optional<qint64> finished = decimalOf<qint64>(event, "finished_size");
    if (!finished)
        return failed();
    row->finishedSize = *finished;
    row->fileNumReported = true;
    m_jobTable.notify();
}

// A paused or running job stays in its batch, since it can still meet conflicts.
void JobController::leaveBatchWhenEnded(const JobProgress& row)
{
    if (row.state == JobState::done || row.state == JobState::error)
        unregisterTransferConflictJob(row.id);
}

// Returns true when the job needs no further waiting, and false only for a directory deletion that
// still has files left. The event is taken by value so that the coroutine owns it.
QCoro::Task<std::optional<bool>> JobController::jobDone(Json event)
{
    // Done first, so whoever waits for the result gets it even when the job has no row.
    m_jobResultListener.complete(event);
    const int id = decimalOf<int>(event, "id").value_or(-1);
    JobProgress* row = rowOf(id);
    if (!row) {
        unregisterTransferConflictJob(id);
        co_return true;
    }
    row->fileNumReported = true;
    switch (row->type) {
    case JobType::deleteFile:
        row->state = JobState::done;
        break;
    case JobType::deleteDir: {
        const bool hasText = textOf(event, "file_num").has_value();
        // A missing file number counts as 0, while one that is present but unreadable gives
        // nothing and leaves the row's number and state alone.
        const std::optional<int> n = hasText ? decimalOf<int>(event, "file_num") : std::optional<int>(0);
        if (n) {
            // Reports may arrive out of order; one below the number already known must not move
            // the count back.
            if (*n < row->fileNum)
                co_return true;
            row->fileNum = *n;
            // The number is an index: with 5 entries, 4 ends the job, while 3 leaves it running
            // and makes the method return false.
            if (*n >= row->numEntries - 1)
                row->state = JobState::done;
        }
        break;
    }
    case JobType::transfer:
        if (!textOf(event, "file_num")) {
            row->fileNum = 0;
            row->speed = 0;
        } else {
            if (const auto n = decimalOf<int>(event, "file_num"))
                row->fileNum = *n;
            // A missing speed resets it to 0; an unreadable one keeps the old value.
            if (!textOf(event, "speed"))
                row->speed = 0;
            else if (const auto speed = realOf(event, "speed"))
                row->speed = *speed;
        }
        row->state = JobState::done;
        break;
    }
    m_jobTable.notify();
    leaveBatchWhenEnded(*row);
    co_return row->type != JobType::deleteDir || row->state == JobState::done;
}

// Records a failure in the job's row, or removes the job from its batch when there is no row. Only
// delete jobs pass the event on to the result listener.
void JobController::jobError(const Json& event)
{
    const QString word = textOf(event, "err").value_or(QStringLiteral("null"));
    const std::optional<int> id = decimalOf<int>(event, "id");
    if (!id) {
        qWarning().noquote() << "Ignore job error with invalid id: " + eventText(event);
        return;
    }
    if (JobProgress* row = rowOf(*id)) {
        // cancelTransferConflictBatch marks rows this way before it asks the core, so an error
        // that arrives later must not replace the "Cancel" shown.
        if (row->state == JobState::done && row->err == QLatin1String("cancel"))
            return;
        row->state = JobState::error;
        row->err = word;
        row->fileNumReported = true;
        const std::optional<int> fileNum = decimalOf<int>(event, "file_num");
        if (row->type == JobType::transfer) {
            if (fileNum)
                row->fileNum = *fileNum;
            // A skipped transfer counts as finished, with its full size, and keeps the word in err
            // so that display can show "Skipped".
            if (word == QLatin1String("skipped")) {
                row->state = JobState::done;
                row->finishedSize = row->totalSize;
            }
        } else {
            m_jobResultListener.complete(event);
            if (row->type == JobType::deleteDir && fileNum)
                row->fileNum = *fileNum;
        }
        if (row->type != JobType::deleteFile && !textOf(event, "file_num")) {
            qWarning().noquote() << "jobError: no file_num in " + eventText(event);
            return;
        }
        m_jobTable.notify();
        leaveBatchWhenEnded(*row);
    } else {
        unregisterTransferConflictJob(*id);
    }
    if (word == QLatin1String("one-way-file-transfer-tip")) {
        const qint64 now = m_hooks.nowMs();
        // The time moves on only when the hook reports true, so a box it turned down does not use
        // up the interval.
        if (now - m_lastOneWayTipTime > kOneWayTipIntervalMs && m_hooks.msgBox &&
            m_hooks.msgBox(QStringLiteral("custom-nocancel"), QStringLiteral("Error"), word))
            m_lastOneWayTipTime = now;
    }
    qInfo().noquote() << "jobError " + eventText(event);
}

// Brings the file count and total size of a job's folder. "info" is JSON written as text inside
// the event, hence the second parse. All three fields are checked before the row is touched, and
// any failure ends in a warning.
void JobController::updateFolderFiles(const Json& event)
{
    try {
        const std::optional<QString> info = textOf(event, "info");
        if (!info)
            throw std::invalid_argument("no info text");
        const Json object = json_fields::objectOf(Json::parse(info->toStdString()), "folder files");
        qInfo().noquote() << "update folder files: " + QString::fromStdString(object.dump());
        const Json& id = json_fields::member(object, "id");
        const Json& entries = json_fields::member(object, "num_entries");
        const Json& total = json_fields::member(object, "total_size");
        if (!id.is_number_integer() || !entries.is_number_integer() || !total.is_number())
            throw std::invalid_argument("a field of another type");
        if (JobProgress* row = rowOf(id.get<int>())) {
            row->numEntries = entries.get<int>();
            // The total may arrive as a floating-point number, so it is read as one and its
            // fraction cut off.
            row->totalSize = qint64(std::trunc(total.get<double>()));
            m_jobTable.notify();
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to updateFolderFiles, evt: " + eventText(event) + ": " +
                                    QString::fromUtf8(error.what());
    }
}

void JobController::loadLastJob(const Json& event)
{
    runDetached(_loadLastJob(event), QStringLiteral("loadLastJob"));
}

// Restores a saved transfer: checks the data, settles the id, joins a conflict batch and adds the
// job to the core. A malformed event ends with a warning before any row or batch exists.
QCoro::Task<> JobController::_loadLastJob(Json event) // NOLINT
{
    qInfo().noquote() << "load last job: " + eventText(event);
    Json job;
    try {
        const std::optional<QString> value = textOf(event, "value");
        if (!value)
            throw std::invalid_argument("no value text");
        job = json_fields::objectOf(Json::parse(value->toStdString()), "last job");
        // Called here only for their checks; the values are read again below, outside the try
        // block.
        for (const char* key : {"remote", "to"})
            json_fields::text(job, key);
        for (const char* key : {"show_hidden", "is_remote"})
            json_fields::boolean(job, key);
        if (!json_fields::member(job, "file_num").is_number_integer())
            throw std::invalid_argument("file_num is no integer");
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to loadLastJob, evt: " + eventText(event) + ": " +
                                    QString::fromUtf8(error.what());
        co_return;
    }
    const QString remote = json_fields::text(job, "remote");
    const QString to = json_fields::text(job, "to");
    const bool isRemote = json_fields::boolean(job, "is_remote");
    const bool showHidden = json_fields::boolean(job, "show_hidden");
    const int fileNum = job.at("file_num").get<int>();
    const auto autoStart = job.find("auto_start");
    const auto givenId = job.find("id");
    // The job starts by itself only when auto_start is true and the event brings an id of 0 or
    // more. That id is then used and no row is added; otherwise the job gets a new id and a paused
    // row.
    const bool startsItself = autoStart != job.end() && autoStart->is_boolean() && autoStart->get<bool>() &&
                              givenId != job.end() && givenId->is_number_integer() &&
                              givenId->get<qint64>() >= 0;
    const int id = startsItself ? givenId->get<int>() : nextId();
    if (!startsItself)
        m_jobTable.append(JobProgress{.type = JobType::transfer,
                                      .state = JobState::paused,
                                      .id = id,
                                      .fileNum = fileNum,
                                      .isRemote = isRemote,
                                      .jobName = isRemote ? remote : to});
    // Registered before the core learns of the job, so that a conflict it raises finds a batch.
    registerTransferConflictBatch({id});
    TavrixImpl& bindings = required(core());
    const QUuid session = m_hooks.getSessionID();
    // The direction swaps the ends: a remote job goes from "remote" to "to", any other from "to"
    // to "remote".
    const QString source = isRemote ? remote : to;
    const QString destination = isRemote ? to : remote;
    co_await bindings.sessionAddJob(session, id, source, destination, fileNum, showHidden, isRemote);
    // The core must know the job before it can resume it. From the first wait on, only locals are
    // used, as the controller may be gone by then.
    if (startsItself)
        co_await bindings.sessionResumeJob(session, id, isRemote);
}

// Each call opens a new batch number for all given ids. An id already registered moves to the new
// batch, so no id is listed twice.
void JobController::registerTransferConflictBatch(const std::vector<int>& jobIds)
{
    if (jobIds.empty())
        return;
    const qint64 batch = m_nextTransferConflictBatchId++;
    for (const int id : jobIds) {
        const auto it = std::find_if(m_transferConflictBatchIds.begin(), m_transferConflictBatchIds.end(),
                                     [id](const auto& pair) { return pair.first == id; });
        if (it != m_transferConflictBatchIds.end())
            it->second = batch;
        else
            m_transferConflictBatchIds.emplace_back(id, batch);
    }
}

// Call after removing entries: it drops the remembered answer only if that answer belongs to this
// batch and no job of the batch is left.
void JobController::forgetRememberedIfEmpty(qint64 batch)
{
    const bool left = std::any_of(m_transferConflictBatchIds.begin(), m_transferConflictBatchIds.end(),
                                  [batch](const auto& pair) { return pair.second == batch; });
    if (!left && m_rememberedBatchId == batch) {
        m_rememberedBatchId.reset();
        m_rememberedOverrideConfirm.reset();
    }
}

void JobController::unregisterTransferConflictJob(int jobId)
{
    const auto it = std::find_if(m_transferConflictBatchIds.begin(), m_transferConflictBatchIds.end(),
                                 [jobId](const auto& pair) { return pair.first == jobId; });
    if (it == m_transferConflictBatchIds.end())
        return;
    // Copied first, because erasing makes the iterator invalid.
    const qint64 batch = it->second;
    m_transferConflictBatchIds.erase(it);
    forgetRememberedIfEmpty(batch);
}

std::optional<qint64> JobController::transferConflictBatchId(int jobId) const
{
    for (const auto& [id, batch] : m_transferConflictBatchIds) {
        if (id == jobId)
            return batch;
    }
    return std::nullopt;
}

// Holds one answer at a time, so a later one replaces the answer of any other batch. For a job
// without a batch the stored id is empty and the lookup below finds nothing.
void JobController::rememberTransferConflictBatch(int jobId, std::optional<bool> answer)
{
    m_rememberedBatchId = transferConflictBatchId(jobId);
    m_rememberedOverrideConfirm = answer;
}

std::optional<bool>
JobController::transferConflictRememberOverrideConfirm(std::optional<qint64> batchId) const
{
    // Two empty optionals compare equal, so without the first test a job with no batch would get
    // an answer stored for none.
    if (batchId && batchId == m_rememberedBatchId)
        return m_rememberedOverrideConfirm;
    return std::nullopt;
}

// Cancels all jobs that share a batch with this one, or just this job when it has none. The ids
// are collected before the entries are erased, and the rows are marked before the first wait, so
// the table shows the cancel at once.
QCoro::Task<> JobController::cancelTransferConflictBatch(int jobId)
{
    const std::optional<qint64> batch = transferConflictBatchId(jobId);
    std::vector<int> ids;
    if (!batch) {
        ids.push_back(jobId);
    } else {
        for (const auto& [id, of] : m_transferConflictBatchIds) {
            if (of == *batch)
                ids.push_back(id);
        }
        std::erase_if(m_transferConflictBatchIds, [&](const auto& pair) { return pair.second == *batch; });
        forgetRememberedIfEmpty(*batch);
    }
    for (JobProgress& row : m_jobTable.rows()) {
        // Rows already done keep their result, though the core is still asked to cancel their ids.
        if (std::find(ids.begin(), ids.end(), row.id) != ids.end() && row.state != JobState::done) {
            row.state = JobState::done;
            row.err = QStringLiteral("cancel");
            row.fileNumReported = true;
        }
    }
    m_jobTable.notify();
    // The copy keeps the flag readable after the controller is destroyed during a wait; it must be
    // checked before each use of a member.
    const std::shared_ptr<bool> alive = m_alive;
    for (const int id : ids) {
        if (!*alive) // gone during the last cancel
            throw TaskCancelled{};
        try {
            co_await required(core()).sessionCancelJob(m_hooks.getSessionID(), id);
        } catch (const TaskCancelled&) {
            // A cancelled task ends the whole loop. Any other failure is logged, and the remaining
            // jobs are still cancelled.
            throw;
        } catch (const std::exception& error) {
            qWarning().noquote()
                << QStringLiteral("Failed to cancel transfer job %1 in conflict batch: ").arg(id) +
                       QString::fromUtf8(error.what());
        }
    }
}
