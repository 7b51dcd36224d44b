/*
 * Holds the address books in memory, rebuilds them from the core's cached JSON and answers lookups
 * and edits on them. Reads and edits of the current book go through current(), which picks a book
 * by name and falls back to a placeholder; changes to what it shows fire the event name that the
 * peers model was built with, and adding or deleting peers also notifies the listeners. A second
 * group of functions turns web replies into JSON or a WebApiError, and fetchPaged builds on them
 * to walk a paged list. The rest gives BaseAb its shared pull and tag filter, and loads or empties
 * the model through the account core.
 */
#include "models/ab_model.h"

#include "common/lifetime_guard.h"
#include "common/secret_masking.h"
#include "common/text_colors.h"
#include "models/account_core.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value that is not a text both give a null string, so callers cannot tell the
// two apart.
QString text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Tags that are not texts are dropped here, whereas loadCache keeps such entries of a book's own
// tag list as JSON text.
QStringList tagsOf(const Peer& peer)
{
    QStringList tags;
    for (const auto& tag : peer.tags) {
        if (tag.is_string())
            tags.append(QString::fromStdString(tag.get<std::string>()));
    }
    return tags;
}

} // namespace

// The peers model gets a lambda that asks current() at each call, so a switch of books needs no
// new registration. It captures `this`, so the model must stay at its address while m_peersModel
// lives.
AbModel::AbModel(const Peers::Registrar& registrar, std::function<void(const QString&)> fire)
    : m_fire(std::move(fire))
{
    m_placeholder.placeholder = true;
    // Stands in for an empty registrar: it registers nothing and reports success.
    const Peers::Registrar none = [](const QString&, const QString&, GlobalEventHandler) { return true; };
    m_peersModel = std::make_unique<Peers>(QStringLiteral("address book peer"),
                                           QStringLiteral("load_address_book_peers"),
                                           registrar ? registrar : none, [this] { return current().peers; });
}

