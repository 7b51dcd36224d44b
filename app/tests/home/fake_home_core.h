// A hand-written core for the home page: answers from fields, and a log of what was asked.
#pragma once

#include "models/home_core_calls.h"

#include <QMap>
#include <QStringList>

#include <stdexcept>

// Answers are returned as copies: the task's promise moves from what co_return names.
class FakeHomeCore final : public HomeCoreCalls {
public:
    QString myId = QStringLiteral("123456789");
    QString temporaryPassword = QStringLiteral("abc123");
    // A key that is not in the map reads as an empty string, and so as false in mainGetBoolOption.
    QMap<QString, QString> options;
    QString error;
    // Handed out as raw text, so a test that needs another status replaces the whole string.
    QString connectStatus = QStringLiteral(R"({"status_num":1,"video_conn_count":0})");
    bool publicServer = true;
    bool incomingOnly = false;
    bool outgoingOnly = false;
    bool disableSettings = false;
    bool disableInstallation = false;
    bool disableAccount = false;
    bool pluginFeature = false;
    bool installed = true;
    bool lowerVersion = false;
    QMap<QString, QString> buildinOptions;
    bool blockable = false;
    int failErrorCalls = 0; // that many mainGetError calls fail
    // Filled in call order, but only by the methods that append to it. The plain getters leave no
    // trace here.
    QStringList calls;

    // Nothing in these coroutines waits, and a QCoro task starts at once, so the field is read
    // when the method is called, not when the task is awaited.
    QCoro::Task<QString> mainGetMyId() override { co_return QString(myId); }
    QCoro::Task<QString> mainGetTemporaryPassword() override { co_return QString(temporaryPassword); }
    QCoro::Task<> mainUpdateTemporaryPassword() override
    {
        calls << QStringLiteral("mainUpdateTemporaryPassword");
        co_return;
    }
    QCoro::Task<QString> mainGetOption(QString key) override { co_return options.value(key); }
    QCoro::Task<bool> mainGetBoolOption(QString key) override
    {
        // Only an exact "Y" counts: "y" or a missing key gives false.
        co_return options.value(key) == QLatin1String("Y");
    }
    QCoro::Task<QString> mainGetError() override
    {
        // Logged before the possible throw, so failed attempts are counted too.
        calls << QStringLiteral("mainGetError");
        // With failErrorCalls at 2, two calls throw and bring it down to 0, and the third returns
        // error. The exception stays in the task and reaches the caller when it is awaited.
        if (failErrorCalls > 0) {
            --failErrorCalls;
            throw std::runtime_error("core call failed");
        }
        co_return QString(error);
    }
    QCoro::Task<QString> mainGetConnectStatus() override { co_return QString(connectStatus); }
    QCoro::Task<bool> mainIsUsingPublicServer() override { co_return bool(publicServer); }
    QCoro::Task<QString> mainGetCommon(QString key) override
    {
        // The key becomes part of the entry after one space, so a test can tell which question was
        // asked.
        calls << QStringLiteral("mainGetCommon ") + key;
        co_return QStringLiteral("{\"answer\":true}");
    }
    QCoro::Task<bool> optionSynced() override { co_return true; }
    QCoro::Task<bool> canBeBlocked() override { co_return bool(blockable); }
    // From here on the answers are plain values, which lets computeTabKeys be called without
    // awaiting anything.
    bool isIncomingOnly() override { return incomingOnly; }
    bool isOutgoingOnly() override { return outgoingOnly; }
    bool isCustomClient() override { return false; }
    bool isDisableSettings() override { return disableSettings; }
    bool isDisableInstallation() override { return disableInstallation; }
    bool isDisableAccount() override { return disableAccount; }
    bool pluginFeatureIsEnabled() override { return pluginFeature; }
    bool mainIsInstalled() override { return installed; }
    bool mainIsInstalledLowerVersion() override { return lowerVersion; }
    bool mainGotoInstall() override
    {
        calls << QStringLiteral("mainGotoInstall");
        return true;
    }
    bool mainUpdateMe() override
    {
        calls << QStringLiteral("mainUpdateMe");
        return true;
    }
    // A missing option gives an empty string, which is not "Y" and so hides no tab.
    QString mainGetBuildinOption(const QString& key) override { return buildinOptions.value(key); }
    // Returns the key itself, so texts can be compared without any language data.
    QString translate(const QString& name) override { return name; }
};
