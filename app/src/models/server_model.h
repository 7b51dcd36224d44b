// This computer's own ID, one-time password and password status as the home page shows them.
#pragma once

#include "common/formatter/id_text_editing_controller.h"
#include "common/text_editing_controller.h"
#include "models/json_fields.h"
#include "models/pending_handler_log.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class DeferredRunner;
class FFI;
class HomeCoreCalls;

// The main window's half of the model (the connection manager's clients are not here). Owned by
// the window's global bundle, UI thread only. Checks the core every 500 ms for the window's life;
// emits changed() when what it shows changes.
class ServerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 500;

    static constexpr const char* kStoppedNote =
        "Fernzugriff pausiert – Einmalpasswort derzeit nicht verfügbar";
    static constexpr const char* kClickNote = "Nur Bestätigung per Klick eingestellt";
    static constexpr const char* kPermanentNote = "Nur permanentes Passwort eingestellt";

    // The main window's model: `core` and `clock` are not owned and outlive the model.
    ServerModel(HomeCoreCalls& core, DeferredRunner& clock, QObject* parent = nullptr);
    // A session bundle's model: only the members its event dispatch calls; it checks nothing.
    explicit ServerModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    bool showElevation() const { return m_showElevation; }
    void setShowElevation(bool show) { m_showElevation = show; }
    void addConnection(const Json& /*event*/) { logPendingHandler("ServerModel", "addConnection"); }
    void onClientRemove(const Json& /*event*/) { logPendingHandler("ServerModel", "onClientRemove"); }
    void updateVoiceCallState(const Json& /*event*/)
    {
        logPendingHandler("ServerModel", "updateVoiceCallState");
    }

    int connectStatus() const { return m_connectStatus; }
    QString approveMode() const { return m_approveMode; }
    QString passwordStatus() const { return m_passwordStatus; }
    // One of the three methods; any other stored value reads "use-both-passwords".
    QString verificationMethod() const;
    IDTextEditingController& serverId() { return m_serverId; }
    TextEditingController& serverPassword() { return m_serverPassword; }

    // Throws what the core call throws; a session bundle's model has no core and throws at once.
    QCoro::Task<> fetchID();
    QCoro::Task<> updatePasswordModel();

signals:
    void changed();

private:
    void scheduleCheck();
    QCoro::Task<> check();

    HomeCoreCalls& core() const;

    std::weak_ptr<FFI> m_parent;
    HomeCoreCalls* m_core = nullptr;   // not owned
    DeferredRunner* m_clock = nullptr; // not owned
    bool m_showElevation = false;
    int m_connectStatus = 0;
    QString m_verificationMethod;
    QString m_temporaryPasswordLength;
    bool m_numericOneTimePassword = false;
    QString m_approveMode;
    QString m_passwordStatus;
    IDTextEditingController m_serverId;
    TextEditingController m_serverPassword;
};
