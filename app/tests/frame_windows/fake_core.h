// A hand-written core for the frame's tests: option stores in memory and a log of what was asked.
#pragma once

#include "common/frame_core_calls.h"
#include "utils/instance_core.h"

#include <QMap>
#include <QPair>
#include <QStringList>

#include <memory>
#include <stdexcept>

// The state several instances of one test share, as the real core's options are shared.
struct FakeCoreState {
    // QMap::value() gives a null QString for a key that was never inserted, so an unset option
    // reads as empty and not as an error. The other option maps here behave the same.
    QMap<QString, QString> localFlutterOptions;
    QMap<QPair<QString, QString>, QString> peerFlutterOptions; // (peer, key)
    QMap<QString, QString> localOptions;
    QMap<QString, QString> buildinOptions;
    QMap<QString, QString> cmConfig;
    QString restoreDisabled;
    QString displays;
    QString uriPrefix = QStringLiteral("veskara://");
    bool incomingOnly = false;
    bool outgoingOnly = false;
    bool terminalAdminSet = false;
    // By the rows of the WindowsTargetThresholds test, builds from 22000 up count as w11, so a
    // test that leaves this alone runs as on Windows 11.
    uint32_t windowsBuild = 22631;
    // Only some operations log here, with their argument appended, as in "setOption key=value".
    // Others leave a trace only in a field of their own, such as sentUrls, or none, so a missing
    // entry proves something only for an operation that logs itself.
    QStringList calls; // operation names in call order
    QStringList sentUrls;
    // Keeps repeated writes of one key in order, where localFlutterOptions holds just the last
    // value.
    QList<QPair<QString, QString>> localFlutterWrites;
    QStringList appTypes;                      // init() per instance
    QMap<QString, QString> relayIds;           // id -> id without relay marker
    // Two instances that register the same name and tag give two entries here but a single one in
    // `handlers`.
    QStringList registered;                    // "name/tag" of every global-event handler, all instances
    // Nothing in the fake removes an entry, so a handler stays here after its instance has ended;
    // what it captured must still be alive when a test calls it.
    QMap<QString, FrameEventHandler> handlers; // the last one registered per "name/tag"
    QMap<QString, QString> peers;              // id -> stored peer record (JSON text)
    QMap<QPair<QString, QString>, QString> peerOptions;
    QMap<QString, QString> options;
    QStringList themeChanges; // mainChangeTheme arguments
    QStringList refreshes;    // "session/display" of sessionRefresh
    QString printerNames;
    int doubleClickTime = 500;
    bool disableSettings = false;
    bool customClient = false;
    QString appName = QStringLiteral("Veskara");
    // Counts the calls of appName(), which shows whether a caller keeps the name or asks again.
    int appNameReads = 0;
};

// One object plays both the instance's core and the call interface that calls() hands out. It has
// no data but the shared pointer, so several FakeCores over one state act as several instances on
// one core.
class FakeCore final : public InstanceCore, public FrameCoreCalls {
public:
    explicit FakeCore(std::shared_ptr<FakeCoreState> state) : m_state(std::move(state)) {}

    // QCoro tasks start at once, and with no co_await inside, the body has finished when the call
    // returns. The writes of all the Task methods here are therefore visible even if the caller
    // never awaits the task.
    QCoro::Task<> init(QString appType) override
    {
        m_state->appTypes.append(appType);
        co_return;
    }
    FrameCoreCalls& calls() override { return *this; }
    // Accepts every registration, also a repeated one, and ignores the last parameter.
    bool registerEventHandler(const QString& name, const QString& tag, FrameEventHandler handler,
                              bool) override
    {
        m_state->registered.append(name + QLatin1Char('/') + tag);
        m_state->handlers.insert(name + QLatin1Char('/') + tag, std::move(handler));
        return true;
    }
    uint32_t windowsBuildNumber() const override { return m_state->windowsBuild; }
    PlatformFFI* platformFFI() override { return nullptr; }

