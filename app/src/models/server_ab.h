// An address book the ID/API server keeps: the signed-in user's personal book or a book shared
// with the user. A pull reads its peers page by page, then its tags; each change is one request
// (or one per peer, per tag) to a path ending with the book's guid.
#pragma once

#include "models/ab_model.h"

class AccountCore;

// What a server book asks of the model that holds it. UI thread only.
class AbHost {
public:
    virtual ~AbHost() = default;
    virtual AccountCore& accountCore() = 0;
    // The server's limit of peers in one book; 0: none known.
    virtual int maxPeerOneAb() const = 0;
    virtual QString currentName() const = 0;
    virtual bool isLogin() const = 0;
    // A red toast.
    virtual void showErrorToast(const QString& text) = 0;
    // A toast of the usual colour.
    virtual void showToast(const QString& text) = 0;
    // The device groups' peers (the group model's list).
    virtual std::shared_ptr<PeerList> groupPeers() const = 0;
    // Has the address-book peer tab read the current book's peers again.
    virtual void refreshTab() = 0;
    // Signs the user out locally, the other models too; not awaited.
    virtual void resetUser() = 0;
    virtual void saveCache() = 0;
};

class Ab final : public BaseAb {
public:
    Ab(AbHost& host, AbProfile profile, bool personal);

    const AbProfile& profile() const { return m_profile; }
    bool personal() const { return m_personal; }
    QString name() const override;
    void setSharedProfile(AbProfile profile) { m_profile = std::move(profile); }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<QString>> addPeers(std::vector<Json> peers) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    QCoro::Task<bool> changeNote(QString id, QString note) override;
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> addTags(QStringList tags, ColorMap colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString tag, qint64 color) override;
    QCoro::Task<bool> deleteTag(QString tag) override;
    QCoro::Task<> syncFromRecent(std::vector<Peer> recent) override;

private:
    QCoro::Task<bool> fetchPeers(PeerList& out, bool quiet);
    QCoro::Task<bool> fetchTags(std::vector<AbTag>& out, bool quiet);
    void fetchFailed(const std::exception& error, bool quiet);
    void after401(int lastStatus);
    // One change request; its reply's error text ("" for success). Throws on a transport failure.
    QCoro::Task<QString> send(HttpMethod method, QString path, Json body);
    // Requests sent one after the other: the first refused shows its text in a red toast and ends
    // them; a failure logs `logPrefix`.
    QCoro::Task<bool> changeEach(HttpMethod method, QString path, std::vector<Json> bodies,
                                 const char* logPrefix);
    QCoro::Task<bool> changeOnce(HttpMethod method, QString path, Json body, const char* logPrefix);
    QCoro::Task<bool> setPassword(Json body);
    QCoro::Task<bool> trySyncOnePeer(Peer& peer, const Peer& recent, bool& hashChanged);

    AbHost& m_host;
    AbProfile m_profile;
    bool m_personal;
};
