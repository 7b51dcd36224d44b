/*
 * Ties the two sides of a file-transfer session to one fetcher and one job controller, and routes
 * the core's events to them. Listings go to the remote side and the fetcher, job errors to the
 * fetcher and the job controller, and overwrite conflicts into a queue that comes back through
 * overrideFileConfirm. The session is held weakly and locked for each use, so the model does not
 * keep it alive while idle. Coroutines that touch members after a wait check m_lifetime first,
 * since the model may be destroyed while they are suspended.
 */
#include "models/file_model.h"

#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/file_transfer_dialogs.h"
#include "models/session_ui_services.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/file_dialog_event_loop.h"
#include "utils/option_helpers.h"

#include <QDebug>

namespace {

// None for a missing key and for a value that is not a string: "is_local": "false" is read, a JSON
// boolean false is not.
std::optional<QString> textOf(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// What the queued overwrite questions hold of the model: gone with it.
class FileModelConflicts final : public FileConflictModel {
public:
    // Holds a plain reference, so it must not be called once the model is gone; the model's
    // destructor gives up its share for that reason.
    explicit FileModelConflicts(FileModel& model) : m_model(model) {}

    std::optional<qint64> transferConflictBatchId(qint64 jobId) const override
    {
        return m_model.jobController().transferConflictBatchId(int(jobId));
    }
    std::optional<qint64> rememberedBatchId() const override
    {
        return m_model.jobController().rememberedBatchId();
    }
    std::optional<bool> transferConflictRememberOverrideConfirm(qint64 batchId) const override
    {
        return m_model.jobController().transferConflictRememberOverrideConfirm(batchId);
    }
    QCoro::Task<> overrideFileConfirm(Json data, std::optional<bool> overrideConfirm, bool skip) override
    {
        return m_model.overrideFileConfirm(std::move(data), overrideConfirm, skip);
    }

private:
    FileModel& m_model;
};

FileModel::FileModel(std::weak_ptr<FFI> parent)
    : m_parent(std::move(parent)), m_lifetime(std::make_unique<QObject>())
{
    const auto ffi = m_parent.lock();
    DeferredRunner* clock = ffi ? ffi->environment().clock : nullptr;
    // The fallback clock is declared before the fetcher and the controllers, so it is destroyed
    // after them and the fetcher can still cancel its timers.
    if (!clock) {
        m_ownClock = std::make_unique<QtDeferredRunner>();
        clock = m_ownClock.get();
    }
    // Must be set before the fetcher, the hooks and the controllers are built, as each is given
    // it. A lost session makes this one throw, whereas `core` below gives null.
    m_getSessionID = [weak = m_parent]() {
        const auto session = weak.lock();
        if (!session)
            throw FetchError("the session is gone");
        return session->sessionId();
    };
    const auto core = [weak = m_parent]() -> TavrixImpl* {
        const auto session = weak.lock();
        if (!session || !session->environment().platformFfi ||
            !session->environment().platformFfi->hasBindings())
            return nullptr;
        return &session->environment().platformFfi->ffiBind();
    };
    m_fileFetcher = std::make_unique<FileFetcher>(m_getSessionID, core, clock);
    JobControllerHooks hooks;
    hooks.getSessionID = m_getSessionID;
    hooks.core = core;
    // The job counter is looked up in the session's registry at each call; without a session or
    // registry, a fresh JobID serves that one call.
    hooks.nextJobId = [weak = m_parent, core] {
        const auto session = weak.lock();
        JobID fallback;
        ObjectRegistry* registry = session ? session->environment().registry : nullptr;
        return (registry ? JobID::of(*registry) : fallback).next(core());
    };
    // The result tells the job controller whether there was a session window to pass the message
    // to.
    hooks.msgBox = [weak = m_parent](const QString& type, const QString& title, const QString& text) {
        const auto session = weak.lock();
        if (!session || !session->environment().ui)
            return false;
        session->environment().ui->msgBox(session->sessionId(), type, title, text, QString());
        return true;
    };
    hooks.translate = [weak = m_parent](const QString& text) {
        const auto session = weak.lock();
        if (!session || !session->environment().platformFfi ||
            !session->environment().platformFfi->hasBindings())
            return text;
        return OptionHelpers(*session->environment().platformFfi).translate(text);
    };
    m_jobController = std::make_unique<JobController>(*clock, std::move(hooks));
    // Each side reads the other's directory through a lambda, because the two need each other and
    // one must be built first. The local side's lambda may not run before m_remoteController is
    // set below.
    m_localController = std::make_unique<FileController>(FileController::Context{
        true, m_getSessionID, *m_fileFetcher, *m_jobController, m_parent,
        [this] { return m_remoteController->directoryData(); }, *clock, m_lifetime.get()});
    m_remoteController = std::make_unique<FileController>(FileController::Context{
        false, m_getSessionID, *m_fileFetcher, *m_jobController, m_parent,
        [this] { return m_localController->directoryData(); }, *clock, m_lifetime.get()});
    m_evtLoop = std::make_unique<FileDialogEventLoop>();
    m_conflicts = std::make_shared<FileModelConflicts>(*this);
}

// Members go in reverse order of declaration, so the fetcher fails its pending reads after both
// controllers are destroyed. Waits woken by that must find m_lifetime already gone, which is why
// it is reset here and not left to its turn.
FileModel::~FileModel()
{
    m_evtLoop->close();
    m_conflicts.reset(); // queued questions find no model
    m_lifetime.reset();  // first: the sides' waits see the model gone
}

// The pointer belongs to the session, and the lock taken here ends with the call: use it only
// while something else keeps the session alive.
SessionDialogs* FileModel::getDialogManager() const
{
    const auto ffi = m_parent.lock();
    return ffi ? &ffi->dialogManager() : nullptr;
}

void FileModel::receiveFileDir(const Json& event)
{
    const std::optional<QString> isLocal = textOf(event, "is_local");
    const std::optional<QString> value = textOf(event, "value");
    // A missing `is_local` counts as not remote, and such an event then reaches neither side.
    const bool remote = isLocal == QLatin1String("false");
    // Read once for both the remote side and the fetcher.
    std::optional<FileDirectory> listing;
    QString error;
    if (value) {
        try {
            listing = FileDirectory::parse(value->toStdString());
        } catch (const std::exception& failure) {
            // Kept for later because a bad remote listing is logged twice, once for the remote
            // side and once for the fetcher, and a bad local one once.
            error = QString::fromUtf8(failure.what());
        }
    }
    if (remote) {
        if (listing)
            m_remoteController->initDirAndHome(*listing);
        else
            qWarning().noquote() << "initDirAndHome err=" +
                                        (value ? error : QStringLiteral("no listing text"));
    }
    if (!value || !isLocal)
        return;
    if (!listing) {
        qWarning().noquote() << "tryCompleteJob err: " + error;
        return;
    }
    // Comes last because it moves the listing away; the remote side has read it by then.
    m_fileFetcher->tryCompleteTask(std::move(*listing));
}

void FileModel::receiveEmptyDirs(const Json& event)
{
    m_fileFetcher->tryCompleteEmptyDirsTask(textOf(event, "value"), textOf(event, "is_local"));
}

void FileModel::handleJobError(const Json& event)
{
    // The fetcher ignores ids without a pending recursive read, so the job controller gets every
    // error, whether or not it also ended a read.
    if (const std::optional<int> actId = eventInteger(event, "id"))
        m_fileFetcher->tryCompleteRecursiveTaskWithError(
            *actId, textOf(event, "err").value_or(QStringLiteral("Unknown error")));
    m_jobController->jobError(event);
}

void FileModel::postOverrideFileConfirm(const Json& event)
{
    const std::optional<int> id = eventInteger(event, "id");
    if (id && m_jobController->hasTransferConflictJob(*id)) {
        m_evtLoop->pushEvent(std::make_shared<FileDialogEvent>(event, m_conflicts));
        return;
    }
    qInfo().noquote() << "Ignore stale override confirm event: " + QString::fromStdString(event.dump());
}

// The answer has three states: true overwrites, false cancels the batch, none skips the file.
// `event` is taken by value because it is needed again after the dialog, when the caller's copy
// may be gone.
QCoro::Task<> FileModel::overrideFileConfirm(Json event, std::optional<bool> overrideConfirm, bool skip)
{
    LifetimeGuard guard(m_lifetime.get());
    const int id = eventInteger(event, "id").value_or(0);
    const QString eventText = QString::fromStdString(event.dump());
    // Checked again here because the job may have ended while its question waited in the queue. A
    // missing id becomes 0 and is refused.
    if (id == 0 || !m_jobController->hasTransferConflictJob(id)) {
        qInfo().noquote() << "Ignore override confirm for inactive job: " + eventText;
        co_return;
    }
    std::optional<bool> answer = overrideConfirm;
    if (!answer && !skip) {
        const Translate& translate = m_jobController->translate();
        const QString title =
            translate ? translate(QStringLiteral("Overwrite")) : QStringLiteral("Overwrite");
        const QString readPath = textOf(event, "read_path").value_or(QString());
        const bool identical = textOf(event, "is_identical") == QLatin1String("true");
        auto asking = showFileConfirmDialog(title, readPath, identical);
        answer = co_await std::move(asking);
        guard.check();
    }
    // The dialog can stay open for any length of time, so the job may have ended meanwhile.
    if (!m_jobController->hasTransferConflictJob(id)) {
        qInfo().noquote() << "Ignore override confirm result for inactive job: " + eventText;
        co_return;
    }
    // A question that carries its answer shows no dialog, so this is still what the last dialog
    // left. After "OK for all", later carried answers are therefore sent as for all too.
    const bool forAll = confirmForAll;
    // Set before the Cancel exit, so a Cancel for all reaches the queue as well; the batch memory
    // and the skip flag below are for OK and Skip only.
    if (forAll)
        m_evtLoop->setOverrideConfirm(answer);
    // True for Cancel only: an empty optional does not equal false, so Skip goes on.
    if (answer == false) {
        co_await m_jobController->cancelTransferConflictBatch(id);
        co_return;
    }
    if (forAll) {
        m_jobController->rememberTransferConflictBatch(id, answer);
        m_evtLoop->setSkip(!answer.has_value());
    }
    const std::optional<int> fileNum = eventInteger(event, "file_num");
    // Locked after the dialog wait and held to the end, which keeps the session alive until the
    // core has replied.
    const auto ffi = m_parent.lock();
    if (!fileNum || !ffi || !ffi->environment().platformFfi) {
        qWarning().noquote() << "Failed to answer override confirm: " + eventText;
        co_return;
    }
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    const QUuid session = ffi->sessionId();
    const bool isUpload = textOf(event, "is_upload") == QLatin1String("true");
    // Cancel never gets here, so has_value() means overwrite: OK for all sends true and true, a
    // single Skip sends false and false.
    co_await core.sessionSetConfirmOverrideFile(session, id, *fileNum, answer.has_value(), forAll, isUpload);
}

FileTransferDialogs* FileModel::fileDialogs() const
{
    return fileTransferDialogsOf(m_parent);
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(QString title, QString content,
                                                                  bool isIdentical)
{
    LifetimeGuard guard(m_lifetime.get());
    // Cleared before asking, so a tick from an earlier question cannot carry over when no dialog
    // can be shown.
    confirmForAll = false;
    FileTransferDialogs* dialogs = fileDialogs();
    if (!dialogs)
        co_return std::nullopt;
    const FileQuestionAnswer answer = co_await dialogs->overwrite(title, content, isIdentical);
    // Must precede the write to confirmForAll, a member of a model that may be gone by now.
    guard.check();
    confirmForAll = answer.forAll;
    co_return answer.result;
}

void FileModel::refreshAll()
{
    runDetached(_refreshAll(), QStringLiteral("refreshAll"));
}

QCoro::Task<> FileModel::_refreshAll() // NOLINT
{
    LifetimeGuard guard(m_lifetime.get());
    co_await m_localController->refresh();
    // The remote controller is a member too, so it may be reached only after this check; onReady
    // and close do the same between the sides.
    guard.check();
    co_await m_remoteController->refresh();
}

QCoro::Task<> FileModel::onReady()
{
    LifetimeGuard guard(m_lifetime.get());
    m_evtLoop->onReady();
    co_await m_localController->onReady();
    guard.check();
    co_await m_remoteController->onReady();
}

QCoro::Task<> FileModel::close()
{
    LifetimeGuard guard(m_lifetime.get());
    // The queue closes before the dialogs are dismissed, and both before the sides' own closing is
    // awaited.
    m_evtLoop->close();
    if (const auto ffi = m_parent.lock())
        ffi->dialogManager().dismissAll();
    co_await m_localController->close();
    guard.check();
    co_await m_remoteController->close();
}
