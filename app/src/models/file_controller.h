// One side of a file-transfer session's file manager: the directory it shows, its options, history,
// sort and selection, and the moves the user makes on it.
#pragma once

#include "models/file_directory.h"
#include "models/json_fields.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class DeferredRunner;
class FFI;
class FileFetcher;
class JobController;
class SessionDialogs;
class TavrixImpl;

// A record whose inner changes do not notify; `notify` (or a new value) does.
template <typename T> class Notifying {
public:
    const T& value() const { return m_value; }
    T& edit() { return m_value; }
    void set(T value)
    {
        m_value = std::move(value);
        notify();
    }
    void notify() const
    {
        for (const auto& listener : m_listeners)
            listener(m_value);
    }
    void listen(std::function<void(const T&)> listener) { m_listeners.push_back(std::move(listener)); }

private:
    T m_value{};
    std::vector<std::function<void(const T&)>> m_listeners;
};

class FileController {
public:
    static constexpr std::chrono::milliseconds kReadyDelay{100};
    static constexpr std::chrono::milliseconds kRetryDelay{1000};

    struct Context {
        bool isLocal = true;
        std::function<QUuid()> getSessionID;
        FileFetcher& fileFetcher;
        JobController& jobController;
        std::weak_ptr<FFI> parent;
        std::function<DirectoryData()> getOtherSideDirectoryData;
        DeferredRunner& clock;
        QObject* lifetime; // the owning model's token: gone, the side's waits end quietly
    };

    explicit FileController(Context context);

    bool isLocal() const { return m_context.isLocal; }
    QUuid sessionId() const { return m_context.getSessionID(); }
    SessionDialogs* dialogManager() const;

    Notifying<DirectoryOptions> options;
    Notifying<FileDirectory> directory;
    Notifying<QStringList> history;
    Notifying<SortBy> sortBy;
    bool sortAscending = true;
    SelectedItems& selectedItems() { return m_selectedItems; }
    DirectoryData directoryData() const { return DirectoryData{options.value(), directory.value()}; }
    DirectoryData otherSideDirectoryData() const { return m_context.getOtherSideDirectoryData(); }

    QString homePath() const { return options.value().home; }
    void setHomePath(const QString& home) { options.edit().home = home; }

    QCoro::Task<> onReady();
    void initDirAndHome(const Json& event);
    // The same for a listing read once by the caller; entries it keeps are its own copies.
    void initDirAndHome(const FileDirectory& listing);
    QCoro::Task<bool> refresh();
    QCoro::Task<bool> openDirectory(QString path);
    QCoro::Task<bool> _openDirectoryPath(QString path, bool isBack); // NOLINT: the name the callers use
    void pushHistory();

    // Start the move and return at once; the underscored forms are awaitable.
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    QCoro::Task<> _goBack();                  // NOLINT
    QCoro::Task<bool> _goToParentDirectory(); // NOLINT
    QCoro::Task<bool> _goToHomeDirectory();   // NOLINT

    QCoro::Task<bool> toggleShowHidden();
    void changeSortStyle(SortBy sortBy, bool isAscending);
    QCoro::Task<> close();

    QCoro::Task<> createDir(QString path);
    void createDirWithRemote(const QString& path, bool isRemote);

    // Sends the selected entries into the receiving side's shown folder as one conflict batch, then
    // creates the empty folders the transfers leave out. The selection is taken before any wait.
    QCoro::Task<> sendFiles(const SelectedItems& items, DirectoryData to);

    // Asks for a new name in the session's dialog (nothing without one); isLocal: the entry's side.
    QCoro::Task<> renameAction(EntryPtr entry, bool isLocal);
    // One submitted name: the error line to show, or none once the dialog may close.
    QCoro::Task<std::optional<QString>> submitRename(EntryPtr entry, bool isLocal, QString text);
    // Removes the selected entries one after another, a question per file, then refreshes.
    QCoro::Task<> removeAction(const SelectedItems& items);
    // true OK, false Cancel, none without dialogs; a ticked box sets removeForAll.
    QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
    void sendRemoveFile(const QString& path, int fileNum, int actId);
    QCoro::Task<> sendRemoveEmptyDir(QString path, int actId);
    bool removeForAll = false;

private:
    TavrixImpl& core() const;
    QString tr(const char* text) const;
    int nextJobId();
    QCoro::Task<> removeEntry(EntryPtr entry);
    // Removes file `fileNum` of `count` and waits for its result; a folder's last file also removes
    // the folder's empty folders.
    QCoro::Task<> removeOne(QString path, int fileNum, int count, int actId, std::optional<QString> folder);
    QCoro::Task<bool> tryOpenReadyDirs(QString saved);
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    QString sideKey(const char* suffix) const;

    Context m_context;
    SelectedItems m_selectedItems;
};
