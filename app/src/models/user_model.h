// The signed-in user of the window's global bundle, in its least form: signed out.
#pragma once

#include "common/observable.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Owned by its bundle; UI thread only. Sign-in and the server's user record belong to the account
// work; until then the model stays signed out and only reads what its refresh needs.
class UserModel {
public:
    struct Core {
        std::function<bool()> isDisableAccount;
        std::function<QString(const QString& key)> getLocalOption;
    };

    explicit UserModel(Core core) : m_core(std::move(core)) {}

    // Not empty while a user is signed in.
    Observable<QString>& userName() { return m_userName; }
    Observable<QString>& displayName() { return m_displayName; }
    Observable<QString>& networkError() { return m_networkError; }
    bool isLogin() const { return !m_userName.value().isEmpty(); }

    // Nothing when accounts are disabled; otherwise clears the network error and, without an
    // "access_token", ends signed out. A stored token is left to the account work (logged).
    QCoro::Task<> refreshCurrentUser();

private:
    Core m_core;
    Observable<QString> m_userName;
    Observable<QString> m_displayName;
    Observable<QString> m_networkError;
};
