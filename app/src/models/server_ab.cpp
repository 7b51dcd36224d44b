/*
 * Reads an address book from the server's HTTP API and sends edits back to it. A pull fills fresh
 * lists, publishes them through `peers`, `tags` and `tagColors`, and reports read errors through
 * `pullError`. Edits build JSON bodies that reach `send` by way of `changeEach` or `addPeers`, and
 * they leave the published lists as they are. The sync with recent sessions differs: it writes
 * into the published peers and sends each one's differences.
 */
#include "models/server_ab.h"

#include "common/lifetime_guard.h"
#include "models/account_core.h"
#include "models/keyed_list.h"

#include <QDebug>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

bool holds(const PeerList& peers, const QString& id)
{
    return std::any_of(peers.begin(), peers.end(), [&](const Peer& peer) { return peer.id == id; });
}

} // namespace

Ab::Ab(AbHost& host, AbProfile profile, bool personal)
    : m_host(host), m_profile(std::move(profile)), m_personal(personal)
{
}

QString Ab::name() const
{
    return m_personal ? QString::fromLatin1(AbModel::kPersonalName) : m_profile.name;
}

// ---- Pull

QCoro::Task<bool> Ab::pullAbImpl(bool quiet)
{
    // The peers are published before the tags are asked for, so observers have them while the
    // second read is still running. Both reads run even when the first fails, and the lists are
    // then replaced by whatever arrived; the result is true only if both succeeded.
    PeerList fetchedPeers;
    const bool peersRead = co_await fetchPeers(fetchedPeers, quiet);
    peers.set(std::make_shared<PeerList>(std::move(fetchedPeers)));
    std::vector<AbTag> fetchedTags;
    const bool tagsRead = co_await fetchTags(fetchedTags, quiet);
    QStringList names;
    ColorMap colors;
    for (const AbTag& tag : fetchedTags) {
        names.append(tag.name);
        colors.insert(tag.name, tag.color);
    }
    tags.set(names);
    tagColors.set(colors);
    co_return peersRead&& tagsRead;
}

QCoro::Task<bool> Ab::fetchPeers(PeerList& out, bool quiet)
{
    int lastStatus = 0;
    KeyedList<Peer> keyed(out);
    PagedFetch fetch;
    fetch.path = QStringLiteral("/api/ab/peers");
    fetch.extraQuery = {{QStringLiteral("ab"), m_profile.guid}};
    fetch.method = HttpMethod::post;
    // This callback and the next hold references to locals. That works because the locals live in
    // the coroutine frame, which outlasts the awaited fetch.
    fetch.onStatus = [&lastStatus](int status) { lastStatus = status; };
    fetch.onRecord = [&keyed](const Json& record) {
        Peer peer = Peer::fromJson(record);
        const QString key = peer.id; // the record is moved into the call
        keyed.add(key, std::move(peer));
    };
    bool read = true;
    try {
        co_await fetchPaged(m_host.accountCore(), std::move(fetch));
    } catch (const std::exception& error) {
        fetchFailed(error, quiet);
        read = false;
    }
    // Has to follow `fetchFailed`: a pull that is not quiet and got a 401 has just set
    // `pullError`, and only a non-empty `pullError` lets `after401` sign the user out. With no
    // reply the status is still 0 and nothing happens.
    after401(lastStatus);
    co_return read;
}

