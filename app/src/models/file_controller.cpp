/*
 * Runs one side, local or remote, of a file transfer session: it browses folders and creates,
 * sends, renames and deletes entries. Every way of navigating ends in _openDirectoryPath, which
 * fetches a listing, formats it with the shared options and sort key and publishes it in
 * directory. onReady has to fill the options first, and close saves and clears them. Longer work
 * runs as coroutines that check a LifetimeGuard after waiting, before they touch the controller
 * again. Transfers and deletions also keep a row in the JobController, whose listener reports the
 * result of each deletion.
 */
#include "models/file_controller.h"

#include "common/completer.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/file_fetcher.h"
#include "models/file_transfer_dialogs.h"
#include "models/job_controller.h"
#include "models/path_util.h"
#include "models/peer_info.h"
#include "models/session_ui_services.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/option_helpers.h"

#include <QDebug>

#include <exception>

namespace {

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

constexpr bool kHostIsWindows =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

} // namespace

// m_selectedItems reads m_context and not the parameter, which has been moved from by then. This
// needs m_context to be declared before m_selectedItems in the class.
FileController::FileController(Context context)
    : m_context(std::move(context)), m_selectedItems(m_context.isLocal)
{
    sortBy.edit() = SortBy::name;
}

SessionDialogs* FileController::dialogManager() const
{
    const auto ffi = m_context.parent.lock();
    return ffi ? &ffi->dialogManager() : nullptr;
}

// Throws FetchError once the session is gone, so callers need no null test. Coroutines call it
// again after a wait instead of keeping the reference.
TavrixImpl& FileController::core() const
{
    const auto ffi = m_context.parent.lock();
    if (!ffi || !ffi->environment().platformFfi)
        throw FetchError("the session is gone");
    return ffi->environment().platformFfi->ffiBind();
}

// Gives "local_dir" or "remote_dir" for "dir", so the two sides of one peer do not overwrite each
// other's saved settings.
QString FileController::sideKey(const char* suffix) const
{
    return QLatin1String(isLocal() ? "local_" : "remote_") + QLatin1String(suffix);
}

// A pause that also ends when the model does. Whichever comes first, timer or destruction,
// completes the same Completer; the final check then tells the two apart.
QCoro::Task<> FileController::wait(std::chrono::milliseconds delay)
{
    LifetimeGuard guard(m_context.lifetime);
    guard.check();
    Completer<bool> done;
    // The callbacks hold copies of done, since the timer may fire after this coroutine has
    // finished. It can then complete a wait that the destroyed signal has already ended.
    m_context.clock.schedule(delay, [done]() mutable { done.complete(true); });
    // The model's end ends the wait at once: the window's clock may go without firing again.
    const QMetaObject::Connection ended =
        QObject::connect(m_context.lifetime, &QObject::destroyed, [done]() mutable { done.complete(false); });
    co_await done.future();
    // Without this, each finished wait would leave one more connection on the lifetime object.
    QObject::disconnect(ended);
    guard.check();
}

// Prepares the side in a fixed order: home, hidden files, path rules, then the first folder. The
// remote home is not requested here; it arrives through initDirAndHome, for which the pause before
// opening leaves time.
QCoro::Task<> FileController::onReady()
{
    LifetimeGuard guard(m_context.lifetime);
    const QUuid session = sessionId();
    if (isLocal()) {
        const QString home = co_await core().mainGetHomeDir();
        guard.check();
        options.edit().home = home;
    }
    const QString hidden = co_await core().sessionGetPeerOption(session, sideKey("show_hidden"));
    guard.check();
    // Any non-empty text switches hidden files on; close() stores "Y" or an empty text.
    if (!hidden.isEmpty())
        options.edit().showHidden = true;
    // The local side takes the host's rules.
    if (isLocal()) {
        options.edit().isWindows = kHostIsWindows;
    } else {
        const auto ffi = m_context.parent.lock();
        // If the session has gone, the remote side falls back to non-Windows rules.
        options.edit().isWindows = ffi && ffi->ffiModel().pi->platform == QLatin1String("Windows");
    }
    co_await wait(kReadyDelay);
    const QString saved = co_await core().sessionGetPeerOption(session, sideKey("dir"));
    guard.check();
    const bool opened = co_await tryOpenReadyDirs(saved);
    // The pause also runs after a success. The second try builds its candidates anew and so picks
    // up a home that arrived in the meantime.
    co_await wait(kRetryDelay);
    if (!opened)
        co_await tryOpenReadyDirs(saved);
}

