// A hand-written connection-manager core and window: answers from fields, and a log of what was asked.
#pragma once

#include "models/cm_core_calls.h"

#include <QMap>
#include <QStringList>

#include <optional>

// Test code fills the public fields, the code under test calls the overrides, and the test then
// reads calls to see what was asked and in what order. Commands log their name and arguments as
// one space-separated entry, while the config, length, click time and option queries answer
// without leaving a trace. A command changes none of the answer fields: after cmCloseConnection,
// for example, clientsLength and clientsState stay as they were until the test sets them. No
// coroutine here waits for anything, so an answer is ready without the event loop.
class FakeCmCore final : public CmCoreCalls {
public:
    QString clientsState = QStringLiteral("[]");
    int clientsLength = 0; // what cmCheckClientsLength and cmGetClientsLength compare with
    // In these three maps a key that was not set reads as an empty string, not as an error.
    QMap<QString, QString> config;
    QMap<QString, QString> localOptions;
    QMap<QString, QString> buildinOptions;
    QString privacyImpls = QStringLiteral("[]");
    bool canElevate = false;
    double clickTime = 0;
    // Called after the request is logged and before the task completes, so a test can change
    // clickTime between the request and the later cmGetClickTime.
    std::function<void()> onCheckClickTime; // runs inside cmCheckClickTime
    QStringList calls;

    QCoro::Task<QString> cmGetConfig(QString name) override { co_return config.value(name); }
    QCoro::Task<QString> cmGetClientsState() override
    {
        calls << QStringLiteral("cmGetClientsState");
        co_return QString(clientsState);
    }
    QCoro::Task<int> cmGetClientsLength() override { co_return int(clientsLength); }
    // Empty means the caller's number already agrees. Otherwise the fake's number comes back as
    // text: asked with 0 while clientsLength is 5, it answers "5".
    QCoro::Task<std::optional<QString>> cmCheckClientsLength(int length) override
    {
        if (length == clientsLength)
            co_return std::nullopt;
        co_return QString::number(clientsLength);
    }
    QCoro::Task<> cmLoginRes(int connId, bool accepted) override
    {
        // The bool is formatted as a number, so refusing connection 1 is logged as "cmLoginRes 1
        // 0". Tests must match that form, not "false".
        log(QStringLiteral("cmLoginRes %1 %2").arg(connId).arg(accepted));
        co_return;
    }
    QCoro::Task<> cmCloseConnection(int connId) override
    {
        log(QStringLiteral("cmCloseConnection %1").arg(connId));
        co_return;
    }
    QCoro::Task<> cmRemoveDisconnectedConnection(int connId) override
    {
        log(QStringLiteral("cmRemoveDisconnectedConnection %1").arg(connId));
        co_return;
    }
    QCoro::Task<> cmSwitchPermission(int connId, QString name, bool enabled) override
    {
        log(QStringLiteral("cmSwitchPermission %1 %2 %3").arg(connId).arg(name).arg(enabled));
        co_return;
    }
    QCoro::Task<> cmSwitchBack(int connId) override
    {
        log(QStringLiteral("cmSwitchBack %1").arg(connId));
        co_return;
    }
    QCoro::Task<> cmElevatePortable(int connId) override
    {
        log(QStringLiteral("cmElevatePortable %1").arg(connId));
        co_return;
    }
    QCoro::Task<> cmHandleIncomingVoiceCall(int id, bool accept) override
    {
        log(QStringLiteral("cmHandleIncomingVoiceCall %1 %2").arg(id).arg(accept));
        co_return;
    }
    QCoro::Task<> cmCloseVoiceCall(int id) override
    {
        log(QStringLiteral("cmCloseVoiceCall %1").arg(id));
        co_return;
    }
    QCoro::Task<> cmCheckClickTime(int connId) override
    {
        log(QStringLiteral("cmCheckClickTime %1").arg(connId));
        if (onCheckClickTime)
            onCheckClickTime();
        co_return;
    }
    QCoro::Task<double> cmGetClickTime() override { co_return double(clickTime); }
    QCoro::Task<> mainStartService() override
    {
        log(QStringLiteral("mainStartService"));
        co_return;
    }
    bool cmCanElevate() override { return canElevate; }
    QString mainGetLocalOption(const QString& key) override { return localOptions.value(key); }
    QString mainSupportedPrivacyModeImpls() override { return privacyImpls; }
    QString mainGetBuildinOption(const QString& key) override { return buildinOptions.value(key); }

private:
    void log(const QString& call) { calls << call; }
};

// Records window requests as single words and keeps no notion of being shown or hidden. A test
// that wants the steps of one phase clears calls first and then compares the whole list.
class FakeCmWindow final : public CmWindowControl {
public:
    QStringList calls;
    QCoro::Task<> showCmWindow() override
    {
        calls << QStringLiteral("show");
        co_return;
    }
    QCoro::Task<> hideCmWindow() override
    {
        calls << QStringLiteral("hide");
        co_return;
    }
    QCoro::Task<> bringToFront() override
    {
        calls << QStringLiteral("front");
        co_return;
    }
    void minimize() override { calls << QStringLiteral("minimize"); }
    void closeForReal() override { calls << QStringLiteral("close"); }
    // Counts entries equal to the whole word, not entries that contain it.
    int count(const char* call) const { return int(calls.count(QLatin1String(call))); }
};
