// The model of one file-transfer session: both sides, the shared fetcher and job controller, and
// the queue of overwrite questions.
#pragma once

#include "models/file_controller.h"
#include "models/file_fetcher.h"
#include "models/job_controller.h"
#include "models/json_fields.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;
class FileConflictModel;
class FileDialogEventLoop;
class FileTransferDialogs;
class QtDeferredRunner;
class SessionDialogs;

class FileModel {
public:
    explicit FileModel(std::weak_ptr<FFI> parent);
    ~FileModel();
    FileModel(const FileModel&) = delete;
    FileModel& operator=(const FileModel&) = delete;

    // Throws once the session bundle is gone.
    QUuid sessionId() const { return m_getSessionID(); }
    // None once the session bundle is gone.
    SessionDialogs* getDialogManager() const;

    FileFetcher& fileFetcher() { return *m_fileFetcher; }
    JobController& jobController() { return *m_jobController; }
    FileController& localController() { return *m_localController; }
    FileController& remoteController() { return *m_remoteController; }
    FileDialogEventLoop& evtLoop() { return *m_evtLoop; }

    void receiveFileDir(const Json& event);
    void receiveEmptyDirs(const Json& event);
    void handleJobError(const Json& event);
    // Queues an overwrite question of a job in a batch; drops any other.
    void postOverrideFileConfirm(const Json& event);
    // Answers one question: the carried answer, or the user's.
    QCoro::Task<> overrideFileConfirm(Json event, std::optional<bool> overrideConfirm, bool skip);
    // true OK, false Cancel, none Skip (also without dialogs).
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool isIdentical);
    // The session's file questions; none once the session is gone or where none are shown.
    FileTransferDialogs* fileDialogs() const;
    bool confirmForAll = false;
    // Refreshes the local side, then the remote one; started, not awaited.
    void refreshAll();
    QCoro::Task<> _refreshAll(); // NOLINT: the awaitable form
    QCoro::Task<> onReady();
    QCoro::Task<> close();

private:
    std::weak_ptr<FFI> m_parent;
    std::unique_ptr<QObject> m_lifetime; // gone with the model: its sides' waits end quietly
    std::unique_ptr<QtDeferredRunner> m_ownClock;
    std::function<QUuid()> m_getSessionID;
    std::unique_ptr<FileFetcher> m_fileFetcher;
    std::unique_ptr<JobController> m_jobController;
    std::unique_ptr<FileController> m_localController;
    std::unique_ptr<FileController> m_remoteController;
    std::unique_ptr<FileDialogEventLoop> m_evtLoop;
    std::shared_ptr<FileConflictModel> m_conflicts; // what the queued questions hold of the model
};