// Opens the first folder that works: the one shown, the saved one, then home, each path tried
// once. With nothing shown, "/tmp" saved and "/home/u" as home, it tries "/tmp" and, if that
// fails, "/home/u".
QCoro::Task<bool> FileController::tryOpenReadyDirs(QString saved)
{
    LifetimeGuard guard(m_context.lifetime);
    QStringList candidates;
    if (!directory.value().path.isEmpty())
        candidates.append(directory.value().path);
    if (!saved.isEmpty() && !candidates.contains(saved))
        candidates.append(saved);
    // Unlike the two before it, home is added even when empty, so there is always something to
    // try.
    if (!candidates.contains(options.value().home))
        candidates.append(options.value().home);
    for (const QString& candidate : candidates) {
        // Passing true keeps these openings out of the history.
        const bool opened = co_await _openDirectoryPath(candidate, true);
        guard.check();
        if (opened)
            co_return true;
    }
    co_return false;
}

// Unpacks the listing text from an event. Missing or unreadable text is logged and never reaches
// the caller as an exception.
void FileController::initDirAndHome(const Json& event)
{
    try {
        const auto value = event.find("value");
        if (value == event.end() || !value->is_string())
            throw std::invalid_argument("no listing text");
        initDirAndHome(FileDirectory::parse(value->get<std::string>()));
    } catch (const std::exception& error) {
        qWarning().noquote() << "initDirAndHome err=" + errorText(error);
    }
}

// Takes two kinds of listing. A positive id belongs to a job and only updates the size and file
// count of its row; any other id is treated as the home listing.
void FileController::initDirAndHome(const FileDirectory& listing)
{
    if (listing.id > 0) {
        JobTable& table = m_context.jobController.jobTable();
        const int index = m_context.jobController.getJob(listing.id);
        // The row may already have been removed, and then the details are of no use.
        if (index < 0)
            return;
        JobProgress& row = table.rows()[std::size_t(index)];
        qint64 total = 0;
        for (const EntryPtr& entry : listing.entries)
            total += entry->size;
        row.totalSize = total;
        row.numEntries = int(listing.entries.size());
        table.notify();
        qDebug().noquote() << "update receive details: " + listing.path;
        return;
    }
    // The first home wins. Later listings are ignored until _goToHomeDirectory clears the home
    // again.
    if (!options.value().home.isEmpty())
        return;
    FileDirectory home;
    home.id = listing.id;
    home.path = listing.path;
    home.entries.reserve(listing.entries.size());
    // The entries are cloned because the list holds shared pointers: formatting a plain copy would
    // work on the caller's own Entry objects.
    for (const EntryPtr& entry : listing.entries)
        home.entries.push_back(std::make_shared<Entry>(*entry));
    home.format(options.value().isWindows, sortBy.value());
    options.edit().home = home.path;
    qDebug().noquote() << "init remote home: " + home.path;
    directory.set(std::move(home));
}

// Reloads the shown path as a "back" step, so refreshing adds nothing to the history.
QCoro::Task<bool> FileController::refresh()
{
    return _openDirectoryPath(directory.value().path, true);
}

QCoro::Task<bool> FileController::openDirectory(QString path)
{
    if (path == QLatin1String("."))
        return refresh();
    if (path == QLatin1String(".."))
        return _goToParentDirectory();
    return _openDirectoryPath(path, false);
}

// Stores the folder being left, not the one being opened: going from /a to /b appends /a. The same
// path is not stored twice in a row.
void FileController::pushHistory()
{
    const QString shown = directory.value().path;
    if (!history.value().isEmpty() && history.value().last() == shown)
        return;
    history.edit().append(shown);
    history.notify();
}

