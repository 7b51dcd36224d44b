// The address books of the window's global bundle, in memory: filled once at start from the core's
// copy; changes apply to the books held here.
#pragma once

#include "common/keyed_listeners.h"
#include "common/observable.h"
#include "models/peer_model.h"
#include "utils/http_service.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class AccountCore;

// ---- The web API's shared rules

// A failed web request: the text users see and, when a reply was had, its status (0 without).
// A text quoting the reply's body is logged in `logText`'s form, which leaves the body out.
class WebApiError : public std::runtime_error {
public:
    explicit WebApiError(const QString& text, int statusCode = 0, QString logText = {})
        : std::runtime_error(text.toStdString()), m_statusCode(statusCode), m_logText(std::move(logText))
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
    QString logText() const { return m_logText.isEmpty() ? text() : m_logText; }
    int statusCode() const { return m_statusCode; }

private:
    int m_statusCode;
    QString m_logText;
};

// The text of a failure for a log line: a web error's log form, masked.
QString webApiLogText(const std::exception& error);

// NOLINTBEGIN(readability-identifier-naming): the names the callers use
// Sets "Content-Length: 0" (replacing one there): a POST without a body.
void _setEmptyBody(HttpHeaders& headers);
// The body as a JSON object (or list); throws WebApiError: the body itself when it is 1 to 127
// characters long, else the decoder's description, after "HTTP <code>, " unless the status is 200.
nlohmann::ordered_json _jsonDecodeRespMap(const QString& body, int statusCode);
nlohmann::ordered_json _jsonDecodeRespList(const QString& body, int statusCode);
// The error text of a change request: "" for success; never throws.
QString _jsonDecodeActionResp(const HttpResponse& response);
// NOLINTEND(readability-identifier-naming)

// A reply's "error" member as text: a text as it is, any other value as its JSON.
QString errorMemberText(const nlohmann::ordered_json& value);
// The texts as a JSON array.
nlohmann::ordered_json jsonTexts(const QStringList& texts);
// A tag's colour derived from its name (ARGB), avoiding the colours already stored.
qint64 derivedTagColor(const QString& tag, const QHash<QString, qint64>& stored);

// A data reply read as a map: a member "error" fails with its value, a status other than 200 with
// "HTTP <code>". Throws WebApiError carrying the status.
nlohmann::ordered_json queryReplyMap(const HttpResponse& response);

// The API server's address + `path`: its scheme, host, port and path, any configured query dropped.
QUrl apiAddress(const QString& server, const QString& path);

// One list fetched in pages of 100 from the API server's address + `path`.
struct PagedFetch {
    QString path;
    HttpHeaders extraQuery;              // after "current" and "pageSize", in this order
    bool serverOncePerFetch = false;     // else the API server is asked before every page
    bool contentType = true;             // "Content-Type: application/json" after "Authorization"
    HttpMethod method = HttpMethod::get; // a POST goes without a body, "Content-Length: 0" last
    // Each item of "data"; a throw fails the fetch.
    std::function<void(const nlohmann::ordered_json& record)> onRecord;
    std::function<void(int statusCode)> onStatus; // every reply's status
};
// Throws WebApiError (a reply refused) or the transport's error; records of earlier pages stay read.
QCoro::Task<> fetchPaged(AccountCore& core, PagedFetch fetch);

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

// ---- Book records and the book interface

// What a pull must refresh even when it would skip.
enum class ForcePullAb { listAndCurrent, current };
// "ForcePullAb.listAndCurrent", "ForcePullAb.current".
QString forcePullAbText(ForcePullAb force);

// A shared book as the server describes it. `rule`: see ShareRule.
struct AbProfile {
    QString guid;
    QString name;
    QString owner;
    std::optional<nlohmann::ordered_json> info;
    int rule = 0;

    // Throws std::invalid_argument when "guid", "name" or "owner" is not a text or "rule" not an integer.
    static AbProfile fromJson(const nlohmann::ordered_json& object);
};

// The access rule of a shared book: 1 read only, 2 read and write, 3 full control.
struct ShareRule {
    int value = 0;
    // The translated name of the rule; another value as its decimal text, untranslated.
    QString desc(const std::function<QString(const QString&)>& translate) const;
};

