// This computer's own ID, one-time password and password status as the home page shows them.
#pragma once

#include "common/formatter/id_text_editing_controller.h"
#include "common/text_editing_controller.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class DeferredRunner;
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

    // `core` and `clock` are not owned and outlive the model.
    ServerModel(HomeCoreCalls& core, DeferredRunner& clock, QObject* parent = nullptr);

    int connectStatus() const { return m_connectStatus; }
    QString approveMode() const { return m_approveMode; }
    QString passwordStatus() const { return m_passwordStatus; }
    // One of the three methods; any other stored value reads "use-both-passwords".
    QString verificationMethod() const;
    IDTextEditingController& serverId() { return m_serverId; }
    TextEditingController& serverPassword() { return m_serverPassword; }

    // Throws what the core call throws.
    QCoro::Task<> fetchID();
    QCoro::Task<> updatePasswordModel();

signals:
    void changed();

private:
    void scheduleCheck();
    QCoro::Task<> check();

    HomeCoreCalls& m_core;   // not owned
    DeferredRunner& m_clock; // not owned
    int m_connectStatus = 0;
    QString m_verificationMethod;
    QString m_temporaryPasswordLength;
    bool m_numericOneTimePassword = false;
    QString m_approveMode;
    QString m_passwordStatus;
    IDTextEditingController m_serverId;
    TextEditingController m_serverPassword;
};