// The single place that loads a folder. It returns false on failure and leaves the old listing on
// screen; isBack true means the history stays untouched.
QCoro::Task<bool> FileController::_openDirectoryPath(QString path, bool isBack) // NOLINT
{
    LifetimeGuard guard(m_context.lifetime);
    // Runs before the fetch, so a failed opening leaves the shown folder on top of the history.
    // _goBack skips such an entry.
    if (!isBack)
        pushHistory();
    const bool isWindows = options.value().isWindows;
    // The size test leaves a lone "/", the drive list, as it is. "/C:" becomes "C:\", and "/C:\"
    // only loses its slash.
    QString target = path;
    // "/C:" of the drive list is that drive's root.
    if (isWindows && target.size() > 1 && target.startsWith(QLatin1Char('/'))) {
        target.remove(0, 1);
        if (!target.endsWith(QLatin1Char('\\')))
            target += QLatin1Char('\\');
    }
    try {
        auto read = m_context.fileFetcher.fetchDirectory(target, isLocal(), options.value().showHidden);
        FileDirectory listing = co_await std::move(read);
        guard.check();
        listing.format(options.value().isWindows, sortBy.value());
        directory.set(std::move(listing));
        co_return true;
    } catch (const std::exception& error) {
        // Checked first here as well, so that a controller that went away during the fetch is not
        // reported as a folder that failed to open.
        guard.check();
        qWarning().noquote() << "Failed to openDirectory " + path + ": " + errorText(error);
        co_return false;
    }
}

// Takes entries off the history until one differs from the shown folder, and opens that one. With
// /a and /b stored and /b shown, /b is dropped and /a opened. The entry is gone from the history
// even if opening it fails.
QCoro::Task<> FileController::_goBack() // NOLINT
{
    LifetimeGuard guard(m_context.lifetime);
    while (!history.value().isEmpty()) {
        const QString last = history.edit().takeLast();
        history.notify();
        if (last.isEmpty())
            co_return;
        if (last == directory.value().path)
            continue;
        co_await _openDirectoryPath(last, true);
        co_return;
    }
}

QCoro::Task<bool> FileController::_goToParentDirectory() // NOLINT
{
    const bool isWindows = options.value().isWindows;
    const QString shown = directory.value().path;
    const QString parent = PathUtil::dirname(shown, isWindows);
    // The parent of a drive root is the drive list.
    if (isWindows && parent == shown)
        return _openDirectoryPath(QStringLiteral("/"), false);
    return _openDirectoryPath(parent, false);
}

QCoro::Task<bool> FileController::_goToHomeDirectory() // NOLINT
{
    if (isLocal())
        return openDirectory(options.value().home);
    // The peer's answer to the empty path becomes the new home.
    options.edit().home.clear();
    return openDirectory(QString());
}

void FileController::goBack()
{
    runDetached(_goBack(), QStringLiteral("goBack"));
}

namespace {
// runDetached is given a task without a result here, so this wrapper awaits the bool task and
// drops its answer. It takes the task by value, so its frame owns it until the end.
QCoro::Task<> dropResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}
} // namespace

void FileController::goToParentDirectory()
{
    runDetached(dropResult(_goToParentDirectory()), QStringLiteral("goToParentDirectory"));
}

void FileController::goToHomeDirectory()
{
    runDetached(dropResult(_goToHomeDirectory()), QStringLiteral("goToHomeDirectory"));
}

// The flag is flipped before refreshing because the fetch reads it from options. It stays flipped
// if the refresh fails.
QCoro::Task<bool> FileController::toggleShowHidden()
{
    options.edit().showHidden = !options.value().showHidden;
    return refresh();
}

// Reorders the listing already shown without fetching it again; the stored sort key is used for
// folders opened later.
void FileController::changeSortStyle(SortBy newSortBy, bool isAscending)
{
    sortBy.set(newSortBy);
    sortAscending = isAscending;
    directory.edit().changeSortStyle(newSortBy, isAscending);
    directory.notify();
}

