// The one address book of an ID/API server without per-book requests: the whole book is one JSON
// text, pulled with GET "/api/ab" and pushed back whole after every local change.
#pragma once

#include "models/server_ab.h"

#include <QObject>

#include <memory>

class LegacyAb final : public BaseAb {
public:
    explicit LegacyAb(AbHost& host) : m_host(host) {}

    QString name() const override { return QString::fromLatin1(AbModel::kLegacyName); }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    // Pushes go one at a time, each built when it is sent: an older book never lands after a newer.
    QCoro::Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
    QCoro::Task<std::optional<QString>> addPeers(std::vector<Json> peers) override;
    QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
    QCoro::Task<bool> changeAlias(QString id, QString alias) override;
    // The pushed book carries no notes and no shared passwords: both report false, nothing is sent.
    QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
    QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> deletePeers(QStringList ids) override;
    QCoro::Task<bool> addTags(QStringList tags, ColorMap colors) override;
    QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
    QCoro::Task<bool> setTagColor(QString tag, qint64 color) override;
    QCoro::Task<bool> deleteTag(QString tag) override;
    QCoro::Task<> syncFromRecent(std::vector<Peer> recent) override;

    // Loads a decoded book text; throws on a malformed peer or colour, keeping what came before.
    void _deserialize(const Json& book); // NOLINT(readability-identifier-naming): the name the callers use
    Json _serialize();                   // NOLINT(readability-identifier-naming)

private:
    // Every tag without a colour gets one derived from its name, avoiding the colours in use.
    void colourMissingTags();
    // A new list, so the observers of `peers` hear of the change.
    void touchPeers();
    void mergePeerFromGroup(Peer& peer) const;

    AbHost& m_host;
    std::unique_ptr<QObject> m_pushInFlight; // present while a push runs; its end lets the next one in
};

// The source's non-empty hash, user, computer name and platform; its alias only where none is set.
void _merge(Peer& target, const Peer& source); // NOLINT(readability-identifier-naming)
