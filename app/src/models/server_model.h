// The controlled side's model: the incoming clients with their tabs (connection manager), and this
// computer's own ID, one-time password and password status (main window).
#pragma once

#include "common/formatter/id_text_editing_controller.h"
#include "common/observable.h"
#include "common/text_editing_controller.h"
#include "models/json_fields.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class CmCoreCalls;
class CmWindowControl;
class DeferredRunner;
class DesktopTabController;
class FFI;
class HomeCoreCalls;
class QWidget;

enum class ClientType { remote, file, camera, terminal, portForward };
QString clientTypeText(ClientType type); // "ClientType.remote", …

// A client object the record cannot be read from.
class ClientDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One incoming connection as the core describes it. Plain and mutable; the server model owns the
// records of its list, pages share them.
struct Client {
    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    QString portForward;
    QString name;
    QString avatar;
    QString peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool privacyMode = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;
    Observable<int> unreadChatMessageCount{0}; // not read from or written to JSON

    // Reads the keys into this record; throws ClientDecodeError at the first required key that is
    // missing, null or mistyped (the record is then partly filled).
    void readJson(const Json& map);
    static Client fromJson(const Json& map);
    Json toJson() const;
    ClientType type() const;
    // The permission field of a name ("keyboard" … "privacy_mode"); null for another name.
    bool* permission(const QString& name);
};

// The dialog tag of a connection's login request.
QString getLoginDialogTag(int id);

struct ServerModelOptions {
    std::weak_ptr<FFI> parent;
    CmCoreCalls* cm = nullptr; // not owned; outlives the model
    bool isCm = false;         // the process is the connection manager
};

// Owned by its bundle, UI thread only. A checking model checks the core every 500 ms for the
// window's life; emits changed() when what it shows changes. Invariant: the i-th tab of
// tabController() belongs to the i-th client.
class ServerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 500;
    static constexpr int kEmptyTicksBeforeClose = 13;
    static constexpr int kHiddenTimerMs = 3000;

    static constexpr const char* kStoppedNote =
        "Fernzugriff pausiert – Einmalpasswort derzeit nicht verfügbar";
    static constexpr const char* kClickNote = "Nur Bestätigung per Klick eingestellt";
    static constexpr const char* kPermanentNote = "Nur permanentes Passwort eingestellt";

    using Options = ServerModelOptions;
    using CardBuilder = std::function<QWidget*(const std::shared_ptr<Client>&)>;
    using Clients = std::vector<std::shared_ptr<Client>>;

    // A checking model: `core`, `clock` and the options' calls are not owned and outlive it.
    ServerModel(HomeCoreCalls& core, DeferredRunner& clock, Options options = {}, QObject* parent = nullptr);
    // A bundle's model without a core: only the members its event dispatch calls; it checks nothing.
    explicit ServerModel(std::weak_ptr<FFI> parent);
    ~ServerModel() override;

    // The connection manager's parts, set by its window.
    void setWindowControl(CmWindowControl* window) { m_window = window; }
    void setCardBuilder(CardBuilder builder) { m_cardBuilder = std::move(builder); }
    void setHideCm(bool hide) { m_hideCm = hide; }
    void setBackgroundTerminalAllowed(bool allowed) { m_backgroundTerminalAllowed = allowed; }
    bool hideCm() const { return m_hideCm; }
    bool backgroundTerminalAllowed() const { return m_backgroundTerminalAllowed; }
    bool backgroundTerminalMode() const;
    bool isCm() const { return m_isCm; }
    CmCoreCalls* cmCalls() const { return m_cm; }
    int emptyTicks() const { return m_emptyTicks; }

    const Clients& clients() const { return m_clients; }
    std::shared_ptr<Client> clientById(int id) const;
    // Null in a model without a core.
    DesktopTabController* tabController() const { return m_tabController.get(); }
    const std::shared_ptr<DesktopTabController>& sharedTabController() const { return m_tabController; }
    // Cancels the minimise timer of a new tab; false when none was set.
    bool cancelCmHiddenTimer();
    bool cmHiddenTimerSet() const { return m_cmHiddenTimer.has_value(); }

    bool showElevation() const { return m_showElevation; }
    void setShowElevation(bool show);
    void addConnection(const Json& event);
    void onClientRemove(const Json& event);
    void updateVoiceCallState(const Json& event);

    QCoro::Task<> startService();
    QCoro::Task<> updateClientState();
    QCoro::Task<> sendLoginResponse(std::shared_ptr<Client> client, bool accepted);
    QCoro::Task<> closeAll();
    void jumpTo(int id);

    int connectStatus() const { return m_connectStatus; }
    QString approveMode() const { return m_approveMode; }
    QString passwordStatus() const { return m_passwordStatus; }
    // One of the three methods; any other stored value reads "use-both-passwords".
    QString verificationMethod() const;
    IDTextEditingController& serverId() { return m_serverId; }
    TextEditingController& serverPassword() { return m_serverPassword; }

    // Throws what the core call throws; a model without a core throws at once.
    QCoro::Task<> fetchID();
    QCoro::Task<> updatePasswordModel();
    QCoro::Task<> check();

signals:
    void changed();

private:
    void scheduleCheck();
    HomeCoreCalls& core() const;
    CmCoreCalls& cm() const;
    int indexOf(const Client* client) const;
    void removeAt(int index);
    void addTab(const std::shared_ptr<Client>& client);
    void dismissLoginDialog(int id);
    void showOrHideForClients();
    void runWindowStep(QCoro::Task<> (CmWindowControl::*step)());
    bool renewsPassword() const;

    std::weak_ptr<FFI> m_parent;
    HomeCoreCalls* m_core = nullptr;     // not owned
    DeferredRunner* m_clock = nullptr;   // not owned
    CmCoreCalls* m_cm = nullptr;         // not owned
    CmWindowControl* m_window = nullptr; // not owned; the window outlives its model
    CardBuilder m_cardBuilder;
    bool m_isCm = false;
    int m_connectStatus = 0;
    bool m_showElevation = false;
    bool m_hideCm = false;
    bool m_backgroundTerminalAllowed = false;
    QString m_verificationMethod;
    QString m_temporaryPasswordLength;
    bool m_numericOneTimePassword = false;
    QString m_approveMode;
    QString m_passwordStatus;
    int m_emptyTicks = 0;
    IDTextEditingController m_serverId;
    TextEditingController m_serverPassword;
    std::shared_ptr<DesktopTabController> m_tabController;
    Clients m_clients;
    std::optional<int> m_cmHiddenTimer;
};
