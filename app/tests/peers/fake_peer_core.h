// A recording double of the peer pages' core calls: every call lands in `calls`, options in maps.
#pragma once

#include "gate.h"
#include "generated_bridge/core_call_error.h"
#include "models/peer_core_calls.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <stdexcept>

// Tests fill the public fields before the page or action under test reads them. Option reads and
// simple state queries answer straight from the fields without a trace; the calls that go through
// record() appear in the log in the order made.
class FakePeerCore : public PeerCoreCalls {
public:
    // A missing key reads as an empty string in each of these maps, because QMap::value returns a
    // default-constructed value.
    QMap<QString, QString> flutterOptions;
    QMap<QString, QString> localOptions;
    QMap<QString, QString> buildinOptions;
    QMap<QString, QString> peerOptions; // "id/key"
    QMap<QString, QString> common;
    QSet<QString> fixedOptions;
    QStringList favs;
    QStringList calls;
    QString failingCall; // a call whose text starts with this throws
    bool disableAb = false, disableAccount = false, disableGroupPanel = false, outgoingOnly = false;
    bool publicServer = true;
    bool hasPassword = false;
    bool setPasswordAnswer = true;
    QString lastRemoteId;
    int maxEncryptLen = 128;

    QString getLocalFlutterOption(const QString& key) override { return flutterOptions.value(key); }
    // Coroutine arguments are taken by value, so they live in the coroutine's own frame and stay
    // valid if it is suspended.
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override
    {
        // Logged before the map changes: when failingCall matches, the throw leaves the old value
        // in place although the call is in the log. The other writers that keep state follow the
        // same order.
        record("setLocalFlutterOption " + key + "=" + value);
        flutterOptions[key] = value;
        co_return;
    }
    QString mainGetLocalOption(const QString& key) override { return localOptions.value(key); }
    QString mainGetBuildinOption(const QString& key) override { return buildinOptions.value(key); }
    bool isOptionFixed(const QString& key) override { return fixedOptions.contains(key); }
    bool isDisableAb() override { return disableAb; }
    bool isDisableAccount() override { return disableAccount; }
    bool isDisableGroupPanel() override { return disableGroupPanel; }
    bool isOutgoingOnly() override { return outgoingOnly; }
    QString translate(const QString& name) override { return name; }
    QString bool2option(const QString&, bool value) override { return value ? "Y" : ""; }

    QCoro::Task<> queryOnlines(QStringList ids) override
    {
        record("queryOnlines " + ids.join(','));
        co_return;
    }
    QCoro::Task<bool> mainIsUsingPublicServer() override { co_return publicServer; }
    // record() returns void, which co_return accepts. This also makes the function a coroutine, so
    // a throw from record() is stored in the task and surfaces when it is awaited.
    QCoro::Task<> mainLoadRecentPeers() override { co_return record("mainLoadRecentPeers"); }
    QCoro::Task<> mainLoadFavPeers() override { co_return record("mainLoadFavPeers"); }
    QCoro::Task<> mainLoadLanPeers() override { co_return record("mainLoadLanPeers"); }
    QCoro::Task<> mainDiscover() override { co_return record("mainDiscover"); }
    QCoro::Task<QStringList> mainGetFav() override
    {
        record("mainGetFav");
        QStringList copy = favs; // a member given to co_return is moved from
        co_return copy;
    }
    QCoro::Task<> mainStoreFav(QStringList list) override
    {
        record("mainStoreFav " + list.join(','));
        // Later mainGetFav calls see this list, so adding and then removing a favourite can be
        // tested as one sequence.
        favs = list;
        co_return;
    }
    QCoro::Task<> mainRemovePeer(QString id) override { co_return record("mainRemovePeer " + id); }
    QCoro::Task<> mainRemoveDiscovered(QString id) override
    {
        co_return record("mainRemoveDiscovered " + id);
    }
    QCoro::Task<QString> mainGetLastRemoteId() override
    {
        // Copied for the same reason as in mainGetFav: the member must still hold its value for
        // the next call.
        QString copy = lastRemoteId;
        co_return copy;
    }
    QCoro::Task<bool> mainPeerHasPassword(QString) override { co_return hasPassword; }
    QCoro::Task<> mainForgetPassword(QString id) override { co_return record("mainForgetPassword " + id); }
    QCoro::Task<> mainSetPeerAlias(QString id, QString alias) override
    {
        co_return record("mainSetPeerAlias " + id + " " + alias);
    }
    QCoro::Task<QString> mainGetPeerOption(QString id, QString key) override
    {
        // Id and key are joined with a slash, so rdp_port of peer 42 is stored under
        // "42/rdp_port". The setter below writes the same key, which lets a test read back what it
        // stored.
        QString value = peerOptions.value(id + "/" + key);
        co_return value;
    }
    QCoro::Task<> mainSetPeerOption(QString id, QString key, QString value) override
    {
        record("mainSetPeerOption " + id + " " + key + "=" + value);
        peerOptions[id + "/" + key] = value;
        co_return;
    }
    QCoro::Task<> mainWol(QString id) override { co_return record("mainWol " + id); }
    QCoro::Task<> mainCreateShortcut(QString id) override { co_return record("mainCreateShortcut " + id); }
    QCoro::Task<QString> mainGetCommon(QString key) override
    {
        QString value = common.value(key);
        co_return value;
    }
    // Not owned: the test keeps the gate alive for as long as a write may be waiting on it.
    Gate* passwordGate = nullptr; // when set, the write waits for it
    QStringList storedPasswords;
    QCoro::Task<bool> mainSetPermanentPasswordWithResult(QString password) override
    {
        // The password is left out of the log text. The entry appears before the gate is waited
        // for, so a test can tell a write that has begun from one that has finished, which also
        // shows in storedPasswords.
        record("mainSetPermanentPasswordWithResult");
        if (passwordGate)
            co_await passwordGate->wait();
        storedPasswords.append(password);
        // Read after the gate opens, so a test can still change the answer while the write is
        // held. A false answer leaves the password in storedPasswords all the same.
        const bool answer = setPasswordAnswer;
        co_return answer;
    }
    int mainMaxEncryptLen() override { return maxEncryptLen; }
    QCoro::Task<QString> mainLoadAb() override { co_return QString(); }
    QCoro::Task<> mainOnMainWindowClose() override { co_return record("mainOnMainWindowClose"); }

private:
    void record(const QString& call)
    {
        calls.append(call);
        // Matching by prefix lets "mainCreateShortcut" fail for each peer and "mainCreateShortcut
        // 42" for IDs that begin with 42. The check for an empty text is needed because every
        // string starts with the empty one.
        if (!failingCall.isEmpty() && call.startsWith(failingCall))
            throw std::runtime_error(("core call failed: " + call).toStdString());
    }
};