QCoro::Task<bool> Ab::fetchTags(std::vector<AbTag>& out, bool quiet)
{
    AccountCore& core = m_host.accountCore();
    int lastStatus = 0;
    bool read = true;
    try {
        const QString server = co_await core.apiServer();
        HttpHeaders headers = core.http().getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        _setEmptyBody(headers);
        LifetimeGuard guard(core.lifetimeOwner()); // the plain road waits on no core reply
        const HttpResponse response = co_await core.http().sendRequest(
            apiAddress(server, QStringLiteral("/api/ab/tags/") + m_profile.guid).toString(QUrl::FullyEncoded),
            HttpMethod::post, std::move(headers));
        guard.check();
        // Stored before the decoding, which may throw on an error reply; `after401` needs the
        // status in that case too.
        lastStatus = response.statusCode;
        const Json list = _jsonDecodeRespList(decode_http_response(response), response.statusCode);
        // Tested after the decoding, so an error raised there is reported in preference to the
        // bare status.
        if (response.statusCode != 200)
            throw WebApiError(QStringLiteral("HTTP ") + QString::number(response.statusCode),
                              response.statusCode);
        KeyedList<AbTag> keyed(out);
        for (const Json& item : list) {
            if (!item.is_object())
                throw WebApiError(QStringLiteral("a tag is not an object"), response.statusCode);
            const auto name = item.find("name");
            const auto color = item.find("color");
            if (name != item.end() && !name->is_null() && !name->is_string())
                throw WebApiError(QStringLiteral("a tag's \"name\" is not a text"), response.statusCode);
            // The colour is required and must be a JSON integer: 4 passes, while 4.0 or "4" ends
            // the read. A missing or null name is milder and becomes an empty text.
            if (color == item.end() || !color->is_number_integer())
                throw WebApiError(QStringLiteral("a tag's \"color\" is not an integer"), response.statusCode);
            AbTag tag{name == item.end() || name->is_null()
                          ? QString()
                          : QString::fromStdString(name->get<std::string>()),
                      color->get<qint64>()};
            const QString key = tag.name; // the record is moved into the call
            keyed.add(key, std::move(tag));
        }
    } catch (const std::exception& error) {
        fetchFailed(error, quiet);
        read = false;
    }
    after401(lastStatus);
    co_return read;
}

