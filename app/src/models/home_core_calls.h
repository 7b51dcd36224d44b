// The core operations the home page, its status line and the own-ID model use.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Implemented over TavrixImpl by TavrixHomeCoreCalls; tests use a hand-written double. Async
// calls throw what the core call throws.
class HomeCoreCalls {
public:
    virtual ~HomeCoreCalls() = default;

    virtual QCoro::Task<QString> mainGetMyId() = 0;
    virtual QCoro::Task<QString> mainGetTemporaryPassword() = 0;
    virtual QCoro::Task<> mainUpdateTemporaryPassword() = 0;
    virtual QCoro::Task<QString> mainGetOption(QString key) = 0;
    // True only when the option is "Y".
    virtual QCoro::Task<bool> mainGetBoolOption(QString key) = 0;
    virtual QCoro::Task<QString> mainGetError() = 0;
    virtual QCoro::Task<QString> mainGetConnectStatus() = 0;
    virtual QCoro::Task<bool> mainIsUsingPublicServer() = 0;
    virtual QCoro::Task<QString> mainGetCommon(QString key) = 0;
    virtual QCoro::Task<bool> optionSynced() = 0;
    // Whether local controls may be blocked while the computer is operated from the remote side.
    virtual QCoro::Task<bool> canBeBlocked() = 0;

    virtual bool isIncomingOnly() = 0;
    virtual bool isOutgoingOnly() = 0;
    virtual bool isCustomClient() = 0;
    virtual bool isDisableSettings() = 0;
    virtual bool isDisableInstallation() = 0;
    virtual bool isDisableAccount() = 0;
    virtual bool pluginFeatureIsEnabled() = 0;
    virtual bool mainIsInstalled() = 0;
    virtual bool mainIsInstalledLowerVersion() = 0;
    virtual bool mainGotoInstall() = 0;
    virtual bool mainUpdateMe() = 0;
    virtual QString mainGetBuildinOption(const QString& key) = 0;
    virtual QString translate(const QString& name) = 0;
};
