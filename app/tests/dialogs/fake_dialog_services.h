// DialogServices for tests: translations from a table, options in a map, every core call and
// opened link recorded.
#pragma once

#include "common/connection_closer.h"
#include "common/dialog_services.h"

#include <QMap>
#include <QStringList>

// Stands in for the closer with answers a test can set. closeBy() closes nothing and only notes
// the request, so a test can check what was asked for and in which order.
class FakeConnectionCloser : public ConnectionCloser {
public:
    bool terminal = false;
    // Empty unless a test sets it; callers get a copy of the function.
    std::function<QCoro::Task<>()> hook;
    QStringList closed; // the key, or "<selected>"

    bool isTerminal() const override { return terminal; }
    std::function<QCoro::Task<>()> closeWindowHook() const override { return hook; }
    void closeBy(const std::optional<QString>& key) override { closed.append(key.value_or("<selected>")); }
};

// Reads are answered from public members that a test fills beforehand. Session ids are ignored, so
// options are the same for every session. Apart from shouldBeBlocked(), which awaits the check it
// is given, the coroutines here finish without suspending.
class FakeDialogServices : public DialogServices {
public:
    QMap<QString, QString> translations;
    bool dark = false;
    bool portForward = false;
    QMap<QString, QString> localOptions;
    QMap<QString, QString> buildinOptions;
    QMap<QString, QString> sessionOptions;
    bool presetPassword = false;
    // One entry per recorded call: the method's name, then the key and value if it has them,
    // separated by spaces.
    QStringList calls;
    QList<QUrl> opened;
    // Not owned: a test that sets it keeps the object alive itself.
    ConnectionCloser* closer = nullptr;

    QString translate(const QString& text) override { return translations.value(text, text); }
    bool isDarkTheme() override { return dark; }
    bool isPortForwardWindow() override { return portForward; }
    QString getLocalFlutterOption(const QString& key) override { return localOptions.value(key); }
    // Records the call and also stores the value, so a later getLocalFlutterOption() returns it.
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override
    {
        calls.append("setLocalFlutterOption " + key + " " + value);
        localOptions[key] = value;
        co_return;
    }
    QString getBuildinOption(const QString& key) override { return buildinOptions.value(key); }
    QCoro::Task<> sessionSetCommon(QUuid, QString key, QString value) override
    {
        calls.append("sessionSetCommon " + key + " " + value);
        co_return;
    }
    // Tells an option that was never set, which gives nullopt, from one set to an empty string.
    QCoro::Task<std::optional<QString>> sessionGetFlutterOption(QUuid, QString key) override
    {
        if (!sessionOptions.contains(key))
            co_return std::nullopt;
        co_return sessionOptions.value(key);
    }
    QCoro::Task<> sessionCtrlAltDel(QUuid) override
    {
        calls.append("sessionCtrlAltDel");
        co_return;
    }
    QCoro::Task<> sessionLockScreen(QUuid) override
    {
        calls.append("sessionLockScreen");
        co_return;
    }
    QCoro::Task<bool> isPresetPassword() override { co_return presetPassword; }
    // What the remote-block test decides.
    bool blockDecision = true;
    // Blocks only if the check, when there is one, allows it and the test's decision agrees: a
    // check that returns false gives false whatever blockDecision says. The result is written
    // after the check completes, so the observable must live until then.
    QCoro::Task<> shouldBeBlocked(Observable<bool>& block, QObject*,
                                  std::function<QCoro::Task<bool>()> check) override
    {
        calls.append("shouldBeBlocked");
        bool allowed = true;
        if (check)
            allowed = co_await check();
        block.set(allowed && blockDecision);
    }
    void openUrl(const QUrl& url) override { opened.append(url); }
    ConnectionCloser* connectionCloser() override { return closer; }
};
