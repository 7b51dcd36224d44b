// Three small screens of the settings page: the account card (sign in or out, who is signed in),
// the about card (version, build date, fingerprint, links) and the Wayland card (forget the
// remembered screen-cast selection).
#pragma once

#include "common/observable.h"
#include "widgets/setting_widgets.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class OverlayDialogManager;
class QNetworkAccessManager;
class SettingsCoreCalls;
class UserModel;

// Redrawn whenever the user model changes. UI thread only; everything given outlives the card.
class AccountCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 44;

    struct Services {
        UserModel& user;
        SettingsCoreCalls& core;
        QNetworkAccessManager* network = nullptr; // for avatars at web addresses; may be null
        std::function<void()> login;              // loginDialog
        std::function<void()> logout;             // logOutConfirmDialog
    };

    AccountCard(const SettingsContext& context, Services services, QWidget* parent = nullptr);

    // "Login", or "Logout (…)" with the user's label, translated as a whole.
    static QString buttonLabel(const SettingsContext& context, const UserModel& user);

private:
    void rebuild();

    SettingsContext m_context;
    Services m_services;
    QPointer<QWidget> m_card;
    std::vector<Subscription> m_subscriptions;
};

// The build's links and owner notice (set at build time).
struct AboutLinks {
    QString privacyUrl;
    QString websiteUrl;
    QString ownerNotice; // "%1" stands for the year
};

// Shows nothing until the core has given the version, the build date and the fingerprint.
class AboutCard : public QWidget {
    Q_OBJECT
public:
    AboutCard(const SettingsContext& context, SettingsCoreCalls& core, AboutLinks links,
              QWidget* parent = nullptr);

    bool loaded() const { return m_loaded; }

private:
    QCoro::Task<> load();
    void present(const QString& version, const QString& buildDate, const QString& fingerprint);

    SettingsContext m_context;
    SettingsCoreCalls& m_core;
    AboutLinks m_links;
    bool m_loaded = false;
};

// Invisible unless the core keeps a screen-cast selection.
class WaylandCard : public QWidget {
    Q_OBJECT
public:
    static constexpr char kOptionKey[] = "wayland-restore-token";

    WaylandCard(const SettingsContext& context, SettingsCoreCalls& core, OverlayDialogManager& dialogs,
                QWidget* parent = nullptr);

    // Asks the core again and shows or hides the card.
    QCoro::Task<> rebuild();
    // The confirmation of a click on the button; "OK" clears.
    void confirmClear();
    QCoro::Task<> clear();

private:
    SettingsContext m_context;
    SettingsCoreCalls& m_core;
    OverlayDialogManager& m_dialogs;
    QPointer<QWidget> m_card;
};