// Saves the folder and the hidden-files choice under the keys onReady reads. Both saves have to
// come before the clearing, which wipes the values they send.
QCoro::Task<> FileController::close()
{
    LifetimeGuard guard(m_context.lifetime);
    const QUuid session = sessionId();
    co_await core().sessionPeerOption(session, sideKey("dir"), directory.value().path);
    guard.check();
    co_await core().sessionPeerOption(session, sideKey("show_hidden"),
                                      options.value().showHidden ? QStringLiteral("Y") : QString());
    guard.check();
    directory.edit().clear();
    directory.notify();
    options.edit().clear();
    options.notify();
}

QCoro::Task<> FileController::createDir(QString path)
{
    createDirWithRemote(path, !isLocal());
    co_return;
}

// isRemote names the side on which the folder is made. It is a parameter because sendFiles creates
// folders on the side opposite to this controller. The request runs detached, so a failure is not
// reported back to the caller.
void FileController::createDirWithRemote(const QString& path, bool isRemote)
{
    const auto ffi = m_context.parent.lock();
    if (!ffi || !ffi->environment().platformFfi || !ffi->environment().registry) {
        qWarning().noquote() << "Failed to create dir " + path + ": the session is gone";
        return;
    }
    TavrixImpl& bindings = ffi->environment().platformFfi->ffiBind();
    const int actId = JobID::of(*ffi->environment().registry).next(&bindings);
    runDetached(bindings.sessionCreateDir(sessionId(), actId, path, isRemote), QStringLiteral("createDir"));
}

// Sends the selection to the folder in to, in two passes: first a transfer for each entry, then
// the empty folders below the selected directories. A selection made on the other side is ignored.
QCoro::Task<> FileController::sendFiles(const SelectedItems& items, DirectoryData to)
{
    if (items.isLocal() != isLocal())
        co_return;
    LifetimeGuard guard(m_context.lifetime);
    const bool isRemote = !isLocal();
    const QString toPath = to.directory.path;
    const bool toIsWindows = to.options.isWindows;
    const bool showHidden = to.options.showHidden;
    // Copied before the first wait, since the user may open another folder while the empty
    // directories are being read.
    const QString shownPath = directory.value().path;
    const bool thisIsWindows = options.value().isWindows;
    const std::vector<EntryPtr> entries = items.items();
    JobController& jobs = m_context.jobController;
    // All ids are collected and registered as one batch before the first transfer starts. ids[i]
    // belongs to entries[i], so both lists must keep the same order.
    std::vector<int> ids;
    for (const EntryPtr& entry : entries)
        ids.push_back(jobs.addTransferJob(*entry, isRemote));
    jobs.registerTransferConflictBatch(ids);

    TavrixImpl& bindings = core();
    const QUuid session = sessionId();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = *entries[i];
        const QString target = PathUtil::join(toPath, entry.name, toIsWindows);
        // Detached, so the transfers run side by side and a failing one does not hold back the
        // others.
        runDetached(bindings.sessionSendFiles(session, ids[i], entry.path, target, 0, showHidden, isRemote,
                                              entry.isDirectory()),
                    QStringLiteral("sendFiles"));
        qInfo().noquote() << "path: " + entry.path + ", toPath: " + toPath + ", to: " + target;
    }

    // When the source is remote, the peer has to list the empty folders, and peers below 1.3.3 are
    // not asked. The transfers started above go on regardless.
    if (isRemote) {
        const auto ffi = m_context.parent.lock();
        if (!ffi || !ffi->environment().platformFfi ||
            OptionHelpers(*ffi->environment().platformFfi)
                    .versionCmp(ffi->ffiModel().pi->version, QStringLiteral("1.3.3")) < 0)
            co_return;
    }
    for (const EntryPtr& entry : entries) {
        if (!entry->isDirectory())
            continue;
        std::vector<FileDirectory> empty;
        try {
            auto read = m_context.fileFetcher.readEmptyDirs(entry->path, isLocal(), showHidden);
            empty = co_await std::move(read);
            guard.check();
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            guard.check();
            qWarning().noquote() << "Failed to read empty dirs " + entry->path + ": " + errorText(error);
            // One failed listing ends the second pass: the directories after it get no empty
            // folders, but their transfers are already under way.
            co_return;
        }
        for (const FileDirectory& folder : empty) {
            // Each side's own path rules are passed along, as the two hosts may differ. No result
            // means the folder lies outside the shown one, and it is left out.
            const std::optional<QString> path =
                PathUtil::getOtherSidePath(shownPath, folder.path, thisIsWindows, toPath, toIsWindows);
            if (!path) {
                qWarning().noquote() << "Ignore empty dir outside " + shownPath + ": " + folder.path;
                continue;
            }
            // The receiving side is the opposite one: when this side is local, the folder is made
            // on the peer.
            createDirWithRemote(*path, isLocal());
        }
    }
}

