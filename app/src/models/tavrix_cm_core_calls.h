// The connection manager's core operations over the window's bindings.
#pragma once

#include "models/cm_core_calls.h"

// A forward declaration is enough here, as the class holds just a reference; the source file
// includes the full type.
class PlatformFFI;

// Lives beside its window's PlatformFFI (not owned), whose init() has run.
class TavrixCmCoreCalls final : public CmCoreCalls {
public:
    // Stores the reference and calls nothing; each method asks for the bindings anew when it runs.
    explicit TavrixCmCoreCalls(PlatformFFI& ffi) : m_ffi(ffi) {}

    // Coroutines take their strings by value, since a reference could dangle once the coroutine
    // has suspended.
    QCoro::Task<QString> cmGetConfig(QString name) override;
    QCoro::Task<QString> cmGetClientsState() override;
    QCoro::Task<int> cmGetClientsLength() override;
    QCoro::Task<std::optional<QString>> cmCheckClientsLength(int length) override;
    QCoro::Task<> cmLoginRes(int connId, bool accepted) override;
    QCoro::Task<> cmCloseConnection(int connId) override;
    QCoro::Task<> cmRemoveDisconnectedConnection(int connId) override;
    QCoro::Task<> cmSwitchPermission(int connId, QString name, bool enabled) override;
    QCoro::Task<> cmSwitchBack(int connId) override;
    QCoro::Task<> cmElevatePortable(int connId) override;
    QCoro::Task<> cmHandleIncomingVoiceCall(int id, bool accept) override;
    QCoro::Task<> cmCloseVoiceCall(int id) override;
    QCoro::Task<> cmCheckClickTime(int connId) override;
    QCoro::Task<double> cmGetClickTime() override;
    QCoro::Task<> mainStartService() override;
    // This and the methods below are synchronous, so a const reference argument stays valid for
    // the whole call.
    bool cmCanElevate() override;
    QString mainGetLocalOption(const QString& key) override;
    QString mainSupportedPrivacyModeImpls() override;
    QString mainGetBuildinOption(const QString& key) override;

private:
    PlatformFFI& m_ffi; // not owned
};
