// What a book asks of its model, recorded.
#pragma once

#include "models/account_core.h"
#include "models/server_ab.h"

#include <QStringList>

// Answers a book's questions from plain fields that a test sets beforehand, and keeps toasts as
// lists and refreshes, resets and saves as counts to check afterwards. The core pointer starts
// null and must be set before accountCore() is called, as it is dereferenced there. The group list
// is shared, so peers added by the test reach the book.
struct FakeHost final : AbHost {
    AccountCore* core = nullptr;
    int maxPeers = 0;
    QString current = "My address book";
    QStringList toasts;
    QStringList plainToasts;
    bool signedIn = true;
    std::shared_ptr<PeerList> group = std::make_shared<PeerList>();
    int refreshes = 0;
    int resets = 0;
    int saves = 0;

    AccountCore& accountCore() override { return *core; }
    int maxPeerOneAb() const override { return maxPeers; }
    QString currentName() const override { return current; }
    bool isLogin() const override { return signedIn; }
    void showErrorToast(const QString& text) override { toasts.append(text); }
    void showToast(const QString& text) override { plainToasts.append(text); }
    std::shared_ptr<PeerList> groupPeers() const override { return group; }
    void refreshTab() override { ++refreshes; }
    void resetUser() override { ++resets; }
    void saveCache() override { ++saves; }
};
