/*
 * Holds staged setting texts by key and writes them as one batch. A staged text is compared with
 * the live value read at its first staging, and reads answer from the staged text first. save runs
 * saveEntries, which sends each entry through writeChecked and goes back over the written ones on
 * failure. m_saving locks the entries for the whole save, because saveEntries keeps pointers into
 * them across its waits.
 */
#include "models/settings_draft.h"

#include "common/lifetime_guard.h"
#include "generated_bridge/core_call_error.h"
#include "utils/deferred_runner.h"

#include <algorithm>
#include <exception>

SettingsDraftError::SettingsDraftError(const QString& message)
    : std::runtime_error(("Bad state: " + message).toStdString()), m_message(message)
{
}

QString settingsErrorText(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->message.isEmpty() ? core->toString() : core->message;
    return QString::fromStdString(error.what());
}

SettingsDraft::SettingsDraft(DeferredRunner& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

QString SettingsDraft::value(const QString& key, const std::function<QString()>& liveGetter) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&key](const auto& entry) { return entry.first == key; });
    if (it != m_entries.end())
        return it->second.staged;
    return liveGetter ? liveGetter() : QString();
}

void SettingsDraft::stage(const QString& key, const QString& value, DraftEntry::Read read,
                          DraftEntry::Write write)
{
    if (m_saving)
        throw SettingsDraftError(QString::fromLatin1(kSaving));
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&key](const auto& entry) { return entry.first == key; });
    // With a live value of "N", staging "Y" adds an entry and staging "N" again removes it, so
    // dirty() means a real difference.
    if (it == m_entries.end()) {
        // read is called before it is moved, as braces evaluate left to right.
        DraftEntry entry{read ? read() : QString(), std::move(read), std::move(write), value};
        if (value != entry.original)
            m_entries.emplace_back(key, std::move(entry));
    } else if (value == it->second.original) {
        m_entries.erase(it);
    } else {
        it->second.staged = value;
    }
    emit changed();
}

void SettingsDraft::discard()
{
    if (m_saving)
        return;
    m_entries.clear();
    emit changed();
}

void SettingsDraft::setSaving(bool saving)
{
    m_saving = saving;
    emit changed();
}

// Takes the entry and value by copy, so they live in the coroutine across its waits. A write
// counts only once a read returns the same text, tried 20 times at 50 ms, about a second in all.
QCoro::Task<> SettingsDraft::writeChecked(DraftEntry entry, QString value)
{
    LifetimeGuard guard(this);
    co_await entry.write(value);
    guard.check();
    for (int read = 0; read < kVerifyReads; ++read) {
        if (entry.read() == value)
            co_return;
        co_await sleepOn(m_clock, kVerifyIntervalMs);
        guard.check();
    }
    throw SettingsDraftError(QString::fromLatin1(kNotApplied));
}

QCoro::Task<> SettingsDraft::saveEntries()
{
    LifetimeGuard guard(this);
    std::exception_ptr failure;
    std::vector<const DraftEntry*> written;
    try {
        // All originals are checked before the first write, so a change from outside ends the save
        // with nothing to roll back.
        for (const auto& [key, entry] : m_entries) {
            if (entry.read() != entry.original)
                throw SettingsDraftError(QString::fromLatin1(kChangedMeanwhile));
        }
        for (const auto& [key, entry] : m_entries) {
            // Noted before the write, as a write that fails may still have taken effect and needs
            // its original back.
            written.push_back(&entry);
            co_await writeChecked(entry, entry.staged);
            guard.check();
        }
        m_entries.clear();
        co_return;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    bool rollbackFailed = false;
    // Newest first; one failed restore does not stop the others.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        try {
            co_await writeChecked(**it, (*it)->original);
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            rollbackFailed = true;
        }
        guard.check();
    }
    if (rollbackFailed)
        throw SettingsDraftError(QString::fromLatin1(kRollbackFailed));
    std::rethrow_exception(failure);
}

QCoro::Task<> SettingsDraft::save()
{
    if (m_saving)
        throw SettingsDraftError(QString::fromLatin1(kSaving));
    LifetimeGuard guard(this);
    setSaving(true);
    try {
        co_await saveEntries();
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        guard.check();
        // Set before setSaving emits changed, so listeners see the new error; the entries stay
        // staged for another try.
        m_lastError = settingsErrorText(error);
        setSaving(false);
        throw;
    }
    guard.check();
    m_lastError.clear();
    setSaving(false);
}
