// InstanceCore over the instance's PlatformFFI and its bindings.
#pragma once

#include "common/frame_core_calls.h"
#include "core/platform_ffi.h"
#include "utils/instance_core.h"

#include <memory>

class PlatformServices;

// Owned by its window instance. Every core call before init() created the bindings throws
// std::logic_error (PlatformFFI::ffiBind).
class PlatformInstanceCore final : public InstanceCore, private FrameCoreCalls {
public:
    // Takes only what m_ffi needs to exist; the bindings come later, so init() has to be awaited
    // before calls() or a forwarded core call is used.
    PlatformInstanceCore(PlatformFFI::Instance instance, const PlatformServices& platform);

    QCoro::Task<> init(QString appType) override;
    // FrameCoreCalls is a private base and its overrides below are private too, so this reference
    // is how outside code reaches them, through virtual dispatch.
    FrameCoreCalls& calls() override { return *this; }
    bool registerEventHandler(const QString& name, const QString& tag, FrameEventHandler handler,
                              bool replace) override;
    uint32_t windowsBuildNumber() const override { return m_ffi.windowsBuildNumber(); }
    // Points into this object and is not owned by the caller; it dangles once the window instance
    // destroys its core.
    PlatformFFI* platformFFI() override { return &m_ffi; }

private:
    // Methods with a plain return type answer before they return, while those returning a
    // QCoro::Task have finished only once the task was awaited.
    QString getLocalFlutterOption(const QString& key) override;
    // A coroutine frame keeps only the reference of a const QString& parameter, so a caller that
    // stores the task instead of awaiting it in the same expression must keep both strings alive.
    QCoro::Task<> setLocalFlutterOption(const QString& key, const QString& value) override;
    QString getPeerFlutterOption(const QString& peerId, const QString& key) override;
    // Returns nothing to await, unlike setLocalFlutterOption, so the caller gets no sign of
    // completion.
    void setPeerFlutterOption(const QString& peerId, const QString& key, const QString& value) override;
    QString restoreDisabledEnv() override;
    void setTerminalAdminEnv() override;
    QString getDisplays() override;
    bool currentIsWayland() override;
    bool isIncomingOnly() override;
    bool isOutgoingOnly() override;
    QString getLocalOption(const QString& key) override;
    QString getBuildinOption(const QString& key) override;
    QString uriPrefix() override;
    QCoro::Task<QString> handleRelayId(const QString& id) override;
    QCoro::Task<> sendUrlScheme(const QString& url) override;
    QCoro::Task<> checkConnectStatus() override;
    QCoro::Task<> pluginSyncUi(const QString& syncTo) override;
    QCoro::Task<> pluginListReload() override;
    QCoro::Task<QString> cmGetConfig(const QString& name) override;
    bool hideDock() override;
    QString appName() override;
    QString getInputSource() override;
    QCoro::Task<> setInputSource(const QUuid& sessionId, const QString& value) override;
    QString getPeer(const QString& peerId) override;
    QString getPeerOption(const QString& peerId, const QString& key) override;
    QCoro::Task<> setLocalOption(const QString& key, const QString& value) override;
    QCoro::Task<> setOption(const QString& key, const QString& value) override;
    QCoro::Task<> changeTheme(const QString& dark) override;
    int getDoubleClickTime() override;
    bool isDisableSettings() override;
    bool isCustomClient() override;
    QCoro::Task<> sessionRefresh(const QUuid& sessionId, int display) override;
    QString getPrinterNames() override;
    QString translate(const QString& text) override;

    PlatformFFI m_ffi;
};
