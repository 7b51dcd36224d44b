// The settings' core calls for tests: option stores in maps, a set of fixed keys, and writes that can
// be told never to show.
#pragma once

#include "models/settings_draft_native.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// The coroutine setters never suspend, so a write has taken effect by the time the call returns
// and tests need no event loop for it. The three option setters share `write()`; the other calls
// answer straight from the public fields, which tests change at will.
class FakeSettingsCore final : public SettingsCoreCalls {
public:
    // A key that was never set reads as an empty string, the same as one set to empty.
    QMap<QString, QString> local, server, defaults;
    QSet<QString> fixed;
    QSet<QString> ignoredWrites; // keys whose writes never show
    QStringList writes;          // "key=value", in order
    bool shareRdp = false;
    QString version = "1.5.6", buildDate = "2026-12-01", fingerprint = "ab cd";
    QString waylandToken;
    QString waylandClearAnswer;
    QStringList waylandCalls;

    QString mainGetLocalOption(const QString& key) override { return local.value(key); }
    QCoro::Task<> mainSetLocalOption(QString key, QString value) override
    {
        co_return write(local, key, value);
    }
    QString mainGetOptionSync(const QString& key) override { return server.value(key); }
    QCoro::Task<> mainSetOption(QString key, QString value) override { co_return write(server, key, value); }
    QString mainGetUserDefaultOption(const QString& key) override { return defaults.value(key); }
    QCoro::Task<> mainSetUserDefaultOption(QString key, QString value) override
    {
        co_return write(defaults, key, value);
    }
    bool mainIsShareRdp() override { return shareRdp; }
    // Bypasses `write()`: a change here is not listed in `writes` and can't be held back by
    // `ignoredWrites`.
    QCoro::Task<> mainSetShareRdp(bool enable) override
    {
        shareRdp = enable;
        co_return;
    }
    bool mainIsOptionFixed(const QString& key) override { return fixed.contains(key); }
    bool isCustomClient() override { return false; }
    QCoro::Task<> mainChangeLanguage(QString) override { co_return; }
    QCoro::Task<QString> mainGetVersion() override { co_return version; }
    QCoro::Task<QString> mainGetBuildDate() override { co_return buildDate; }
    QCoro::Task<QString> mainGetFingerprint() override { co_return fingerprint; }
    QString mainResolveAvatarUrl(const QString& avatar) override { return avatar; }
    // "clear" drops the token only if `waylandClearAnswer` is empty; a non-empty answer is
    // returned with the token left in place. Any other value just reads the token.
    QCoro::Task<QString> mainHandleWaylandScreencastRestoreToken(QString value) override
    {
        waylandCalls << value;
        if (value == "clear") {
            if (waylandClearAnswer.isEmpty())
                waylandToken.clear();
            co_return waylandClearAnswer;
        }
        co_return waylandToken;
    }

private:
    // Logs before deciding whether to store, so an ignored write still appears in `writes` while a
    // later read returns the old value.
    void write(QMap<QString, QString>& store, const QString& key, const QString& value)
    {
        writes << key + "=" + value;
        if (!ignoredWrites.contains(key))
            store[key] = value;
    }
};
