/*
 * Sends directory reads to the core and matches them with the answers that arrive later as events.
 * Three maps hold the pending reads: folder listings and empty-folder lists under their path,
 * recursive listings under an action id. A remote read is registered first and requested second; a
 * matching answer, a reported error, a failed request, the timeout or the destructor ends it, and
 * whichever comes first takes the entry out of its map. Local reads of a folder or of its empty
 * folders bypass the maps and parse the core's reply directly.
 */
#include "models/file_fetcher.h"

#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/deferred_runner.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr const char* kReadRefusal = "Failed to registerReadTask, already have same read job";
constexpr const char* kReadTimedOut = "Failed to read dir, timeout";
constexpr const char* kEmptyDirsRefusal = "Failed to registerReadEmptyDirsTask, already have same read job";
constexpr const char* kEmptyDirsTimedOut = "Failed to read empty dirs, timeout";
constexpr const char* kRecursiveRefusal = "Failed to registerRemoveTask, already have same ReadRecursive job";

// Empties the map before the first completer fails, so code woken by a failure finds no pending
// read and cannot disturb the loop.
template <typename Map> void cancelAll(Map& tasks)
{
    for (auto& [key, pending] : std::exchange(tasks, {}))
        pending.completer.fail(std::make_exception_ptr(TaskCancelled{}));
}

// Gives the whole list or throws: an exception from one listing discards those already read. An
// empty array gives an empty vector.
std::vector<FileDirectory> parseListings(const Json& array)
{
    if (!array.is_array())
        throw std::invalid_argument("empty directories are no array");
    std::vector<FileDirectory> listings;
    listings.reserve(array.size());
    for (const Json& listing : array)
        listings.push_back(FileDirectory::fromJson(listing));
    return listings;
}

Json parseJson(const QString& text)
{
    try {
        return Json::parse(text.toStdString());
    } catch (const Json::exception& error) {
        // Malformed text leaves as the same exception type that parseListings throws for a
        // non-array.
        throw std::invalid_argument(error.what());
    }
}

} // namespace

FileFetcher::FileFetcher(std::function<QUuid()> getSessionID, std::function<TavrixImpl*()> core,
                         DeferredRunner* clock)
    : m_getSessionID(std::move(getSessionID)), m_core(std::move(core)), m_clock(clock)
{
    // m_clock is the pointer in use either way; m_ownClock only owns the fallback and still exists
    // while the destructor body cancels the timers.
    if (!m_clock) {
        m_ownClock = std::make_unique<QtDeferredRunner>();
        m_clock = m_ownClock.get();
    }
}

FileFetcher::~FileFetcher()
{
    *m_alive = false;
    // Scheduled callbacks hold `this` and a reference to one of the maps, so none may fire after
    // this point. The flag is cleared before the waiting reads fail: a requestThenRead that wakes
    // up then leaves the maps alone.
    for (const int timer : m_timers)
        m_clock->cancel(timer);
    // The waiting tasks end quietly.
    cancelAll(m_remoteTasks);
    cancelAll(m_readEmptyDirsTasks);
    cancelAll(m_readRecursiveTasks);
}

// Static, with the flag passed in, because after a wait the fetcher's own members may no longer
// exist.
void FileFetcher::checkAlive(const std::shared_ptr<bool>& alive)
{
    if (!*alive)
        throw TaskCancelled{};
}

TavrixImpl& FileFetcher::requireCore() const
{
    TavrixImpl* core = m_core ? m_core() : nullptr;
    if (!core)
        throw FetchError("no core binding");
    return *core;
}