QString AbModel::tokenDigest(const QString& accessToken)
{
    // toHex gives 64 lowercase digits, and loadCache compares them exactly, so a copy written with
    // uppercase digits would not match.
    return QString::fromLatin1(
        QCryptographicHash::hash(accessToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A fault in the middle of the list throws past the lines that set the current name and fire the
// event. The books read so far then stay in m_books while m_currentName is empty.
void AbModel::loadCache(const QString& cacheText, const QString& accessToken)
{
    if (accessToken.isEmpty())
        return;
    const Json cache = Json::parse(cacheText.toStdString());
    // Checked before anything is cleared, so a copy under another token leaves the books already
    // held untouched.
    if (!cache.is_object() || text(cache, "access_token") != tokenDigest(accessToken))
        return;
    // The reset: books and the current name go; the core's copy stays while nothing writes it back.
    m_books.clear();
    m_currentName.clear();
    const auto entries = cache.find("ab_entries");
    if (entries == cache.end() || !entries->is_array())
        return;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            continue;
        auto book = std::make_shared<AddressBook>();
        book->name = text(entry, "name");
        // The legacy book is known by its name alone and needs no "guid"; every other entry is
        // skipped unless it has both keys.
        if (book->name == QLatin1String(kLegacyName)) {
            book->legacy = true;
        } else {
            // Only the presence of the keys counts: a "name" or "guid" that is not a text passes
            // and is read as empty.
            if (!entry.contains("name") || !entry.contains("guid"))
                continue;
            book->guid = text(entry, "guid");
            book->personal = book->name == QLatin1String(kPersonalName);
        }
        // An entry that is not a text is kept as its JSON, so the number 7 becomes the tag "7".
        if (const auto tags = entry.find("tags"); tags != entry.end() && tags->is_array()) {
            for (const Json& tag : *tags)
                book->tags.append(tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                                                  : QString::fromStdString(tag.dump()));
        }
        if (const auto peers = entry.find("peers"); peers != entry.end() && peers->is_array()) {
            for (const Json& peer : *peers)
                book->peers->push_back(Peer::fromJson(peer));
        }
        // The colours are JSON inside a JSON text and need a second parse. A malformed inner text
        // throws and ends the whole load, while a well-formed one that is no object is ignored.
        if (const auto colours = entry.find("tag_colors"); colours != entry.end() && colours->is_string()) {
            const Json decoded = Json::parse(colours->get<std::string>());
            if (decoded.is_object()) {
                for (const auto& [tag, colour] : decoded.items()) {
                    if (!colour.is_number_integer())
                        throw std::invalid_argument("tag colour is not an integer: " + tag);
                    book->tagColors.insert(QString::fromStdString(tag), colour.get<qint64>());
                }
            }
        }
        // Names stay unique because lookups go by name. A later duplicate replaces the earlier
        // book and takes its place at the end, where it may become the current one.
        std::erase_if(m_books, [&](const auto& other) { return other->name == book->name; });
        m_books.push_back(std::move(book));
    }
    // The last book read becomes the current one: entries A, B, A leave B, A in the list and A
    // current.
    if (!m_books.empty())
        m_currentName = m_books.back()->name;
    if (!entries->empty())
        notifyPeerUpdate();
    refreshCurrent();
}

// The reference is to a held book or to m_placeholder, so it must not be kept across a load or
// reset, which drop the books.
const AddressBook& AbModel::current() const
{
    for (const auto& book : m_books) {
        if (book->name == m_currentName)
            return *book;
    }
    return m_placeholder;
}

// Gives edits a null instead of the placeholder, which must stay empty because it stands for "no
// book". The const_cast is valid since the books are created as non-const objects.
AddressBook* AbModel::currentBook()
{
    const AddressBook& book = current();
    return book.placeholder ? nullptr : const_cast<AddressBook*>(&book);
}

// The name is not checked against the books: an unknown one makes current() answer the
// placeholder. The peer update listeners are not called, as no book has changed.
void AbModel::setCurrentName(const QString& name)
{
    if (name == m_currentName)
        return;
    m_currentName = name;
    refreshCurrent();
}

// The event name must stay the same as the one given to the peers model in the constructor.
void AbModel::refreshCurrent()
{
    if (m_fire)
        m_fire(QStringLiteral("load_address_book_peers"));
}

void AbModel::notifyPeerUpdate()
{
    m_listeners.notify();
}

QStringList AbModel::addressBooksCanWrite() const
{
    QStringList names;
    for (const auto& book : m_books) {
        if (book->canWrite())
            names.append(book->name);
    }
    return names;
}

// A peer held by two books appears twice, once for each; ids are not merged.
std::vector<Peer> AbModel::allPeers() const
{
    std::vector<Peer> peers;
    for (const auto& book : m_books) {
        for (const Peer& peer : *book->peers)
            peers.push_back(Peer::copy(peer));
    }
    return peers;
}

// The pointer leads into the current book's list, so use it at once: adding or deleting peers, or
// a reload, can leave it dangling.
const Peer* AbModel::find(const QString& id) const
{
    for (const Peer& peer : *current().peers) {
        if (peer.id == id)
            return &peer;
    }
    return nullptr;
}

QStringList AbModel::getPeerTags(const QString& id) const
{
    const Peer* peer = find(id);
    return peer ? tagsOf(*peer) : QStringList();
}

QStringList AbModel::idExistIn(const QString& id) const
{
    QStringList names;
    for (const auto& book : m_books) {
        if (std::any_of(book->peers->begin(), book->peers->end(),
                        [&](const Peer& peer) { return peer.id == id; }))
            names.append(book->name);
    }
    return names;
}

QColor AbModel::getCurrentAbTagColor(const QString& tag) const
{
    if (tag == QLatin1String(kUntagged))
        return QColor::fromRgba(0xFF0071FF);
    const AddressBook& book = current();
    // The cast keeps the low 32 bits, so a colour stored signed or unsigned gives the same result:
    // -16748033 and 4278219263 both become 0xFF0071FF.
    if (const auto it = book.tagColors.find(tag); it != book.tagColors.end())
        return QColor::fromRgba(static_cast<QRgb>(it.value()));
    return str2color(tag, 0xFF);
}

QString AbModel::getdefaultSharedPassword() const
{
    const AddressBook& book = current();
    if (book.placeholder || book.isPersonal() || book.defaultSharedPassword.isEmpty())
        return QString();
    return book.defaultSharedPassword;
}

// The alias comes first here, while BaseAb::changeAlias takes the id first; both are QString, so
// the compiler will not catch a swap. The answer is true even when no book is current or the id is
// not found.
QCoro::Task<bool> AbModel::changeAlias(QString alias, QString id)
{
    if (AddressBook* book = currentBook()) {
        for (Peer& peer : *book->peers) {
            if (peer.id == id)
                peer.alias = alias;
        }
        refreshCurrent();
    }
    co_return true;
}

bool AbModel::changePersonalHashPassword(const QString& id, const QString& hash)
{
    // The order matters: the personal book is tried first, and the first book found under either
    // name decides the answer. The legacy book is therefore reached only when no personal book is
    // held.
    for (const char* name : {kPersonalName, kLegacyName}) {
        for (const auto& book : m_books) {
            if (book->name != QLatin1String(name))
                continue;
            bool found = false;
            for (Peer& peer : *book->peers) {
                if (peer.id == id) {
                    peer.hash = hash;
                    found = true;
                }
            }
            return found;
        }
    }
    return false;
}

// The given tags replace the old list of each matching peer rather than adding to it, so an empty
// list removes all tags.
QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags)
{
    if (AddressBook* book = currentBook()) {
        Json list = Json::array();
        for (const QString& tag : tags)
            list.push_back(tag.toStdString());
        for (Peer& peer : *book->peers) {
            if (ids.contains(peer.id))
                peer.tags = list;
        }
        refreshCurrent();
    }
    co_return true;
}

QCoro::Task<bool> AbModel::deletePeers(QStringList ids)
{
    if (AddressBook* book = currentBook()) {
        std::erase_if(*book->peers, [&](const Peer& peer) { return ids.contains(peer.id); });
        refreshCurrent();
        // Listeners hear of this because the set of peers has changed; edits of an alias, tags or
        // a note only fire the event.
        notifyPeerUpdate();
    }
    co_return true;
}

bool AbModel::addPeersTo(const QString& bookName, const std::vector<Peer>& peers)
{
    for (const auto& book : m_books) {
        if (book->name != bookName || !book->canWrite())
            continue;
        for (const Peer& peer : peers) {
            // The test runs against the growing list, so an id that occurs twice in `peers` is
            // added once. True is returned even if every id was already there.
            if (std::none_of(book->peers->begin(), book->peers->end(),
                             [&](const Peer& held) { return held.id == peer.id; }))
                book->peers->push_back(Peer::copy(peer));
        }
        if (book->name == m_currentName)
            refreshCurrent();
        notifyPeerUpdate();
        return true;
    }
    return false;
}

// Changes only the held record: unlike setNote it fires no event, and it does not ask canWrite().
bool AbModel::setSharedPassword(const QString& bookName, const QString& id, const QString& password)
{
    for (const auto& book : m_books) {
        if (book->name != bookName)
            continue;
        for (Peer& peer : *book->peers) {
            if (peer.id == id) {
                peer.password = password;
                return true;
            }
        }
    }
    return false;
}

bool AbModel::setNote(const QString& id, const QString& note)
{
    AddressBook* book = currentBook();
    if (!book)
        return false;
    for (Peer& peer : *book->peers) {
        if (peer.id == id) {
            peer.note = note;
            refreshCurrent();
            return true;
        }
    }
    return false;
}

// ---- The web API's shared rules

namespace {

constexpr int kPageSize = 100;

QString httpPrefix(int statusCode)
{
    return QStringLiteral("HTTP ") + QString::number(statusCode);
}

// Reached through the two named wrappers. A wrong JSON type and a parse error share one path: both
// set `message`, which the code below may replace with the body or prefix with the status.
Json decodeResp(const QString& body, int statusCode, bool wantList)
{
    QString message;
    const std::string utf8 = body.toStdString();
    try {
        Json value = Json::parse(utf8);
        if (wantList ? value.is_array() : value.is_object())
            return value;
        message = QStringLiteral("type must be %1, but is %2")
                      .arg(wantList ? QStringLiteral("array") : QStringLiteral("object"),
                           QString::fromLatin1(value.type_name()));
    } catch (const Json::exception& error) {
        message = QString::fromUtf8(error.what());
    }
    // Counts code points, not UTF-16 units, so a character outside the basic plane counts as one.
    const qsizetype length = body.toUcs4().size();
    QString logged;
    // A short body is shown to the user but must stay out of the log, so the log form names only
    // its length. Status 502 with "Bad Gateway" gives "HTTP 502, Bad Gateway" for the user and
    // "HTTP 502, a malformed body of 11 characters" for the log.
    if (length >= 1 && length <= 127) {
        logged = QStringLiteral("a malformed body of %1 characters").arg(length);
        message = body;
    }
    if (statusCode != 200) {
        message = httpPrefix(statusCode) + QStringLiteral(", ") + message;
        if (!logged.isEmpty())
            logged = httpPrefix(statusCode) + QStringLiteral(", ") + logged;
    }
    throw WebApiError(message, statusCode, logged);
}

} // namespace

QString errorMemberText(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

Json jsonTexts(const QStringList& texts)
{
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

// The result is an unsigned 32-bit value widened to 64 bits, so it is never negative, even with
// full alpha.
qint64 derivedTagColor(const QString& tag, const QHash<QString, qint64>& stored)
{
    QList<QRgb> inUse;
    for (const qint64 colour : stored)
        inUse.append(static_cast<QRgb>(colour));
    return str2color2(tag, inUse).rgba();
}

QString webApiLogText(const std::exception& error)
{
    if (const auto* web = dynamic_cast<const WebApiError*>(&error))
        return maskSecrets(web->logText());
    return maskSecrets(accountErrorText(error));
}

// Only a name spelled exactly "Content-Length" is replaced; with none there, the header goes to
// the end of the list.
void _setEmptyBody(HttpHeaders& headers)
{
    for (auto& [name, value] : headers) {
        if (name == QLatin1String("Content-Length")) {
            value = QStringLiteral("0");
            return;
        }
    }
    headers.emplace_back(QStringLiteral("Content-Length"), QStringLiteral("0"));
}

Json _jsonDecodeRespMap(const QString& body, int statusCode)
{
    return decodeResp(body, statusCode, false);
}

Json _jsonDecodeRespList(const QString& body, int statusCode)
{
    return decodeResp(body, statusCode, true);
}

// Success is status 200 with an empty body and nothing else. A 200 with "{}" gives the error text
// "{}", a 404 without a body gives "HTTP 404", and a 500 with "oops" gives "HTTP 500, oops".
QString _jsonDecodeActionResp(const HttpResponse& response)
{
    const QString& body = response.body;
    if (response.statusCode == 200 && body.isEmpty())
        return QString();
    QString candidate;
    // Parsing without exceptions yields a discarded value for bad JSON, which is no object, so
    // plain text bodies fall through to the text built below.
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (decoded.is_object()) {
        if (const auto error = decoded.find("error"); error != decoded.end() && !error->is_null())
            candidate = errorMemberText(*error);
    }
    if (!candidate.isEmpty())
        return candidate;
    QString built;
    if (response.statusCode != 200)
        built = httpPrefix(response.statusCode);
    if (!body.isEmpty())
        built += (built.isEmpty() ? QString() : QStringLiteral(", ")) + body;
    return built.isEmpty() ? QStringLiteral("unknown error") : built;
}

Json queryReplyMap(const HttpResponse& response)
{
    Json map = _jsonDecodeRespMap(decode_http_response(response), response.statusCode);
    // Tested before the status, so the server's own text wins over a bare "HTTP <code>". A null
    // member counts too and gives the text "null", unlike in _jsonDecodeActionResp.
    if (const auto error = map.find("error"); error != map.end())
        throw WebApiError(errorMemberText(*error), response.statusCode);
    if (response.statusCode != 200)
        throw WebApiError(httpPrefix(response.statusCode), response.statusCode);
    return map;
}

QUrl apiAddress(const QString& server, const QString& path)
{
    const QUrl parsed(server + path);
    QUrl url;
    url.setScheme(parsed.scheme());
    // Without a port in the address, port() is -1, and setting -1 leaves the new URL without one
    // too.
    url.setHost(parsed.host());
    url.setPort(parsed.port());
    url.setPath(parsed.path());
    return url;
}

QCoro::Task<> fetchPaged(AccountCore& core, PagedFetch fetch)
{
    QString server;
    if (fetch.serverOncePerFetch)
        server = co_await core.apiServer();
    std::optional<qint64> total;
    for (int current = 1;; ++current) {
        if (!fetch.serverOncePerFetch)
            server = co_await core.apiServer();
        QUrl url = apiAddress(server, fetch.path);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("current"), QString::number(current));
        query.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
        for (const auto& [key, value] : fetch.extraQuery)
            query.addQueryItem(key, value);
        url.setQuery(query);
        // Built anew for each page: the list is moved into the request, and the token is read
        // afresh in case it changed between pages.
        HttpHeaders headers{{QStringLiteral("Authorization"),
                             QStringLiteral("Bearer ") + core.localOption(QStringLiteral("access_token"))}};
        if (fetch.contentType)
            headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        // Made before the wait and checked right after it, so that the callbacks and the next use
        // of `core` come only once the check has passed.
        LifetimeGuard guard(core.lifetimeOwner()); // the plain road waits on no core reply
        if (fetch.method != HttpMethod::get)
            _setEmptyBody(headers);
        const HttpResponse response = co_await core.http().sendRequest(url.toString(QUrl::FullyEncoded),
                                                                       fetch.method, std::move(headers));
        guard.check();
        // Called before the reply is judged, so the caller also learns the status of a reply that
        // is then refused with an error.
        if (fetch.onStatus)
            fetch.onStatus(response.statusCode);
        const Json map = queryReplyMap(response);
        const auto totalMember = map.find("total");
        const bool holdsTotal = totalMember != map.end() && !totalMember->is_null();
        // The first "total" received fixes the number of pages; the values on later pages are
        // neither read nor type-checked.
        if (holdsTotal && !total) {
            if (!totalMember->is_number_integer())
                throw WebApiError(QStringLiteral("\"total\" is not an integer: ") +
                                      QString::fromStdString(totalMember->dump()),
                                  response.statusCode);
            total = totalMember->get<qint64>();
        }
        // Each page needs a "total" of its own for its records to be read, even when an earlier
        // page has already set the count.
        if (holdsTotal) {
            if (const auto data = map.find("data"); data != map.end() && data->is_array()) {
                for (const Json& item : *data) {
                    if (!item.is_object())
                        throw WebApiError(QStringLiteral("a record is not an object"), response.statusCode);
                    if (fetch.onRecord)
                        fetch.onRecord(item);
                }
            }
        }
        // With a total of 250, pages 1 and 2 reach 100 and 200 and go on, and page 3 reaches 300
        // and ends. No total counts as 0, so the first page is the last. The widening keeps the
        // product from overflowing int.
        if (qint64(current) * kPageSize >= total.value_or(0))
            co_return;
    }
}

// ---- Book records and the book interface

QString forcePullAbText(ForcePullAb force)
{
    return force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent")
                                                : QStringLiteral("ForcePullAb.current");
}

AbProfile AbProfile::fromJson(const Json& object)
{
    if (!object.is_object())
        throw std::invalid_argument(std::string("a profile must be an object, not ") + object.type_name());
    AbProfile profile;
    // A missing key gives an empty text, but a key that is present with null throws, since null is
    // not a text.
    const auto textOf = [&](const char* key) {
        const auto it = object.find(key);
        if (it == object.end())
            return QString();
        if (!it->is_string())
            throw std::invalid_argument(std::string("profile \"") + key + "\" must be a text");
        return QString::fromStdString(it->get<std::string>());
    };
    profile.guid = textOf("guid");
    profile.name = textOf("name");
    profile.owner = textOf("owner");
    if (const auto info = object.find("info"); info != object.end())
        profile.info = *info;
    if (const auto rule = object.find("rule"); rule != object.end()) {
        if (!rule->is_number_integer())
            throw std::invalid_argument("profile \"rule\" must be an integer");
        profile.rule = rule->get<int>();
    }
    return profile;
}

QString ShareRule::desc(const std::function<QString(const QString&)>& translate) const
{
    switch (value) {
    case 1:
        return translate(QStringLiteral("Read-only"));
    case 2:
        return translate(QStringLiteral("Read/Write"));
    case 3:
        return translate(QStringLiteral("Full Control"));
    default:
        return QString::number(value);
    }
}

// A call during a running pull returns at once and does not wait for that pull's result. The book
// must outlive the pull, because its members are written after the wait.
QCoro::Task<> BaseAb::pullAb(bool quiet)
{
    if (pulling)
        co_return;
    pulling = true;
    // A quiet pull neither shows loading nor clears the last error.
    if (!quiet) {
        abLoading.set(true);
        pullError.set(QString());
    }
    initialized = false;
    qDebug().noquote() << QStringLiteral("pull ab \"%1\"").arg(name());
    try {
        // Assigned only when the call returns, so a pull that throws leaves the false set above.
        initialized = co_await pullAbImpl(quiet);
    } catch (const std::exception& error) {
        qDebug().noquote() << "Error occurred while pulling address book: " + QString::fromUtf8(error.what());
    }
    abLoading.set(false);
    pulling = false;
}

bool BaseAb::isPersonal() const
{
    const QString own = name();
    return own == QLatin1String(AbModel::kPersonalName) || own == QLatin1String(AbModel::kLegacyName);
}

void BaseAb::removeNonExistentTags(Json& peer) const
{
    try {
        const auto it = peer.find("tags");
        if (it == peer.end())
            return;
        // The list is moved out before the erase, which would leave `it` dangling. Putting the
        // filtered list back then places "tags" last in the ordered object. For a book with tags a
        // and b, ["a", 7, "c"] becomes ["a"]; if nothing is left, an empty list remains.
        Json removed = std::move(*it);
        peer.erase("tags");
        if (!removed.is_array())
            return;
        Json kept = Json::array();
        for (const Json& tag : removed) {
            if (tag.is_string() && tagContainBy(QString::fromStdString(tag.get<std::string>())))
                kept.push_back(tag);
        }
        peer["tags"] = std::move(kept);
    } catch (const std::exception& error) {
        qDebug().noquote() << "removeNonExistentTags: " + QString::fromUtf8(error.what());
    }
}

// ---- The account's seams of the model

QCoro::Task<> AbModel::loadCache()
{
    if (!m_account)
        co_return;
    // Read before the wait, so the copy is matched against the token held when the load began.
    const QString token = m_account->localOption(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return;
    const QString text = co_await m_account->loadAb();
    // A malformed copy must not fail the caller, so the fault ends here as a warning.
    try {
        loadCache(text, token);
    } catch (const std::exception& error) {
        qWarning().noquote() << "load ab cache: " + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> AbModel::pullAb(ForcePullAb /*force*/, bool /*quiet*/)
{
    co_return;
}

QCoro::Task<> AbModel::reset()
{
    // Remembered before the clear, so that a model without books causes no needless notification.
    // The books go before the core's copy is cleared, so listeners already see the empty state.
    const bool hadBooks = !m_books.empty();
    m_books.clear();
    m_currentName.clear();
    selectedTags.set(QStringList());
    if (hadBooks) {
        notifyPeerUpdate();
        refreshCurrent();
    }
    if (m_account)
        co_await m_account->clearAb();
}
