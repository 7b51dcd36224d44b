// A toolbar core whose answers the test holds: stored options in maps, writes recorded, and
// asynchronous reads that wait until released (in any order) when `holdReads` is set.
#pragma once

#include "common/completer.h"
#include "generated_bridge/task_cancelled.h"
#include "widgets/toolbar/toolbar_core_calls.h"

#include <QMap>
#include <QStringList>

#include <stdexcept>
#include <utility>

// Answers the toolbar's core calls from maps and lists that a test fills and reads directly. The
// option and toggle setters store the value first and then add a line to `writes`, so both the
// result and the order of writes can be checked. The two session reads pass through `wait`, which
// parks them in `held` while `holdReads` is set; `release` or `close` ends them, and only after
// that is the answer looked up.
class ScriptedToolbarCore final : public ToolbarCoreCalls {
public:
    QMap<QString, QString> flutterOptions;
    QMap<QString, QString> localOptions;
    QMap<QString, QString> peerOptions; // one session
    QMap<QString, bool> toggles;
    QStringList failingReads; // names whose reads fail
    QStringList writes;       // "peer name=value", "local name=value", "flutter name=value", "toggle name"
    QStringList inputs;
    bool holdReads = false;

    struct Held {
        QString name;
        Completer<bool> release;
    };
    QList<std::shared_ptr<Held>> held;

    // Lets the held read of `name` answer; false when none waits.
    bool release(const QString& name)
    {
        // The search starts at the oldest entry. With "a", "b", "a" held, the first release of "a"
        // takes index 0 and a second one takes the later read.
        for (int i = 0; i < held.size(); ++i) {
            if (held[i]->name == name) {
                // The entry leaves the list before it completes, so code resumed by the completion
                // finds `held` without it and may add new reads.
                const auto entry = held.takeAt(i);
                entry->release.complete(true);
                return true;
            }
        }
        return false;
    }
    // As a window's ports when it closes: every read still held ends with TaskCancelled.
    void close()
    {
        // The exchange empties `held` before the first failure, so a reader that resumes during
        // the loop cannot change the list being walked.
        for (const auto& entry : std::exchange(held, {}))
            entry->release.fail(std::make_exception_ptr(TaskCancelled{}));
    }
    QStringList heldNames() const
    {
        QStringList names;
        for (const auto& entry : held)
            names.append(entry->name);
        return names;
    }

    QString getLocalFlutterOption(const QString& key) override { return flutterOptions.value(key); }
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override
    {
        flutterOptions[key] = value;
        writes.append(QStringLiteral("flutter %1=%2").arg(key, value));
        co_return;
    }
    QString mainGetLocalOption(const QString& key) override { return localOptions.value(key); }
    QCoro::Task<> mainSetLocalOption(QString key, QString value) override
    {
        localOptions[key] = value;
        writes.append(QStringLiteral("local %1=%2").arg(key, value));
        co_return;
    }
    bool mainGetLocalBoolOptionSync(const QString& key) override
    {
        return localOptions.value(key) == QLatin1String("Y");
    }
    QCoro::Task<std::optional<bool>> sessionGetToggleOption(QUuid, QString name) override
    {
        // The failure list and the map are consulted after the wait, so a test can change either
        // while the read is held. A name that was never stored gives nullopt, which differs from a
        // stored false.
        co_await wait(name);
        if (failingReads.contains(name))
            throw std::runtime_error("read failed");
        if (!toggles.contains(name))
            co_return std::nullopt;
        co_return toggles.value(name);
    }
    QCoro::Task<> sessionToggleOption(QUuid, QString name) override
    {
        // A name not stored yet counts as false, so its first toggle stores true.
        toggles[name] = !toggles.value(name);
        writes.append(QStringLiteral("toggle %1").arg(name));
        co_return;
    }
    QCoro::Task<std::optional<QString>> sessionGetOption(QUuid, QString name) override
    {
        co_await wait(name);
        if (!peerOptions.contains(name))
            co_return std::nullopt;
        co_return peerOptions.value(name);
    }
    QCoro::Task<> sessionPeerOption(QUuid, QString name, QString value) override
    {
        peerOptions[name] = value;
        writes.append(QStringLiteral("peer %1=%2").arg(name, value));
        co_return;
    }
    QCoro::Task<> sessionInputString(QUuid, QString text) override
    {
        inputs.append(text);
        co_return;
    }

private:
    QCoro::Task<> wait(const QString& name)
    {
        if (!holdReads)
            co_return;
        auto entry = std::make_shared<Held>();
        // The name is copied into the entry before the coroutine suspends, so nothing depends on
        // the reference afterwards.
        entry->name = name;
        held.append(entry);
        co_await entry->release.future();
    }
};
