// The account's two dialogs: the login dialog around the maker's portal page, and the logout
// confirmation.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class DeferredRunner;
class OverlayDialogManager;
class UserModel;

struct LoginDialogEnvironment {
    static constexpr std::chrono::milliseconds kTokenPoll{1000};

    OverlayDialogManager& dialogs; // the global bundle's manager
    UserModel& user;
    DeferredRunner& clock;                // the window's runner
    QObject* lifetimeOwner;               // the window's context: polls end with it
    std::function<QString()> accessToken; // the local option "access_token"
    // Makes the portal page with its own title bar, calling `connect` with a chosen remote ID.
    std::function<QWidget*(std::function<void(const QString& id)> connect)> makePortalPage;
    std::function<void(const QString& id)> connect; // opens a remote-desktop connection
};

// False on "Schließen" or Escape, none when dismissed from outside, true once a user is signed in:
// while open it reads the token every second and refreshes the user on a new one.
QCoro::Task<std::optional<bool>> loginDialog(LoginDialogEnvironment environment);

// "logout_tip" with "Cancel" and "OK"; OK closes, then starts `logOut` without waiting.
void logOutConfirmDialog(OverlayDialogManager& dialogs, UserModel& user);
