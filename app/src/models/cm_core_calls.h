// The core operations of the connection manager's model and window.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Implemented over TavrixImpl by TavrixCmCoreCalls; tests use a hand-written double. Async calls
// throw what the core call throws.
class CmCoreCalls {
public:
    virtual ~CmCoreCalls() = default;

    virtual QCoro::Task<QString> cmGetConfig(QString name) = 0;
    virtual QCoro::Task<QString> cmGetClientsState() = 0;
    virtual QCoro::Task<int> cmGetClientsLength() = 0;
    // None when the core holds exactly `length` clients.
    virtual QCoro::Task<std::optional<QString>> cmCheckClientsLength(int length) = 0;
    virtual QCoro::Task<> cmLoginRes(int connId, bool accepted) = 0;
    virtual QCoro::Task<> cmCloseConnection(int connId) = 0;
    virtual QCoro::Task<> cmRemoveDisconnectedConnection(int connId) = 0;
    virtual QCoro::Task<> cmSwitchPermission(int connId, QString name, bool enabled) = 0;
    virtual QCoro::Task<> cmSwitchBack(int connId) = 0;
    virtual QCoro::Task<> cmElevatePortable(int connId) = 0;
    virtual QCoro::Task<> cmHandleIncomingVoiceCall(int id, bool accept) = 0;
    virtual QCoro::Task<> cmCloseVoiceCall(int id) = 0;
    virtual QCoro::Task<> cmCheckClickTime(int connId) = 0;
    virtual QCoro::Task<double> cmGetClickTime() = 0;
    virtual QCoro::Task<> mainStartService() = 0;
    virtual bool cmCanElevate() = 0;
    virtual QString mainGetLocalOption(const QString& key) = 0;
    virtual QString mainSupportedPrivacyModeImpls() = 0;
    virtual QString mainGetBuildinOption(const QString& key) = 0;
};

// The connection-manager window as its model drives it; handed down by the window's start-up.
class CmWindowControl {
public:
    virtual ~CmWindowControl() = default;
    virtual QCoro::Task<> showCmWindow() = 0;
    virtual QCoro::Task<> hideCmWindow() = 0;
    // windowOnTop with no window id.
    virtual QCoro::Task<> bringToFront() = 0;
    virtual void minimize() = 0;
    // Closes the window for real, ending the process.
    virtual void closeForReal() = 0;
};
