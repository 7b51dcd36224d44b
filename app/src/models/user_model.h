// The signed-in user of the ID/API server, as the window's global bundle holds it.
#pragma once

#include "common/observable.h"
#include "common/zarns/zarns.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AbModel;
class AccountCore;
class GroupModel;

// Owned by its bundle; UI thread only. Signed in while `userName` is not empty. Without an
// account core (a bundle outside a window's global use) every refresh does nothing.
class UserModel {
public:
    using Json = nlohmann::ordered_json;
    static constexpr std::chrono::milliseconds kLogoutBound{2000};

    // The window's waiting dialog: shown with a text, giving its tag; dismissed by that tag.
    struct WaitingDialog {
        std::function<QString(const QString& text)> show;
        std::function<void(const QString& tag)> dismiss;
    };

    explicit UserModel(AccountCore* core = nullptr);

    void setAccountCore(AccountCore* core) { m_core = core; }
    // The models refreshed after each refresh and reset on a refused token; set once.
    void setOtherModels(AbModel* ab, GroupModel* groups);
    void setWaitingDialog(WaitingDialog dialog) { m_waiting = std::move(dialog); }
    // The bound of the logout request (tests shorten it).
    void setLogoutBound(std::chrono::milliseconds bound) { m_logoutBound = bound; }

    Observable<QString>& userName() { return m_userName; }
    Observable<QString>& displayName() { return m_displayName; }
    Observable<QString>& avatar() { return m_avatar; }
    Observable<QString>& networkError() { return m_networkError; }
    const Observable<QString>& userName() const { return m_userName; }
    const Observable<QString>& networkError() const { return m_networkError; }

    bool isLogin() const { return !m_userName.value().isEmpty(); }
    QString displayNameOrUserName() const;
    QString accountLabelWithHandle() const;
    // A current-user request is in flight.
    bool refreshingUser() const { return m_refreshingUser; }

    QCoro::Task<> refreshCurrentUser();
    // Pulls the address books (list and current) and the device groups (forced) together.
    QCoro::Task<> updateOtherModels();
    // Signs out here: the token and the stored user go; with `resetOther` both other models too.
    QCoro::Task<> reset(bool resetOther);
    // Tells the server (bounded) and signs out here whatever it answers.
    QCoro::Task<> logOut(std::optional<QString> apiServer = std::nullopt);

    // "user_info" decoded as an object; none when empty or not an object (logged).
    std::optional<Json> getLocalUserInfo() const;

private:
    void updateLocalUserInfo();
    void parseAndUpdateUser(const UserPayload& user);

    AccountCore* m_core; // not owned; outlives the model
    AbModel* m_ab = nullptr;
    GroupModel* m_groups = nullptr;
    WaitingDialog m_waiting;
    std::chrono::milliseconds m_logoutBound = kLogoutBound;
    Observable<QString> m_userName{QString()};
    Observable<QString> m_displayName{QString()};
    Observable<QString> m_avatar{QString()};
    Observable<QString> m_networkError{QString()};
    bool m_refreshingUser = false;
};
