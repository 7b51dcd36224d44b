// The core operations the window frame uses, behind one small interface so the frame's decisions
// can be driven without a loaded core. The application implements it over TavrixImpl.
#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

class FrameCoreCalls {
public:
    virtual ~FrameCoreCalls() = default;

    // Stored window frames.
    virtual QString getLocalFlutterOption(const QString& key) = 0;
    virtual QCoro::Task<> setLocalFlutterOption(const QString& key, const QString& value) = 0;
    virtual QString getPeerFlutterOption(const QString& peerId, const QString& key) = 0;
    virtual void setPeerFlutterOption(const QString& peerId, const QString& key, const QString& value) = 0;
    // "DISABLE_TAVRIX_RESTORE_WINDOW_POSITION".
    virtual QString restoreDisabledEnv() = 0;
    // Sets "IS_TERMINAL_ADMIN" to "Y".
    virtual void setTerminalAdminEnv() = 0;
    virtual QString getDisplays() = 0;
    virtual bool currentIsWayland() = 0;

    // Build flags and options.
    virtual bool isIncomingOnly() = 0;
    virtual bool isOutgoingOnly() = 0;
    virtual QString getLocalOption(const QString& key) = 0;
    virtual QString getBuildinOption(const QString& key) = 0;

    // Links and connections.
    virtual QString uriPrefix() = 0;
    virtual QCoro::Task<QString> handleRelayId(const QString& id) = 0;
    virtual QCoro::Task<> sendUrlScheme(const QString& url) = 0;

    // Start-up.
    virtual QCoro::Task<> checkConnectStatus() = 0;
    virtual QCoro::Task<> pluginSyncUi(const QString& syncTo) = 0;
    virtual QCoro::Task<> pluginListReload() = 0;
    virtual QCoro::Task<QString> cmGetConfig(const QString& name) = 0;
    virtual bool hideDock() = 0;
    virtual QString appName() = 0;

    // Input source.
    virtual QString getInputSource() = 0;
    virtual QCoro::Task<> setInputSource(const QUuid& sessionId, const QString& value) = 0;

    // Tab frame, themes and platform services.
    virtual QString getPeer(const QString& peerId) = 0; // the stored peer record, a JSON text
    virtual QString getPeerOption(const QString& peerId, const QString& key) = 0;
    virtual QCoro::Task<> setLocalOption(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> setOption(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> changeTheme(const QString& dark) = 0;
    virtual int getDoubleClickTime() = 0;
    virtual bool isDisableSettings() = 0;
    virtual bool isCustomClient() = 0;
    virtual QCoro::Task<> sessionRefresh(const QUuid& sessionId, int display) = 0;
    virtual QString getPrinterNames() = 0; // a JSON list of texts
    virtual QString translate(const QString& text) = 0;
};