// One tag of a book's tag list; `color` is 32-bit ARGB.
struct AbTag {
    QString name;
    qint64 color = 0;
};

// One address book of the signed-in user. UI thread only; `pulling` keeps pulls of one book apart.
class BaseAb {
public:
    using Json = nlohmann::ordered_json;
    using ColorMap = QHash<QString, qint64>;

    virtual ~BaseAb() = default;
    virtual QString name() const = 0;

    Observable<std::shared_ptr<PeerList>> peers{std::make_shared<PeerList>()};
    Observable<QStringList> tags{QStringList()};
    Observable<ColorMap> tagColors{ColorMap()};
    Observable<QStringList> selectedTags{QStringList()};
    Observable<QString> pullError{QString()};
    Observable<QString> pushError{QString()};
    Observable<bool> abLoading{false};
    bool pulling = false;
    bool initialized = false;

    // Shared by every kind: one pull at a time; the flags are cleared whatever pullAbImpl does.
    QCoro::Task<> pullAb(bool quiet);
    virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
    // An error text, or none on success.
    virtual QCoro::Task<std::optional<QString>> addPeers(std::vector<Json> peers) = 0;
    virtual QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) = 0;
    virtual QCoro::Task<bool> changeAlias(QString id, QString alias) = 0;
    virtual QCoro::Task<bool> changeNote(QString id, QString note) = 0;
    virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
    virtual QCoro::Task<bool> changeSharedPassword(QString id, QString password) = 0;
    virtual QCoro::Task<bool> deletePeers(QStringList ids) = 0;
    virtual QCoro::Task<bool> addTags(QStringList tags, ColorMap colors) = 0;
    virtual QCoro::Task<bool> renameTag(QString oldName, QString newName) = 0;
    virtual QCoro::Task<bool> setTagColor(QString tag, qint64 color) = 0;
    virtual QCoro::Task<bool> deleteTag(QString tag) = 0;
    virtual QCoro::Task<> syncFromRecent(std::vector<Peer> recent) = 0;

    // By name: "My address book" or "Legacy address book".
    bool isPersonal() const;
    bool tagContainBy(const QString& tag) const { return tags.value().contains(tag); }
    // Keeps of the map's "tags" list only the tags this book has; a "tags" that is no list goes.
    void removeNonExistentTags(Json& peer) const;
};

// The placeholder while no book is current: every change fails, the lists stay empty.
class DummyAb final : public BaseAb {
public:
    QString name() const override { return QStringLiteral("dummpy"); }
    QCoro::Task<bool> pullAbImpl(bool) override { co_return false; }
    QCoro::Task<std::optional<QString>> addPeers(std::vector<Json>) override
    {
        co_return QStringLiteral("dummpy");
    }
    QCoro::Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return false; }
    QCoro::Task<bool> changeAlias(QString, QString) override { co_return false; }
    QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
    QCoro::Task<bool> deletePeers(QStringList) override { co_return false; }
    QCoro::Task<bool> addTags(QStringList, ColorMap) override { co_return false; }
    QCoro::Task<bool> renameTag(QString, QString) override { co_return false; }
    QCoro::Task<bool> setTagColor(QString, qint64) override { co_return false; }
    QCoro::Task<bool> deleteTag(QString) override { co_return false; }
    QCoro::Task<> syncFromRecent(std::vector<Peer>) override { co_return; }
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
    // Reads the core's copy (mainLoadAb) under the stored token; nothing without one.
    QCoro::Task<> loadCache();

    // The account's seams until the server books come: the pull does nothing yet; the reset
    // empties the books and the core's copy.
    void setAccountCore(AccountCore* core) { m_account = core; }
    QCoro::Task<> pullAb(ForcePullAb force, bool quiet = false);
    QCoro::Task<> reset();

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

    AccountCore* m_account = nullptr; // not owned
    std::vector<std::shared_ptr<AddressBook>> m_books;
    QString m_currentName;
    AddressBook m_placeholder;
    KeyedListeners m_listeners;
    std::function<void(const QString&)> m_fire;
    std::unique_ptr<Peers> m_peersModel;
};