// Returns null when the session or its UI is gone. The pointer is not owned, so removeEntry looks
// it up again after waiting instead of reusing the old one.
FileTransferDialogs* fileTransferDialogsOf(const std::weak_ptr<FFI>& session)
{
    const auto ffi = session.lock();
    if (!ffi || !ffi->environment().ui)
        return nullptr;
    return ffi->environment().ui->fileTransferDialogs(ffi->sessionId());
}

// Without a translator the key itself is shown, which is readable English.
QString FileController::tr(const char* text) const
{
    const QString key = QString::fromLatin1(text);
    const Translate& translate = m_context.jobController.translate();
    return translate ? translate(key) : key;
}

int FileController::nextJobId()
{
    return m_context.jobController.nextId();
}

// Opens the rename dialog and hands it submitRename as its callback. The parameter isLocal hides
// the method of the same name, here and in submitRename.
QCoro::Task<> FileController::renameAction(EntryPtr entry, bool isLocal)
{
    FileTransferDialogs* dialogs = fileTransferDialogsOf(m_context.parent);
    if (!dialogs || !entry)
        co_return;
    LifetimeGuard guard(m_context.lifetime);
    // Holds its own shared pointer to the entry, which therefore survives a new listing while the
    // dialog is open.
    std::function<QCoro::Task<std::optional<QString>>(QString)> submit =
        [this, entry, isLocal](QString text) { return submitRename(entry, isLocal, std::move(text)); };
    const QString title = tr("Rename") + QLatin1Char(' ') + entry->name;
    auto renaming = dialogs->rename(title, entry->name, std::move(submit));
    co_await std::move(renaming);
    guard.check();
}

// Returns a message for the dialog to show, or nullopt when there is nothing to object to. An
// empty or unchanged name also gives nullopt, without a request to the core.
QCoro::Task<std::optional<QString>> FileController::submitRename(EntryPtr entry, bool isLocal, QString text)
{
    if (text.isEmpty() || text == entry->name)
        co_return std::nullopt;
    // Compares only with the listing on screen, and before the validity test, so a clash is
    // reported first.
    for (const EntryPtr& shown : directory.value().entries) {
        if (shown->name == text) // case counts
            co_return tr("Already exists");
    }
    if (!PathUtil::validName(text, options.value().isWindows))
        co_return tr(entry->isDirectory() ? "Invalid folder name" : "Invalid file name");
    LifetimeGuard guard(m_context.lifetime);
    co_await core().sessionRenameFile(sessionId(), nextJobId(), entry->path, text, !isLocal);
    guard.check();
    co_return std::nullopt;
}

// Returns nullopt when no dialog can be shown. removeEntry compares the answer with true, so this
// counts as a refusal and nothing is deleted without consent.
QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content,
                                                                  bool showCheckbox)
{
    FileTransferDialogs* dialogs = fileTransferDialogsOf(m_context.parent);
    if (!dialogs)
        co_return std::nullopt;
    LifetimeGuard guard(m_context.lifetime);
    const FileQuestionAnswer answer = co_await dialogs->remove(title, content, showCheckbox);
    guard.check();
    // Only ever switches the flag on; removeAction resets it.
    if (showCheckbox && answer.forAll)
        removeForAll = true;
    co_return answer.result;
}