void Ab::fetchFailed(const std::exception& error, bool quiet)
{
    // A quiet pull leaves `pullError` untouched, so a message from an earlier pull stays shown.
    if (quiet)
        return;
    AccountCore& core = m_host.accountCore();
    pullError.set(core.translate(QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
                  core.translate(accountErrorText(error)));
}

void Ab::after401(int lastStatus)
{
    // Also after a success: a quiet pull resets only while an earlier error is still shown.
    if (!pullError.value().isEmpty() && lastStatus == 401)
        m_host.resetUser();
}

// ---- Changes

QCoro::Task<QString> Ab::send(HttpMethod method, QString path, Json body)
{
    AccountCore& core = m_host.accountCore();
    const QString server = co_await core.apiServer();
    HttpHeaders headers = core.http().getHttpHeaders();
    headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    LifetimeGuard guard(core.lifetimeOwner()); // the plain road waits on no core reply
    // The guid is appended directly, so `path` must end with a slash: "/api/ab/tag/" and guid "g1"
    // give "/api/ab/tag/g1".
    const HttpResponse response = co_await core.http().sendRequest(
        apiAddress(server, path + m_profile.guid).toString(QUrl::FullyEncoded), method, std::move(headers),
        QString::fromStdString(body.dump()));
    guard.check();
    co_return _jsonDecodeActionResp(response);
}

QCoro::Task<bool> Ab::changeOnce(HttpMethod method, QString path, Json body, const char* logPrefix)
{
    // An array body remains a single element here, so deleting five peers is one request carrying
    // five ids.
    std::vector<Json> bodies{std::move(body)};
    co_return co_await changeEach(method, std::move(path), std::move(bodies), logPrefix);
}

QCoro::Task<bool> Ab::changeEach(HttpMethod method, QString path, std::vector<Json> bodies,
                                 const char* logPrefix)
{
    try {
        // Nothing is rolled back: if the second of three requests is refused, the first stays
        // applied and the third is never sent. An empty list sends nothing and returns true.
        for (Json& body : bodies) {
            const QString refused = co_await send(method, path, std::move(body));
            if (!refused.isEmpty()) {
                m_host.showErrorToast(refused);
                co_return false;
            }
        }
        co_return true;
    } catch (const std::exception& error) {
        qDebug().noquote() << QString::fromLatin1(logPrefix) + webApiLogText(error);
    }
    co_return false;
}

// Gives no text when the whole list was handled, otherwise the text of the first refusal, of the
// limit or of a failure. Showing it is left to the caller, as there is no toast here. Items
// accepted before that point remain on the server.
QCoro::Task<std::optional<QString>> Ab::addPeers(std::vector<Json> items)
{
    try {
        const std::shared_ptr<PeerList> known = peers.value();
        for (Json& item : items) {
            const auto id = item.find("id");
            // A known peer is passed over before the limit is looked at, so a full book still
            // takes a list of peers it already holds. An item without a text id cannot be matched
            // and goes on to the server.
            if (id != item.end() && id->is_string() &&
                holds(*known, QString::fromStdString(id->get<std::string>())))
                continue;
            const int limit = m_host.maxPeerOneAb();
            if (limit > 0 && static_cast<int>(known->size()) >= limit)
                co_return m_host.accountCore().translate(QStringLiteral("exceed_max_devices"));
            // A personal book works with `hash` and a shared one with `password`, so the key of
            // the other kind is dropped. Erasing a key that is absent does nothing.
            item.erase(m_personal ? "password" : "hash");
            const QString refused =
                co_await send(HttpMethod::post, QStringLiteral("/api/ab/peer/add/"), std::move(item));
            if (!refused.isEmpty())
                co_return refused;
        }
    } catch (const std::exception& error) {
        co_return accountErrorText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> Ab::deletePeers(QStringList ids)
{
    co_return co_await changeOnce(HttpMethod::delete_, QStringLiteral("/api/ab/peer/"), jsonTexts(ids),
                                  "deletePeers err: ");
}

QCoro::Task<bool> Ab::changeAlias(QString id, QString alias)
{
    Json body{{"id", id.toStdString()}, {"alias", alias.toStdString()}};
    co_return co_await changeOnce(HttpMethod::put, QStringLiteral("/api/ab/peer/update/"), std::move(body),
                                  "changeAlias err: ");
}

QCoro::Task<bool> Ab::changeNote(QString id, QString note)
{
    Json body{{"id", id.toStdString()}, {"note", note.toStdString()}};
    co_return co_await changeOnce(HttpMethod::put, QStringLiteral("/api/ab/peer/update/"), std::move(body),
                                  "changeNote err: ");
}

QCoro::Task<bool> Ab::changeTagForPeers(QStringList ids, QStringList names)
{
    // One body per peer, each with the complete list of names. Without ids there is no request and
    // the result is true.
    std::vector<Json> bodies;
    for (const QString& id : ids)
        bodies.push_back(Json{{"id", id.toStdString()}, {"tags", jsonTexts(names)}});
    co_return co_await changeEach(HttpMethod::put, QStringLiteral("/api/ab/peer/update/"), std::move(bodies),
                                  "changeTagForPeers err: ");
}

QCoro::Task<bool> Ab::changePersonalHashPassword(QString id, QString hash)
{
    if (!m_personal)
        co_return false;
    // A peer that the published list lacks has nothing to update; this counts as success and sends
    // no request.
    if (!holds(*peers.value(), id))
        co_return true;
    Json body{{"id", id.toStdString()}, {"hash", hash.toStdString()}};
    co_return co_await setPassword(std::move(body));
}

QCoro::Task<bool> Ab::changeSharedPassword(QString id, QString password)
{
    if (m_personal)
        co_return false;
    Json body{{"id", id.toStdString()}, {"password", password.toStdString()}};
    co_return co_await setPassword(std::move(body));
}

QCoro::Task<bool> Ab::setPassword(Json body)
{
    co_return co_await changeOnce(HttpMethod::put, QStringLiteral("/api/ab/peer/update/"), std::move(body),
                                  "changeSharedPassword err: ");
}

QCoro::Task<bool> Ab::addTags(QStringList names, ColorMap colors)
{
    std::vector<Json> bodies;
    for (const QString& tag : names) {
        // The lookup tests for the key and not the value, so a given colour of 0 is used as well.
        // Only a tag without an entry gets a colour derived from its name and the book's present
        // colours.
        const auto given = colors.constFind(tag);
        const qint64 color = given != colors.constEnd() ? *given : derivedTagColor(tag, tagColors.value());
        bodies.push_back(Json{{"name", tag.toStdString()}, {"color", color}});
    }
    co_return co_await changeEach(HttpMethod::post, QStringLiteral("/api/ab/tag/add/"), std::move(bodies),
                                  "addTags err: ");
}

QCoro::Task<bool> Ab::renameTag(QString oldName, QString newName)
{
    // Compared case-sensitively with the published tags: "Work" to "work" passes if "work" is not
    // there yet, while "Work" to "Work" is refused as existing.
    if (tags.value().contains(newName)) {
        m_host.showErrorToast(QStringLiteral("Tag ") + newName + QStringLiteral(" already exists"));
        co_return false;
    }
    Json body{{"old", oldName.toStdString()}, {"new", newName.toStdString()}};
    co_return co_await changeOnce(HttpMethod::put, QStringLiteral("/api/ab/tag/rename/"), std::move(body),
                                  "renameTag err: ");
}

QCoro::Task<bool> Ab::setTagColor(QString tag, qint64 color)
{
    Json body{{"name", tag.toStdString()}, {"color", color}};
    co_return co_await changeOnce(HttpMethod::put, QStringLiteral("/api/ab/tag/update/"), std::move(body),
                                  "setTagColor err: ");
}

QCoro::Task<bool> Ab::deleteTag(QString tag)
{
    // A one-element array, the same shape `deletePeers` sends for its ids.
    Json body = jsonTexts(QStringList{tag});
    co_return co_await changeOnce(HttpMethod::delete_, QStringLiteral("/api/ab/tag/"), std::move(body),
                                  "deleteTag err: ");
}

// ---- Sync with recent sessions

QCoro::Task<> Ab::syncFromRecent(std::vector<Peer> recent)
{
    try {
        // The list it started with: a pull that replaces `peers` meanwhile leaves the walk alone.
        const std::shared_ptr<PeerList> walked = peers.value();
        // Tracked apart because they lead to different steps: `synced` to a new list for the
        // observers, `hashChanged` to a saved cache.
        bool synced = false;
        bool hashChanged = false;
        for (Peer& peer : *walked) {
            const auto match =
                std::find_if(recent.begin(), recent.end(), [&](const Peer& r) { return r.id == peer.id; });
            // Updates go out one at a time, each awaited before the next peer is looked at. A peer
            // without a recent match costs no request.
            if (match != recent.end() && co_await trySyncOnePeer(peer, *match, hashChanged))
                synced = true;
        }
        // Observers hear of a new list; one a pull put in meanwhile was told of already.
        if (synced && m_host.currentName() == m_profile.name && peers.value() == walked)
            peers.set(std::make_shared<PeerList>(*walked));
        if (hashChanged)
            m_host.saveCache();
    } catch (const std::exception& error) {
        qDebug().noquote() << "syncFromRecent err: " + webApiLogText(error);
    }
}

QCoro::Task<bool> Ab::trySyncOnePeer(Peer& peer, const Peer& recent, bool& hashChanged)
{
    Json changed = Json::object();
    // Takes over a recent value only if it is non-empty and different. A hostname "pc1" stays when
    // the recent one is empty; against "pc2" it becomes "pc2" and also enters `changed`, so the
    // request carries just the differences.
    const auto take = [&](const char* key, QString& mine, const QString& theirs) {
        if (!theirs.isEmpty() && theirs != mine) {
            mine = theirs;
            changed[key] = theirs.toStdString();
            return true;
        }
        return false;
    };
    // When `same_server` is true, the recent user name, host name and platform are ignored and
    // only a hash can still be sent.
    if (peer.same_server != true) {
        take("username", peer.username, recent.username);
        take("hostname", peer.hostname, recent.hostname);
        take("platform", peer.platform, recent.platform);
    }
    if (m_personal && take("hash", peer.hash, recent.hash))
        hashChanged = true;
    if (changed.empty())
        co_return false;
    // The id is added after the emptiness test; placed before it, an unchanged peer would look
    // changed and cost a request.
    changed["id"] = peer.id.toStdString();
    const QString refused =
        co_await send(HttpMethod::put, QStringLiteral("/api/ab/peer/update/"), std::move(changed));
    if (refused.isEmpty())
        co_return true;
    qDebug().noquote() << "syncOnePeer errMsg: " + refused;
    co_return false;
}