// Not a coroutine: a refusal is thrown at the call itself, not when the returned task is awaited.
template <typename Key, typename T>
QCoro::Task<T> FileFetcher::registerIn(std::map<Key, Pending<T>>& tasks, Key key, const char* refusal,
                                       const char* timeout)
{
    if (tasks.count(key))
        throw FetchError(refusal);
    // Tells successive reads of one key apart. If read 1 of "/a" is answered after 0.5 s and read
    // 2 starts at 1 s, the timer of read 1 fires at 2 s, finds serial 2 and leaves it alone; read
    // 2 has until 3 s.
    const quint64 serial = m_nextSerial++;
    Pending<T>& pending = tasks[key];
    pending.serial = serial;
    const Completer<T> completer = pending.completer;
    // The timer is not stopped by an early answer; it fails only the read it was started for.
    auto timer = std::make_shared<int>(0);
    *timer = m_clock->schedule(kReadTimeout, [this, &tasks, key, serial, timeout, timer] {
        // The callback knows its own id through the shared int, which is filled in once schedule()
        // has returned.
        m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), *timer), m_timers.end());
        const auto it = tasks.find(key);
        if (it == tasks.end() || it->second.serial != serial)
            return;
        // The completer is copied out because erase destroys the entry. The key is freed before
        // the failure is delivered, so the waiter can register it again at once; the other
        // completions keep this order too.
        Completer<T> expired = it->second.completer;
        tasks.erase(it);
        expired.fail(std::make_exception_ptr(FetchError(timeout)));
    });
    m_timers.push_back(*timer);
    return completer.future();
}

template <typename Key, typename T>
QCoro::Task<T> FileFetcher::requestThenRead(std::map<Key, Pending<T>>& tasks, Key key, const char* refusal,
                                            const char* timeout, std::function<QCoro::Task<>()> request)
{
    // This copy of the flag outlives the fetcher, so the code after the wait can tell whether
    // members may still be touched.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QCoro::Task<T>> read;
    quint64 serial = 0;
    if (!tasks.count(key)) {
        read.emplace(registerIn(tasks, key, refusal, timeout));
        // registerIn takes the counter's value and then raises it: from 1, the read gets serial 1,
        // the counter stands at 2, and 2 - 1 gives the read's serial back.
        serial = m_nextSerial - 1;
    }
    std::exception_ptr failure;
    try {
        auto sent = request();
        co_await std::move(sent);
    } catch (...) {
        // Held back because the read may already have its answer; in that case the answer is
        // returned and this failure is dropped.
        failure = std::current_exception();
    }
    // Without a read of its own the call ends in an exception: the request's failure first, then
    // TaskCancelled if the fetcher is gone, otherwise the refusal.
    if (!read) {
        if (failure)
            std::rethrow_exception(failure);
        checkAlive(alive);
        throw FetchError(refusal);
    }
    if (failure && *alive) {
        // The request failed: so does its read, unless an answer already came.
        const auto it = tasks.find(key);
        // The serial check spares a newer read of the same key, registered after this one had
        // ended.
        if (it != tasks.end() && it->second.serial == serial) {
            Completer<T> failed = it->second.completer;
            tasks.erase(it);
            failed.fail(failure);
        }
    }
    // Gone meanwhile, the fetcher failed the read with TaskCancelled.
    co_return co_await std::move(*read);
}

QCoro::Task<FileDirectory> FileFetcher::registerReadTask(const QString& path)
{
    return registerIn(m_remoteTasks, path, kReadRefusal, kReadTimedOut);
}

QCoro::Task<std::vector<FileDirectory>> FileFetcher::registerReadEmptyDirsTask(const QString& path)
{
    return registerIn(m_readEmptyDirsTasks, path, kEmptyDirsRefusal, kEmptyDirsTimedOut);
}

QCoro::Task<FileDirectory> FileFetcher::registerReadRecursiveTask(int actId)
{
    return registerIn(m_readRecursiveTasks, actId, kRecursiveRefusal, kReadTimedOut);
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden)
{
    TavrixImpl& core = requireCore();
    const QUuid session = sessionId();
    // The reply carries the listing itself, so nothing is registered and kReadTimeout does not
    // apply.
    if (isLocal) {
        const QString text = co_await core.sessionReadLocalDirSync(session, path, showHidden);
        co_return FileDirectory::parse(text.toStdString());
    }
    // The request goes out before the registration: a second read of a pending key is still sent.
    std::function<QCoro::Task<>()> request = [&core, session, path, showHidden] {
        return core.sessionReadRemoteDir(session, path, showHidden);
    };
    auto read = requestThenRead(m_remoteTasks, path, kReadRefusal, kReadTimedOut, std::move(request));
    co_return co_await std::move(read);
}