void FileController::sendRemoveFile(const QString& path, int fileNum, int actId)
{
    runDetached(core().sessionRemoveFile(sessionId(), actId, path, fileNum, !isLocal()),
                QStringLiteral("sendRemoveFile"));
}

QCoro::Task<> FileController::sendRemoveEmptyDir(QString path, int actId)
{
    // Only the folder and what lies below it, never a longer name or another folder's part.
    const bool isWindows = options.value().isWindows;
    QStringList kept;
    // For "/a/b" this drops "/a/b" and "/a/b/c" but keeps "/a/bc", so going back does not lead
    // into the deleted folder.
    for (const QString& entry : history.value()) {
        if (!PathUtil::isSameOrBelow(entry, path, isWindows))
            kept.append(entry);
    }
    // Set only when something was dropped, so observers are not woken for nothing.
    if (kept != history.value())
        history.set(std::move(kept));
    co_await core().sessionRemoveAllEmptyDirs(sessionId(), actId, path, !isLocal());
}

// Deletes the selected entries one after another, each with its own questions, and refreshes the
// listing once at the end.
QCoro::Task<> FileController::removeAction(const SelectedItems& items)
{
    // A "for all" choice from an earlier run must not count here. Within this run it lasts: a
    // later folder still asks about its first file and then applies that answer to the rest.
    removeForAll = false;
    if (items.isLocal() != isLocal()) {
        qWarning().noquote() << "Failed to removeFile, wrong files";
        co_return;
    }
    LifetimeGuard guard(m_context.lifetime);
    // Works on a copy, because the selection can change while the dialogs are open.
    const std::vector<EntryPtr> entries = items.items();
    for (const EntryPtr& entry : entries) {
        if (entry->isDrive())
            continue;
        co_await removeEntry(entry);
        guard.check();
    }
    runDetached(dropResult(refresh()), QStringLiteral("refresh"));
}

// Deletes one file and waits for its result. If that was the last file of a folder, the emptied
// directories are removed too; folder is nullopt for a file selected on its own.
QCoro::Task<> FileController::removeOne(QString path, int fileNum, int count, int actId,
                                        std::optional<QString> folder)
{
    LifetimeGuard guard(m_context.lifetime);
    sendRemoveFile(path, fileNum, actId);
    // sendRemoveFile does not wait for the outcome, which arrives separately through this
    // listener.
    auto wait = m_context.jobController.jobResultListener().start();
    const Json result = co_await std::move(wait);
    guard.check();
    // file_num arrives as text: with count 3 only "2" matches, and a missing field never does. If
    // the user refuses the last file, this code does not run for it and the folder stays.
    if (folder && result.value("file_num", Json()) == Json(std::to_string(count - 1))) {
        co_await sendRemoveEmptyDir(*folder, actId);
        guard.check();
    }
}

