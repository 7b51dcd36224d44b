// Reads the listings of both sides of one file-transfer session. A remote read is a pending read
// under its key, completed by the core's event or failed after 2 s.
#pragma once

#include "common/completer.h"
#include "models/file_directory.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class DeferredRunner;
class QtDeferredRunner;
class TavrixImpl;

// A failed read: the text the callers log.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileFetcher {
public:
    static constexpr std::chrono::milliseconds kReadTimeout{2000};

    // `core` gives null once the bindings are gone; `clock` may be null (then Qt timers).
    FileFetcher(std::function<QUuid()> getSessionID, std::function<TavrixImpl*()> core,
                DeferredRunner* clock);
    ~FileFetcher();
    FileFetcher(const FileFetcher&) = delete;
    FileFetcher& operator=(const FileFetcher&) = delete;

    QUuid sessionId() const { return m_getSessionID(); }

    // Throw FetchError (or the core's error).
    QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    QCoro::Task<std::vector<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool showHidden);
    // The files below a folder to remove, answered under the removal's id.
    QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int actId, QString path, bool isLocal);

    // Refused with FetchError while the key is pending.
    QCoro::Task<FileDirectory> registerReadTask(const QString& path);
    QCoro::Task<std::vector<FileDirectory>> registerReadEmptyDirsTask(const QString& path);
    QCoro::Task<FileDirectory> registerReadRecursiveTask(int actId);

    void tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    // The same for a listing read once by the caller.
    void tryCompleteTask(FileDirectory listing);
    void tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    void tryCompleteRecursiveTaskWithError(int actId, const QString& error);

    std::size_t pendingCount() const
    {
        return m_remoteTasks.size() + m_readEmptyDirsTasks.size() + m_readRecursiveTasks.size();
    }

private:
    template <typename T> struct Pending {
        quint64 serial = 0;
        Completer<T> completer;
    };
    template <typename Key, typename T>
    QCoro::Task<T> registerIn(std::map<Key, Pending<T>>& tasks, Key key, const char* refusal,
                              const char* timeout);
    // Registers the read, then sends the request: the core's answer may overtake the reply to its
    // own request. A read of a pending key is still sent, then refused.
    template <typename Key, typename T>
    QCoro::Task<T> requestThenRead(std::map<Key, Pending<T>>& tasks, Key key, const char* refusal,
                                   const char* timeout, std::function<QCoro::Task<>()> request);
    TavrixImpl& requireCore() const;
    // Throws TaskCancelled when the fetcher went during the core's reply.
    static void checkAlive(const std::shared_ptr<bool>& alive);

    std::function<QUuid()> m_getSessionID;
    std::function<TavrixImpl*()> m_core;
    DeferredRunner* m_clock;
    std::unique_ptr<QtDeferredRunner> m_ownClock;
    std::map<QString, Pending<FileDirectory>> m_remoteTasks;
    std::map<QString, Pending<std::vector<FileDirectory>>> m_readEmptyDirsTasks;
    std::map<int, Pending<FileDirectory>> m_readRecursiveTasks;
    std::vector<int> m_timers;
    quint64 m_nextSerial = 1;
    // False once the fetcher is gone: a core reply may come back after its session went.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
