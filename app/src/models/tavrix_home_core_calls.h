// The home page's core operations over the window's bindings.
#pragma once

#include "models/home_core_calls.h"
#include "utils/option_helpers.h"

// Declared only, because the member is a reference; OptionHelpers is held by value and therefore
// needs its header.
class PlatformFFI;

// Lives beside its window's PlatformFFI (not owned), whose init() has run.
class TavrixHomeCoreCalls final : public HomeCoreCalls {
public:
    // Both members work on the same PlatformFFI, so direct calls and helper calls reach the same
    // window's bindings.
    explicit TavrixHomeCoreCalls(PlatformFFI& ffi) : m_ffi(ffi), m_options(ffi) {}

    QCoro::Task<QString> mainGetMyId() override;
    QCoro::Task<QString> mainGetTemporaryPassword() override;
    QCoro::Task<> mainUpdateTemporaryPassword() override;
    // The key is copied into the coroutine frame, so the caller may drop its string before the
    // task ends.
    QCoro::Task<QString> mainGetOption(QString key) override;
    QCoro::Task<bool> mainGetBoolOption(QString key) override;
    QCoro::Task<QString> mainGetError() override;
    QCoro::Task<QString> mainGetConnectStatus() override;
    QCoro::Task<bool> mainIsUsingPublicServer() override;
    QCoro::Task<QString> mainGetCommon(QString key) override;
    QCoro::Task<bool> optionSynced() override;
    QCoro::Task<bool> canBeBlocked() override;
    bool isIncomingOnly() override;
    bool isOutgoingOnly() override;
    bool isCustomClient() override;
    bool isDisableSettings() override;
    bool isDisableInstallation() override;
    bool isDisableAccount() override;
    bool pluginFeatureIsEnabled() override;
    bool mainIsInstalled() override;
    bool mainIsInstalledLowerVersion() override;
    bool mainGotoInstall() override;
    bool mainUpdateMe() override;
    // Not a coroutine: the reference is used up before the call returns.
    QString mainGetBuildinOption(const QString& key) override;
    QString translate(const QString& name) override;

private:
    PlatformFFI& m_ffi; // not owned
    // Built from the constructor's ffi; it must not be used after that PlatformFFI has ended.
    OptionHelpers m_options;
};