// Asks about and deletes one entry. A directory is first listed recursively, and its files are
// then confirmed one by one; an empty one needs a single question. Every deletion of the entry
// reports to one job row.
QCoro::Task<> FileController::removeEntry(EntryPtr entry)
{
    LifetimeGuard guard(m_context.lifetime);
    // Used only for the recursive listing; the deletions run under the id of the row added later.
    const int listingId = nextJobId();
    const bool isDir = entry->isDirectory();
    const bool isRemote = !isLocal();
    JobController& jobs = m_context.jobController;
    QString title;
    std::vector<EntryPtr> files;
    FileTransferDialogs* dialogs = fileTransferDialogsOf(m_context.parent);
    if (!isDir) {
        title = tr("Are you sure you want to delete this file?");
        files.push_back(entry);
    } else {
        title = tr("Not an empty directory");
        if (dialogs)
            dialogs->showLoading(tr("Waiting"));
        FileDirectory listing;
        try {
            auto read =
                m_context.fileFetcher.fetchDirectoryRecursiveToRemove(listingId, entry->path, isLocal());
            listing = co_await std::move(read);
            guard.check();
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            guard.check();
            // Looked up again because the dialogs may have gone while the listing was read.
            dialogs = fileTransferDialogsOf(m_context.parent);
            const auto ffi = m_context.parent.lock();
            if (dialogs && ffi && ffi->environment().ui) {
                dialogs->dismissAll();
                ffi->environment().ui->msgBox(ffi->sessionId(),
                                              QStringLiteral("custom-error-nook-nocancel-hasclose"),
                                              tr("Error"), errorText(error), QString());
            } else {
                qWarning().noquote() << "removeAction error msgbox failed: " + errorText(error);
            }
            co_return;
        }
        // An answer without a path is given the requested one before it is formatted.
        if (listing.path.isEmpty())
            listing.path = entry->path;
        listing.format(options.value().isWindows);
        if ((dialogs = fileTransferDialogsOf(m_context.parent)))
            dialogs->dismissAll();
        files = listing.entries;
        if (files.empty()) {
            // The row is added before the question, so a refusal has to close it as done or it
            // would stay open.
            const int rowId = jobs.addDeleteDirJob(*entry, isRemote, 0);
            const QString question = tr("Are you sure you want to delete this empty directory?");
            auto asking = showRemoveDialog(question, entry->name, false);
            const std::optional<bool> answer = co_await std::move(asking);
            guard.check();
            if (answer == true)
                co_await sendRemoveEmptyDir(entry->path, rowId);
            else
                jobs.updateJobStatus(rowId, std::nullopt, JobState::done);
            co_return;
        }
    }
    const int count = int(files.size());
    const int rowId =
        isDir ? jobs.addDeleteDirJob(*entry, isRemote, count) : jobs.addDeleteFileJob(*entry, isRemote);
    const std::optional<QString> folder = isDir ? std::optional<QString>(entry->path) : std::nullopt;
    // Logs a failed deletion and returns normally, so the loop goes on with the next file. The
    // coroutine uses the captures through this lambda and the locals through references, so every
    // task must be awaited before removeEntry ends.
    const auto removeLogged = [&](int index) -> QCoro::Task<> {
        try {
            co_await removeOne(files[std::size_t(index)]->path, index, count, rowId, folder);
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            qWarning().noquote() << "remove error: " + errorText(error);
        }
    };
    for (int i = 0; i < count; ++i) {
        QString dialogTitle = title;
        // With three files the titles end in " (1/3)" to " (3/3)"; a single file gets no counter.
        if (count >= 2)
            dialogTitle += QStringLiteral(" (%1/%2)").arg(i + 1).arg(count);
        const QString content =
            isDir ? (tr("Are you sure you want to delete the file of this directory?") +
                     QStringLiteral("\n") + QStringLiteral("\n\n") + files[std::size_t(i)]->path)
                        .trimmed()
                  : files[std::size_t(i)]->path;
        // The "for all" box is offered only for directories, so a single file cannot set
        // removeForAll.
        const std::optional<bool> answer = co_await showRemoveDialog(dialogTitle, content, isDir);
        guard.check();
        if (answer == true) {
            auto one = removeLogged(i);
            co_await std::move(one);
            guard.check();
        } else {
            // A refused file is skipped: its index is reported to the row, and the next file is
            // asked about.
            jobs.updateJobStatus(rowId, i);
        }
        // The answer just given now covers the rest. With five files and a yes for all at the
        // second, indexes 2 to 4 follow without questions, each after the result of the one
        // before.
        if (removeForAll) {
            if (answer == true) {
                for (int j = i + 1; j < count; ++j) {
                    auto one = removeLogged(j);
                    co_await std::move(one);
                    guard.check();
                }
            } else {
                // A no for all leaves the remaining files in place and closes the row as done.
                jobs.updateJobStatus(rowId, count, JobState::done);
            }
            co_return;
        }
    }
}
