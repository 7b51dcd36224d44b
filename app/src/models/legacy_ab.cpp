/*
 * Holds an address book of peers, tags and tag colours and keeps it in step with the server's
 * /api/ab. A pull replaces the local book with the server's. A change alters the local values
 * first, working on a copy of the peer list, and then pushAb sends the whole book rather than a
 * difference. Pushes run one after another, and a failed push leaves the local change in place
 * with its reason in pushError.
 */
#include "models/legacy_ab.h"

#include "common/lifetime_guard.h"
#include "common/owned_wait.h"
#include "models/account_core.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// A tag that is not a string reads as its JSON text, so the number 5 gives "5". Callers that must
// tell 5 from "5" test is_string as well.
QString tagText(const Json& tag)
{
    return tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                           : QString::fromStdString(tag.dump());
}

// Compares exactly the five fields that _merge can write, which is enough for syncFromRecent to
// see whether a merge altered the peer. A field added to _merge has to be added here too, or its
// changes would not be pushed.
bool peerSyncEqual(const Peer& a, const Peer& b)
{
    return a.hash == b.hash && a.username == b.username && a.platform == b.platform &&
           a.hostname == b.hostname && a.alias == b.alias;
}

// The result points into the list itself, so it must not be used after the list grows or shrinks.
// Null when no peer has the id.
Peer* firstWithId(PeerList& peers, const QString& id)
{
    const auto it = std::find_if(peers.begin(), peers.end(), [&](const Peer& peer) { return peer.id == id; });
    return it == peers.end() ? nullptr : &*it;
}

} // namespace

// For hash, username, hostname and platform the source wins unless it is empty, so a merge never
// blanks a known value. The alias goes the other way: a target alias "office" survives a source
// alias "pc1", and only an empty one is filled.
void _merge(Peer& target, const Peer& source)
{
    for (auto [mine, theirs] :
         {std::pair{&target.hash, &source.hash}, std::pair{&target.username, &source.username},
          std::pair{&target.hostname, &source.hostname}, std::pair{&target.platform, &source.platform}}) {
        if (!theirs->isEmpty())
            *mine = *theirs;
    }
    if (target.alias.isEmpty())
        target.alias = source.alias;
}

// ---- Pull and load

QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet)
{
    // The result is true only when a "data" text was read and loaded. An empty body, a "null" body
    // and a failure all give false.
    AccountCore& core = m_host.accountCore();
    int status = 0;
    bool read = false;
    try {
        const QString server = co_await core.apiServer();
        HttpHeaders headers = core.http().getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        headers.emplace_back(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
        LifetimeGuard guard(core.lifetimeOwner()); // the plain road waits on no core reply
        const HttpResponse response = co_await core.http().get(server + QStringLiteral("/api/ab"), headers);
        guard.check();
        // Stored before the body is decoded, so a 401 is still known after the catch when decoding
        // throws.
        status = response.statusCode;
        const QString body = decode_http_response(response);
        // A "null" body empties the book, whereas an empty body leaves the local one as it was.
        if (body.toLower() == QLatin1String("null")) {
            tags.set({});
            tagColors.set({});
            peers.set(std::make_shared<PeerList>());
        } else if (!body.isEmpty()) {
            const Json map = _jsonDecodeRespMap(body, response.statusCode);
            if (const auto error = map.find("error"); error != map.end())
                throw WebApiError(errorMemberText(*error), response.statusCode);
            if (const auto data = map.find("data"); data != map.end()) {
                if (!data->is_string())
                    throw WebApiError(QStringLiteral("\"data\" is not a text"), response.statusCode);
                // The book is JSON written inside a JSON text, hence the second parse. A null book
                // changes nothing locally but still counts as read.
                const Json book = Json::parse(data->get<std::string>());
                if (!book.is_null())
                    _deserialize(book);
                read = true;
            }
        }
    } catch (const std::exception& error) {
        if (!quiet)
            pullError.set(core.translate(QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
                          core.translate(accountErrorText(error)));
    }
    if (!pullError.value().isEmpty() && status == 401)
        m_host.resetUser();
    co_return read;
}

void LegacyAb::_deserialize(const Json& book)
{
    // Online flags are carried over by peer id. They must be collected before the peer list is
    // replaced below, and publish writes them back over whatever the loaded records say.
    QSet<QString> online;
    for (const Peer& peer : *peers.value()) {
        if (peer.online)
            online.insert(peer.id);
    }
    tags.set({});
    tagColors.set({});
    auto loaded = std::make_shared<PeerList>();
    peers.set(loaded);
    // What came before a fault stays loaded.
    const auto publish = [&] {
        for (Peer& peer : *loaded)
            peer.online = online.contains(peer.id);
        peers.set(std::make_shared<PeerList>(*loaded));
    };
    // Each part is stored as soon as it is complete, tags first, then peers, then colours. A fault
    // in a later part keeps the earlier ones, and the rethrow lets pullAbImpl report it.
    try {
        if (const auto list = book.find("tags"); list != book.end() && list->is_array()) {
            QStringList names;
            for (const Json& tag : *list)
                names.append(tagText(tag));
            tags.set(names);
        }
        if (const auto list = book.find("peers"); list != book.end() && list->is_array()) {
            for (const Json& item : *list) {
                if (!item.is_object())
                    throw std::invalid_argument("a peer of the book is not an object");
                loaded->push_back(Peer::fromJson(item));
            }
        }
        publish();
        if (const auto colours = book.find("tag_colors"); colours != book.end() && colours->is_string()) {
            // Colours are again JSON inside a text. The map is stored only after the whole loop,
            // so one bad colour leaves tagColors empty rather than half filled.
            const Json decoded = Json::parse(colours->get<std::string>());
            ColorMap map;
            if (decoded.is_object()) {
                for (const auto& [tag, colour] : decoded.items()) {
                    if (!colour.is_number_integer())
                        throw std::invalid_argument("tag colour is not an integer: " + tag);
                    map.insert(QString::fromStdString(tag), colour.get<qint64>());
                }
            }
            tagColors.set(map);
        }
    } catch (...) {
        publish();
        throw;
    }
    colourMissingTags();
}

// Stored colours stay as they are. Each new colour goes into the map before the next tag is looked
// at, so derivedTagColor is given the colours already handed out in this same pass.
void LegacyAb::colourMissingTags()
{
    ColorMap colours = tagColors.value();
    for (const QString& tag : tags.value()) {
        if (!colours.contains(tag))
            colours.insert(tag, derivedTagColor(tag, colours));
    }
    tagColors.set(colours);
}

// ---- Push

Json LegacyAb::_serialize()
{
    // Done first so that every tag in the list is sent with a colour.
    colourMissingTags();
    Json list = Json::array();
    for (const Peer& peer : *peers.value())
        list.push_back(peer.toCustomJson(true));
    // In tag order, then any other stored colour by name: the same book gives the same text.
    const ColorMap& stored = tagColors.value();
    QStringList order = tags.value();
    QStringList others = stored.keys();
    others.sort();
    // With tags b, a and stored colours for a, b, c, z, the order becomes b, a, c, z.
    for (const QString& tag : others) {
        if (!order.contains(tag))
            order.append(tag);
    }
    Json colours = Json::object();
    for (const QString& tag : order) {
        if (const auto it = stored.constFind(tag); it != stored.constEnd())
            colours[tag.toStdString()] = *it;
    }
    // The colours go out as a JSON text, the form _deserialize expects to parse.
    return Json{
        {"tags", jsonTexts(tags.value())}, {"peers", std::move(list)}, {"tag_colors", colours.dump()}};
}

// Sets the same peers under a new list pointer; the peers themselves do not change.
void LegacyAb::touchPeers()
{
    peers.set(std::make_shared<PeerList>(*peers.value()));
}

QCoro::Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc)
{
    qDebug().noquote() << QStringLiteral("pushAb: toastIfFail:%1, toastIfSucc:%2")
                              .arg(toastIfFail ? "true" : "false", toastIfSucc ? "true" : "false");
    // Without a login nothing is sent and pushError keeps its earlier value.
    if (!m_host.isLogin())
        co_return false;
    AccountCore& core = m_host.accountCore();
    LifetimeGuard guard(core.lifetimeOwner());
    // The object stands for the running push, and its destruction wakes those waiting. This has to
    // be a loop: several pushes may wait on the same object, and the first to go on installs a new
    // one that the others must wait for in turn.
    while (m_pushInFlight) {
        OwnedWait ended(m_pushInFlight.get(), &QObject::destroyed, {core.lifetimeOwner()});
        co_await std::move(ended);
        guard.check();
    }
    // Nothing is awaited between the end of the loop and this line, so no other push can slip in.
    m_pushInFlight = std::make_unique<QObject>();
    pushError.set(QString());
    touchPeers();
    bool pushed = false;
    try {
        const QString server = co_await core.apiServer();
        guard.check();
        // Built now, after the pushes before it: it holds every change made until it is sent.
        const Json body{{"data", _serialize().dump()}};
        HttpHeaders headers = core.http().getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const HttpResponse response = co_await core.http().post(server + QStringLiteral("/api/ab"),
                                                                QString::fromStdString(body.dump()), headers);
        guard.check();
        const QString text = decode_http_response(response);
        // An empty or "null" body is success only with status 200. Any other body is decoded, and
        // its "error" member counts as a failure even with 200. A status such as 500 without that
        // member fails as "HTTP 500".
        if (response.statusCode == 200 && (text.isEmpty() || text.toLower() == QLatin1String("null"))) {
            pushed = true;
        } else {
            const Json map = _jsonDecodeRespMap(text, response.statusCode);
            if (const auto error = map.find("error"); error != map.end())
                throw WebApiError(errorMemberText(*error), response.statusCode);
            if (response.statusCode != 200)
                throw WebApiError(QStringLiteral("HTTP ") + QString::number(response.statusCode),
                                  response.statusCode);
            pushed = true;
        }
    } catch (const std::exception& error) {
        // The failure ends here: callers get false, not an exception, and read the reason from
        // pushError.
        pushError.set(core.translate(QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") +
                      core.translate(accountErrorText(error)));
        if (toastIfFail)
            m_host.showErrorToast(pushError.value());
    }
    // The reset empties the pointer before it deletes the object, so a push woken by the deletion
    // already finds it null.
    m_pushInFlight.reset(); // the next push is let in
    if (pushed && toastIfSucc)
        m_host.showToast(core.translate(QStringLiteral("Successful")));
    co_return pushed;
}

// ---- Changes

void LegacyAb::mergePeerFromGroup(Peer& peer) const
{
    // The group only fills gaps, unlike _merge, where the source overwrites. Hash and alias are
    // not taken from it.
    const std::shared_ptr<PeerList> group = m_host.groupPeers();
    if (!group)
        return;
    const Peer* found = firstWithId(*group, peer.id);
    if (!found)
        return;
    for (auto [mine, theirs] :
         {std::pair{&peer.username, &found->username}, std::pair{&peer.hostname, &found->hostname},
          std::pair{&peer.platform, &found->platform}}) {
        if (mine->isEmpty())
            *mine = *theirs;
    }
}

QCoro::Task<std::optional<QString>> LegacyAb::addPeers(std::vector<Json> items)
{
    // The change is made on a copy, so holders of the earlier shared list do not see it half done.
    auto list = std::make_shared<PeerList>(*peers.value());
    for (Json& item : items) {
        // Dropped before the record is built, so the password never enters the book that is
        // pushed.
        item.erase("password");
        Peer added = Peer::fromJson(item);
        // The search covers peers added earlier in this loop, so an id repeated in the items is
        // merged into its first record instead of being listed twice.
        if (Peer* known = firstWithId(*list, added.id)) {
            _merge(*known, added);
            mergePeerFromGroup(*known);
        } else {
            list->push_back(std::move(added));
        }
    }
    peers.set(std::move(list));
    // The peers stay in the local book even when the push fails; the text only reports that the
    // server lacks them.
    if (!co_await pushAb())
        co_return QStringLiteral("Failed to push to server");
    co_return std::nullopt;
}

QCoro::Task<bool> LegacyAb::deletePeers(QStringList ids)
{
    auto list = std::make_shared<PeerList>(*peers.value());
    // Ids not in the book are passed over, and the push goes out even if nothing was removed.
    std::erase_if(*list, [&](const Peer& peer) { return ids.contains(peer.id); });
    peers.set(std::move(list));
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeAlias(QString id, QString alias)
{
    auto list = std::make_shared<PeerList>(*peers.value());
    Peer* peer = firstWithId(*list, id);
    // An unknown id ends here without a push.
    if (!peer)
        co_return false;
    // Later merges keep this alias unless it is empty; an empty one is open to being filled by the
    // next _merge.
    peer->alias = alias;
    peers.set(std::move(list));
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList names)
{
    auto list = std::make_shared<PeerList>(*peers.value());
    for (Peer& peer : *list) {
        if (ids.contains(peer.id))
            peer.tags = jsonTexts(names);
    }
    peers.set(std::move(list));
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash)
{
    auto list = std::make_shared<PeerList>(*peers.value());
    Peer* peer = firstWithId(*list, id);
    // An unknown peer or an unchanged hash counts as success, which saves a push.
    if (!peer || peer->hash == hash)
        co_return true;
    peer->hash = hash;
    peers.set(std::move(list));
    // Pushed without toasts; a failure still shows in pushError and in the result.
    co_return co_await pushAb(false, false);
}

QCoro::Task<bool> LegacyAb::addTags(QStringList names, ColorMap)
{
    QStringList all = tags.value();
    for (const QString& tag : names) {
        if (!all.contains(tag))
            all.append(tag);
    }
    tags.set(all);
    // Run after the tags are set, since it colours the tags it finds in the list.
    colourMissingTags();
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::renameTag(QString oldName, QString newName)
{
    // Also refuses renaming an existing tag to its own name.
    if (tags.value().contains(newName)) {
        m_host.showErrorToast(QStringLiteral("Tag ") + newName + QStringLiteral(" already exists"));
        co_return false;
    }
    QStringList all = tags.value();
    for (QString& tag : all) {
        if (tag == oldName)
            tag = newName;
    }
    tags.set(all);
    auto list = std::make_shared<PeerList>(*peers.value());
    for (Peer& peer : *list) {
        Json renamed = Json::array();
        // The is_string test keeps a numeric tag 5 from being renamed along with the text "5".
        for (const Json& tag : peer.tags)
            renamed.push_back(tag.is_string() && tagText(tag) == oldName ? Json(newName.toStdString()) : tag);
        peer.tags = std::move(renamed);
    }
    peers.set(std::move(list));
    ColorMap colours = tagColors.value();
    if (const auto it = colours.constFind(oldName); it != colours.constEnd()) {
        // Copied out first, because the removal invalidates the iterator. The old key has to go,
        // or _serialize would keep sending it among the other colours.
        const qint64 colour = *it;
        colours.remove(oldName);
        colours.insert(newName, colour);
        tagColors.set(colours);
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::setTagColor(QString tag, qint64 color)
{
    // A tag outside the list gets no colour, yet the push still goes out.
    if (tags.value().contains(tag)) {
        ColorMap colours = tagColors.value();
        colours.insert(tag, color);
        tagColors.set(colours);
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::deleteTag(QString tag)
{
    // The tag leaves the selection, the list, the colours and the peers before the single push, so
    // the book sent no longer holds it in one place but not another.
    QStringList selected = selectedTags.value();
    selected.removeAll(tag);
    selectedTags.set(selected);
    QStringList all = tags.value();
    all.removeAll(tag);
    tags.set(all);
    ColorMap colours = tagColors.value();
    colours.remove(tag);
    tagColors.set(colours);
    auto list = std::make_shared<PeerList>(*peers.value());
    for (Peer& peer : *list) {
        for (auto it = peer.tags.begin(); it != peer.tags.end(); ++it) {
            if (it->is_string() && tagText(*it) == tag) {
                // Erasing invalidates the iterator, so the loop has to stop here.
                peer.tags.erase(it);
                break;
            }
        }
    }
    peers.set(std::move(list));
    co_return co_await pushAb();
}

QCoro::Task<> LegacyAb::syncFromRecent(std::vector<Peer> recent)
{
    auto list = std::make_shared<PeerList>(*peers.value());
    bool changed = false;
    for (const Peer& other : recent) {
        // Looked up afresh for each record, since the push_back below may move the peers.
        Peer* mine = firstWithId(*list, other.id);
        if (!mine) {
            list->push_back(other);
            changed = true;
            continue;
        }
        // A full copy, because _merge changes the peer in place and the comparison needs the old
        // values.
        const Peer before = *mine;
        _merge(*mine, other);
        if (!peerSyncEqual(*mine, before))
            changed = true;
    }
    // A recent list that brings nothing new, say the same hostname and an empty hash, causes
    // neither a push nor a refresh.
    if (!changed)
        co_return;
    peers.set(std::move(list));
    co_await pushAb(false, false);
    // Runs whether or not the push succeeded, as the local list has changed either way.
    m_host.refreshTab();
}
