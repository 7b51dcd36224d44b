// The address books of the window's global bundle, in memory: filled once at start from the core's
// copy; changes apply to the books held here.
#pragma once

#include "common/keyed_listeners.h"
#include "common/observable.h"
#include "models/peer_model.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// One book. A shared book's `rule`: 1 read-only, 2 read and write, 3 full control.
struct AddressBook {
    QString name;
    QString guid;
    bool personal = false; // "My address book"
    bool legacy = false;   // "Legacy address book"
    bool placeholder = false;
    int rule = 1;
    std::shared_ptr<PeerList> peers = std::make_shared<PeerList>();
    QStringList tags;
    QHash<QString, qint64> tagColors;
    QString defaultSharedPassword; // the "password" of a shared book's profile info

    bool isPersonal() const { return personal || legacy; }
    bool canWrite() const { return !placeholder && (isPersonal() || rule == 2 || rule == 3); }
};

// Owned by the window's global bundle; UI thread only.
class AbModel {
public:
    using Listener = std::function<void()>;
    static constexpr const char* kPersonalName = "My address book";
    static constexpr const char* kLegacyName = "Legacy address book";
    static constexpr const char* kUntagged = "Untagged";

    // `fire` hands an event to the window's global handlers (PlatformFFI.tryHandle); both may be empty.
    explicit AbModel(const Peers::Registrar& registrar = {},
                     std::function<void(const QString& name)> fire = {});

    // The read side of the core's copy: `cacheText` is mainLoadAb's answer, `accessToken` the local
    // option "access_token". The copy names its token by SHA-256 digest (hex). Throws on a malformed
    // text after rebuilding what came before the fault; a copy of another token is ignored.
    void loadCache(const QString& cacheText, const QString& accessToken);
    static QString tokenDigest(const QString& accessToken);

    Peers& peersModel() { return *m_peersModel; }
    const AddressBook& current() const;
    const std::vector<std::shared_ptr<AddressBook>>& books() const { return m_books; }
    void setCurrentName(const QString& name);

    // The owner's removal leaves a later owner's listener under the same key.
    void addPeerUpdateListener(const QString& key, Listener listener, const void* owner = nullptr)
    {
        m_listeners.add(key, std::move(listener), owner);
    }
    void removePeerUpdateListener(const QString& key, const void* owner = nullptr)
    {
        m_listeners.remove(key, owner);
    }

    QStringList addressBooksCanWrite() const;
    std::vector<Peer> allPeers() const;
    const Peer* find(const QString& id) const;
    QStringList getPeerTags(const QString& id) const;
    QStringList idExistIn(const QString& id) const;
    QColor getCurrentAbTagColor(const QString& tag) const;
    QString getdefaultSharedPassword() const;

    QCoro::Task<bool> changeAlias(QString alias, QString id);
    // False when neither personal book exists or has the peer.
    bool changePersonalHashPassword(const QString& id, const QString& hash);
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags);
    QCoro::Task<bool> deletePeers(QStringList ids);
    // Adds copies of the peers to the named book (ids already there are skipped).
    bool addPeersTo(const QString& bookName, const std::vector<Peer>& peers);
    bool setSharedPassword(const QString& bookName, const QString& id, const QString& password);
    bool setNote(const QString& id, const QString& note);

    Observable<QStringList> selectedTags{QStringList()};
    Observable<bool> filterByIntersection{false};

private:
    AddressBook* currentBook();
    void refreshCurrent();
    void notifyPeerUpdate();

    std::vector<std::shared_ptr<AddressBook>> m_books;
    QString m_currentName;
    AddressBook m_placeholder;
    KeyedListeners m_listeners;
    std::function<void(const QString&)> m_fire;
    std::unique_ptr<Peers> m_peersModel;
};