    QString getLocalFlutterOption(const QString& key) override
    {
        return m_state->localFlutterOptions.value(key);
    }
    QCoro::Task<> setLocalFlutterOption(const QString& key, const QString& value) override
    {
        m_state->localFlutterOptions.insert(key, value);
        m_state->localFlutterWrites.append({key, value});
        co_return;
    }
    // The log entry names the peer but not the key, so reads of two keys of one peer look alike in
    // `calls`.
    QString getPeerFlutterOption(const QString& peerId, const QString& key) override
    {
        m_state->calls.append(QStringLiteral("getPeerFlutterOption ") + peerId);
        return m_state->peerFlutterOptions.value({peerId, key});
    }
    void setPeerFlutterOption(const QString& peerId, const QString& key, const QString& value) override
    {
        m_state->peerFlutterOptions.insert({peerId, key}, value);
    }
    QString restoreDisabledEnv() override { return m_state->restoreDisabled; }
    // Sets a flag in the shared state and leaves the real process environment alone.
    void setTerminalAdminEnv() override { m_state->terminalAdminSet = true; }
    QString getDisplays() override { return m_state->displays; }
    bool currentIsWayland() override { return false; }
    bool isIncomingOnly() override { return m_state->incomingOnly; }
    bool isOutgoingOnly() override { return m_state->outgoingOnly; }
    QString getLocalOption(const QString& key) override { return m_state->localOptions.value(key); }
    QString getBuildinOption(const QString& key) override { return m_state->buildinOptions.value(key); }
    QString uriPrefix() override { return m_state->uriPrefix; }
    QCoro::Task<QString> handleRelayId(const QString& id) override
    {
        // An id without an entry comes back unchanged, which stands for "no relay marker". With
        // the entry "123456789/r" -> "123456789" the caller gets a different id back and can tell
        // that a relay was asked for.
        co_return m_state->relayIds.value(id, id);
    }
    QCoro::Task<> sendUrlScheme(const QString& url) override
    {
        m_state->sentUrls.append(url);
        co_return;
    }
    QCoro::Task<> checkConnectStatus() override
    {
        m_state->calls.append(QStringLiteral("checkConnectStatus"));
        co_return;
    }
    QCoro::Task<> pluginSyncUi(const QString& syncTo) override
    {
        m_state->calls.append(QStringLiteral("pluginSyncUi ") + syncTo);
        co_return;
    }
    QCoro::Task<> pluginListReload() override
    {
        m_state->calls.append(QStringLiteral("pluginListReload"));
        co_return;
    }
    QCoro::Task<QString> cmGetConfig(const QString& name) override
    {
        co_return m_state->cmConfig.value(name);
    }
    bool hideDock() override
    {
        m_state->calls.append(QStringLiteral("hideDock"));
        return true;
    }
    QString appName() override
    {
        ++m_state->appNameReads;
        return m_state->appName;
    }
    // The answer is fixed: setInputSource() drops its value, so a change is not seen here
    // afterwards.
    QString getInputSource() override
    {
        m_state->calls.append(QStringLiteral("getInputSource"));
        return QStringLiteral("Input source 1");
    }
    QCoro::Task<> setInputSource(const QUuid&, const QString&) override { co_return; }
    QString getPeer(const QString& peerId) override
    {
        // Asks contains() first because value() would return an empty text for an unknown peer. A
        // record stored as empty text is still returned and does not throw.
        if (!m_state->peers.contains(peerId))
            throw std::runtime_error("no such peer");
        return m_state->peers.value(peerId);
    }
    QString getPeerOption(const QString& peerId, const QString& key) override
    {
        return m_state->peerOptions.value({peerId, key});
    }
    QCoro::Task<> setLocalOption(const QString& key, const QString& value) override
    {
        m_state->calls.append(QStringLiteral("setLocalOption ") + key + QLatin1Char('=') + value);
        m_state->localOptions.insert(key, value);
        co_return;
    }
    // Unlike local options, these have no getter in the fake; a test reads them from the state.
    QCoro::Task<> setOption(const QString& key, const QString& value) override
    {
        m_state->calls.append(QStringLiteral("setOption ") + key + QLatin1Char('=') + value);
        m_state->options.insert(key, value);
        co_return;
    }
    // Recorded twice: `calls` gives the order relative to other operations, themeChanges just the
    // arguments.
    QCoro::Task<> changeTheme(const QString& dark) override
    {
        m_state->calls.append(QStringLiteral("changeTheme ") + dark);
        m_state->themeChanges.append(dark);
        co_return;
    }
    int getDoubleClickTime() override { return m_state->doubleClickTime; }
    bool isDisableSettings() override { return m_state->disableSettings; }
    bool isCustomClient() override { return m_state->customClient; }
    QCoro::Task<> sessionRefresh(const QUuid& sessionId, int display) override
    {
        m_state->refreshes.append(sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('/') +
                                  QString::number(display));
        co_return;
    }
    QString getPrinterNames() override { return m_state->printerNames; }
    // Returns the source text, so tests can compare against the untranslated wording.
    QString translate(const QString& text) override { return text; }

private:
    std::shared_ptr<FakeCoreState> m_state;
};

// A factory for WindowInstance that gives every instance a FakeCore over `state`.
inline auto fakeCoreFactory(std::shared_ptr<FakeCoreState> state)
{
    // The lambda holds its own shared pointer, so the state lives as long as the factory or a core
    // made by it. The QObject parameter is ignored; the returned unique_ptr is the sole owner of
    // the core.
    return [state](QObject*, const auto&) -> std::unique_ptr<InstanceCore> {
        // Copies the pointer and does not move it, since one factory may be called for many
        // instances.
        return std::make_unique<FakeCore>(state);
    };
}