QCoro::Task<std::vector<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal,
                                                                   bool showHidden)
{
    TavrixImpl& core = requireCore();
    const QUuid session = sessionId();
    if (isLocal) {
        const QString text = co_await core.sessionReadLocalEmptyDirsRecursiveSync(session, path, showHidden);
        co_return parseListings(parseJson(text));
    }
    std::function<QCoro::Task<>()> request = [&core, session, path, showHidden] {
        return core.sessionReadRemoteEmptyDirsRecursiveSync(session, path, showHidden);
    };
    auto read = requestThenRead(m_readEmptyDirsTasks, path, kEmptyDirsRefusal, kEmptyDirsTimedOut,
                                std::move(request));
    co_return co_await std::move(read);
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int actId, QString path, bool isLocal)
{
    TavrixImpl& core = requireCore();
    // Registered for both sides, unlike the other reads; the core's last argument is true for the
    // remote side. Listings are matched by id only from 1 up, so `actId` must be at least 1 for
    // one to reach this read.
    std::function<QCoro::Task<>()> request = [&core, session = sessionId(), actId, path, isLocal] {
        return core.sessionReadDirToRemoveRecursive(session, actId, path, !isLocal);
    };
    auto read =
        requestThenRead(m_readRecursiveTasks, actId, kRecursiveRefusal, kReadTimedOut, std::move(request));
    co_return co_await std::move(read);
}

void FileFetcher::tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal)
{
    // Only the presence of `isLocal` counts here; its text is not looked at.
    if (!value || !isLocal)
        return;
    try {
        tryCompleteTask(FileDirectory::parse(value->toStdString()));
    } catch (const std::exception& error) {
        // Unreadable text gives no key to look up, so the read it was meant for stays pending,
        // normally until its timeout.
        qWarning().noquote() << QStringLiteral("tryCompleteJob err: ") + QString::fromUtf8(error.what());
    }
}

void FileFetcher::tryCompleteTask(FileDirectory listing)
{
    Completer<FileDirectory> completer;
    // The id decides the map: id 0 with path "/home" ends the folder read of "/home", while id 7
    // ends the recursive read 7 whatever its path. A listing without a pending read is dropped.
    if (listing.id < 1) {
        const auto it = listing.path.isEmpty() ? m_remoteTasks.end() : m_remoteTasks.find(listing.path);
        if (it == m_remoteTasks.end())
            return;
        completer = it->second.completer;
        m_remoteTasks.erase(it);
    } else {
        const auto it = m_readRecursiveTasks.find(listing.id);
        if (it == m_readRecursiveTasks.end())
            return;
        completer = it->second.completer;
        m_readRecursiveTasks.erase(it);
    }
    completer.complete(std::move(listing));
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value,
                                           const std::optional<QString>& isLocal)
{
    if (!value || !isLocal)
        return;
    try {
        // All parsing comes before the lookup, so a malformed list leaves the read pending. The
        // path in the answer must equal the requested one exactly.
        const Json object = json_fields::objectOf(parseJson(*value), "empty directories");
        const QString path = json_fields::text(object, "path");
        std::vector<FileDirectory> listings = parseListings(json_fields::member(object, "empty_dirs"));
        const auto it = m_readEmptyDirsTasks.find(path);
        if (it == m_readEmptyDirsTasks.end())
            return;
        Completer<std::vector<FileDirectory>> completer = it->second.completer;
        m_readEmptyDirsTasks.erase(it);
        completer.complete(std::move(listings));
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("tryCompleteJob err: ") + QString::fromUtf8(error.what());
    }
}

void FileFetcher::tryCompleteRecursiveTaskWithError(int actId, const QString& error)
{
    const auto it = m_readRecursiveTasks.find(actId);
    if (it == m_readRecursiveTasks.end())
        return;
    Completer<FileDirectory> completer = it->second.completer;
    m_readRecursiveTasks.erase(it);
    completer.fail(std::make_exception_ptr(FetchError(error.toStdString())));
}
