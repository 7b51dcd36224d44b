#include "models/file_model.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/pending_handler_log.h"
#include "models/session_ui_services.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/file_dialog_event_loop.h"

#include <QDebug>

namespace {

std::optional<QString> textOf(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

FileModel::FileModel(std::weak_ptr<FFI> parent)
    : m_parent(std::move(parent)), m_lifetime(std::make_unique<QObject>())
{
    const auto ffi = m_parent.lock();
    DeferredRunner* clock = ffi ? ffi->environment().clock : nullptr;
    if (!clock) {
        m_ownClock = std::make_unique<QtDeferredRunner>();
        clock = m_ownClock.get();
    }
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
    m_jobController = std::make_unique<JobController>(*clock);
    m_localController = std::make_unique<FileController>(FileController::Context{
        true, m_getSessionID, *m_fileFetcher, *m_jobController, m_parent,
        [this] { return m_remoteController->directoryData(); }, *clock, m_lifetime.get()});
    m_remoteController = std::make_unique<FileController>(FileController::Context{
        false, m_getSessionID, *m_fileFetcher, *m_jobController, m_parent,
        [this] { return m_localController->directoryData(); }, *clock, m_lifetime.get()});
    m_evtLoop = std::make_unique<FileDialogEventLoop>();
}

FileModel::~FileModel()
{
    m_evtLoop->close();
    m_lifetime.reset(); // first: the sides' waits see the model gone
}

SessionDialogs* FileModel::getDialogManager() const
{
    const auto ffi = m_parent.lock();
    return ffi ? &ffi->dialogManager() : nullptr;
}

void FileModel::receiveFileDir(const Json& event)
{
    const std::optional<QString> isLocal = textOf(event, "is_local");
    const std::optional<QString> value = textOf(event, "value");
    const bool remote = isLocal == QLatin1String("false");
    // Read once for both the remote side and the fetcher.
    std::optional<FileDirectory> listing;
    QString error;
    if (value) {
        try {
            listing = FileDirectory::parse(value->toStdString());
        } catch (const std::exception& failure) {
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
    m_fileFetcher->tryCompleteTask(std::move(*listing));
}

void FileModel::receiveEmptyDirs(const Json& event)
{
    m_fileFetcher->tryCompleteEmptyDirsTask(textOf(event, "value"), textOf(event, "is_local"));
}

void FileModel::handleJobError(const Json& event)
{
    if (const std::optional<QString> id = textOf(event, "id")) {
        bool ok = false;
        const int actId = id->toInt(&ok);
        if (ok)
            m_fileFetcher->tryCompleteRecursiveTaskWithError(
                actId, textOf(event, "err").value_or(QStringLiteral("Unknown error")));
    }
    m_jobController->jobError(event);
}

void FileModel::postOverrideFileConfirm(const Json& /*event*/)
{
    logPendingHandler("FileModel", "postOverrideFileConfirm");
}

void FileModel::refreshAll()
{
    runDetached(_refreshAll(), QStringLiteral("refreshAll"));
}

QCoro::Task<> FileModel::_refreshAll() // NOLINT
{
    LifetimeGuard guard(m_lifetime.get());
    co_await m_localController->refresh();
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
    m_evtLoop->close();
    if (const auto ffi = m_parent.lock())
        ffi->dialogManager().dismissAll();
    co_await m_localController->close();
    guard.check();
    co_await m_remoteController->close();
}
