// The page of one port-forward tab: its own session to the peer in tunnel mode (the peer's stored
// rules, which the user adds and removes) or in RDP mode (one fixed row and "New RDP").
#pragma once

#include "common/observable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class DesktopTabController;
class FFI;
class QLineEdit;
class QVBoxLayout;
class WindowContext;

// One forwarding rule as the peer's stored record holds it.
struct PortForward {
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;

    bool operator==(const PortForward&) const = default;
    // From [local port, remote host, remote port]; throws std::invalid_argument for anything else.
    static PortForward fromJson(const nlohmann::ordered_json& rule);
};

// The rules of a peer record (`mainGetPeerSync`'s text); throws std::invalid_argument when it is not
// an object with a "port_forwards" list of rules.
std::vector<PortForward> portForwardsOfRecord(const QString& record);

// What a port field keeps of an edit: the whole text when it is a port 0..65535 without leading
// zeros, else nothing.
QString filterPortText(const QString& text);

struct PortForwardPageArgs {
    QString id;
    std::optional<QString> password;
    QPointer<DesktopTabController> tabController;
    bool isRDP = false;
    std::optional<bool> forceRelay;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// The page's session and rules; made and started with its page, disposed with it. UI thread only.
class PortForwardPageState : public QObject {
    Q_OBJECT
public:
    PortForwardPageState(WindowContext& window, PortForwardPageArgs args);
    ~PortForwardPageState() override;

    // Creates and starts the session and registers it as "pf_" + peer id. Throws when the core
    // refuses the session.
    void start();
    // The rules of the peer's stored record replace the shown ones; a bad record keeps them.
    QCoro::Task<> refreshTunnelConfig();
    // Adds a rule from the three field texts; false (nothing sent) when a port does not parse or the
    // host is blanks only.
    QCoro::Task<bool> addRule(QString localPort, QString remoteHost, QString remotePort);
    QCoro::Task<> removeRule(int localPort);
    void newRdp();
    // Closes the session (not awaited), dismisses its dialogs and frees the registry entry.
    void dispose();

    const PortForwardPageArgs& args() const { return m_args; }
    WindowContext& window() const { return m_window; }
    std::shared_ptr<FFI> ffi() const { return m_ffi; }
    static QString registryTag(const QString& peerId) { return QStringLiteral("pf_") + peerId; }

    Observable<std::vector<PortForward>> rules;

private:
    WindowContext& m_window;
    PortForwardPageArgs m_args;
    std::shared_ptr<FFI> m_ffi;
    bool m_disposed = false;
};

class PortForwardPage : public QWidget {
    Q_OBJECT
public:
    PortForwardPage(WindowContext& window, PortForwardPageArgs args, bool dark, QWidget* parent = nullptr);
    ~PortForwardPage() override;

    PortForwardPageState& state() const { return *m_state; }
    std::shared_ptr<FFI> ffi() const { return m_state->ffi(); }
    // Reads the rules again (tunnel mode): its tab was selected again or the window rebuilt.
    void reload();

    QLineEdit* localPortField() const { return m_localPort; }
    QLineEdit* remoteHostField() const { return m_remoteHost; }
    QLineEdit* remotePortField() const { return m_remotePort; }
    QWidget* banner() const { return m_banner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPrompt();
    QWidget* buildTunnel();
    QWidget* buildRdp();
    QWidget* headerRow(bool withAction);
    QWidget* buildTunnelAddRow();
    QWidget* buildTunnelDataRow(const PortForward& rule, int index);
    QLineEdit* buildTunnelInputCell(const QString& hint, bool port);
    void rebuildRows();
    void add();

    std::shared_ptr<PortForwardPageState> m_state;
    bool m_dark = false;
    bool m_shown = false;
    QWidget* m_banner = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_localPort = nullptr;
    QLineEdit* m_remoteHost = nullptr;
    QLineEdit* m_remotePort = nullptr;
    Subscription m_rulesSubscription;
};
