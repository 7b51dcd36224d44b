/*
 * Answers address book requests from books held in memory. handle() turns the path and user into a
 * book, refuses when the user may not see or change it, and hands edits to change(), which alters
 * the book's peers and tags in place. Peers and tags stay raw JSON, so fields this code does not
 * know are kept and returned. setFixture() replaces the whole state and fixture() gives it back in
 * the same form, edits included.
 */
#include "id_api_address_books.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

IdApiAddressBooks::Reply ok(const Json& body) {
    return {200, QByteArray::fromStdString(body.dump())};
}

// The default status is 200, so for those refusals a client has to look for "error" in the body;
// the status alone does not show them.
IdApiAddressBooks::Reply refused(const char* text, int status = 200) {
    return {status, QByteArray::fromStdString(Json{{"error", text}}.dump())};
}

// A missing key, a value of another type and an object that is no object at all read as "", so
// callers test for emptiness only.
std::string text(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing key is an empty list, but a value of the wrong type throws, so a mistyped fixture does
// not pass as an empty one.
std::vector<Json> listOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (!it->is_array())
        throw std::invalid_argument(std::string("address book \"") + key + "\" is not a list");
    return {it->begin(), it->end()};
}

// The pointer leads into the vector: use it before anything is added or erased.
Json* peerOf(std::vector<Json>& peers, const std::string& id) {
    const auto it =
        std::find_if(peers.begin(), peers.end(), [&](const Json& p) { return text(p, "id") == id; });
    return it == peers.end() ? nullptr : &*it;
}

Json* tagOf(std::vector<Json>& tags, const std::string& name) {
    const auto it =
        std::find_if(tags.begin(), tags.end(), [&](const Json& t) { return text(t, "name") == name; });
    return it == tags.end() ? nullptr : &*it;
}

// Every peer's "tags" with `map` applied to each name; a name mapped to "" goes.
template <typename Map> void retag(std::vector<Json>& peers, Map map) {
    for (Json& peer : peers) {
        const auto tags = peer.find("tags");
        if (tags == peer.end() || !tags->is_array())
            continue;
        // The list is rebuilt, not edited in place, as names may go. An item that is not a string
        // reaches map as "".
        Json kept = Json::array();
        for (const Json& tag : *tags) {
            const std::string name = map(tag.is_string() ? tag.get<std::string>() : std::string());
            if (!name.empty())
                kept.push_back(name);
        }
        *tags = std::move(kept);
    }
}

} // namespace

// With 25 records, current 3 and pageSize 10, first is 20 and the page holds records 20 to 24,
// while "total" stays 25. A page past the end has empty "data". Missing, unreadable or
// non-positive numbers fall back to page 1 and size 10.
Json pageOf(const std::vector<Json>& records, const QUrlQuery& query) {
    bool ok = false;
    int current = query.queryItemValue(QStringLiteral("current")).toInt(&ok);
    if (!ok || current < 1)
        current = 1;
    int size = query.queryItemValue(QStringLiteral("pageSize")).toInt(&ok);
    if (!ok || size < 1)
        size = 10;
    Json data = Json::array();
    // Both factors are widened before the multiplication, so a large page number does not overflow
    // int.
    const std::size_t first = static_cast<std::size_t>(current - 1) * static_cast<std::size_t>(size);
    for (std::size_t i = first; i < records.size() && i < first + static_cast<std::size_t>(size); ++i)
        data.push_back(records[i]);
    return Json{{"total", records.size()}, {"data", std::move(data)}};
}

// Everything is read into locals first, so a value that throws halfway leaves the present books as
// they were. A null value skips the reading and empties all three members.
void IdApiAddressBooks::setFixture(const Json& addressBooks) {
    std::vector<Book> books;
    std::map<QString, std::string> legacy;
    int maxPeers = 0;
    if (!addressBooks.is_null()) {
        if (!addressBooks.is_object())
            throw std::invalid_argument("\"address_books\" is not an object");
        maxPeers = addressBooks.value("max_peer_one_ab", 0);
        for (const Json& entry : listOf(addressBooks, "books")) {
            if (!entry.is_object())
                throw std::invalid_argument("an address book is not an object");
            Book book;
            book.guid = text(entry, "guid");
            book.owner = text(entry, "owner");
            book.personal = entry.value("personal", false);
            // A personal book has a fixed name, whatever the fixture says, and fixture() leaves
            // that name out again.
            book.name = book.personal ? "My address book" : text(entry, "name");
            book.info = entry.value("info", Json());
            book.rule = entry.value("rule", 3);
            for (const Json& member : listOf(entry, "members"))
                book.members.push_back(member.get<std::string>());
            book.peers = listOf(entry, "peers");
            book.tags = listOf(entry, "tags");
            if (book.guid.empty())
                throw std::invalid_argument("an address book has no guid");
            books.push_back(std::move(book));
        }
        if (const auto it = addressBooks.find("legacy"); it != addressBooks.end()) {
            if (!it->is_object())
                throw std::invalid_argument("\"legacy\" is not an object");
            for (const auto& [user, text] : it->items())
                legacy[QString::fromStdString(user)] = text.get<std::string>();
        }
    }
    m_books = std::move(books);
    m_legacy = std::move(legacy);
    m_maxPeers = maxPeers;
}

// Null means there is nothing to report, and the test server then omits "address_books" from its
// own fixture.
Json IdApiAddressBooks::fixture() const {
    if (m_books.empty() && m_legacy.empty() && m_maxPeers == 0)
        return Json();
    Json books = Json::array();
    for (const Book& book : m_books) {
        Json entry{{"guid", book.guid}, {"owner", book.owner}};
        // A personal book's name, info, rule and members are left out, as no request reads them:
        // visible() ignores its members and the rule check passes it by.
        if (book.personal) {
            entry["personal"] = true;
        } else {
            entry["name"] = book.name;
            entry["info"] = book.info;
            entry["rule"] = book.rule;
            entry["members"] = book.members;
        }
        entry["peers"] = book.peers;
        entry["tags"] = book.tags;
        books.push_back(std::move(entry));
    }
    Json legacy = Json::object();
    for (const auto& [user, text] : m_legacy)
        legacy[user.toStdString()] = text;
    return Json{{"max_peer_one_ab", m_maxPeers}, {"books", std::move(books)}, {"legacy", std::move(legacy)}};
}

// The slash in the second test keeps a path such as "/api/about" from matching.
bool IdApiAddressBooks::handles(const QString& path) {
    return path == QLatin1String("/api/ab") || path.startsWith(QLatin1String("/api/ab/"));
}

IdApiAddressBooks::Book* IdApiAddressBooks::personalOf(const QString& user) {
    for (Book& book : m_books) {
        if (book.personal && QString::fromStdString(book.owner) == user)
            return &book;
    }
    return nullptr;
}

// An unknown guid and a book the user may not see both give null, so the answer does not tell them
// apart. Members count for shared books only; a personal book is seen by its owner alone.
IdApiAddressBooks::Book* IdApiAddressBooks::visible(const QString& user, const std::string& guid) {
    for (Book& book : m_books) {
        const bool member =
            std::find(book.members.begin(), book.members.end(), user.toStdString()) != book.members.end();
        if (book.guid == guid && (QString::fromStdString(book.owner) == user || (!book.personal && member)))
            return &book;
    }
    return nullptr;
}

IdApiAddressBooks::Reply IdApiAddressBooks::handle(const QString& user, const QByteArray& method,
                                                   const QString& path, const QUrlQuery& query,
                                                   const QByteArray& body) {
    if (path == QLatin1String("/api/ab")) {
        if (method == "GET") {
            const auto it = m_legacy.find(user);
            // Without a stored text the body is a bare null, not an object with empty "data".
            return it == m_legacy.end() ? Reply{200, "null"} : ok(Json{{"data", it->second}});
        }
        // With exceptions switched off, unreadable JSON becomes a discarded value, which is no
        // object and so ends in the 400 below. Methods other than GET and POST end there too.
        const Json decoded = Json::parse(body.toStdString(), nullptr, false);
        if (method != "POST" || !decoded.is_object() || !decoded.contains("data") ||
            !decoded["data"].is_string())
            return refused("Invalid body", 400);
        m_legacy[user] = decoded["data"].get<std::string>();
        return {200, QByteArray()};
    }
    const QString rest = path.mid(8); // after "/api/ab/"
    if (method == "POST" && rest == QLatin1String("personal")) {
        const Book* book = personalOf(user);
        return book ? ok(Json{{"guid", book->guid}}) : refused("Not found", 404);
    }
    if (method == "POST" && rest == QLatin1String("settings"))
        return ok(Json{{"max_peer_one_ab", m_maxPeers}});
    if (method == "POST" && rest == QLatin1String("shared/profiles")) {
        std::vector<Json> profiles;
        for (const Book& book : m_books) {
            // visible() applies the same owner and member test here as for a single book, so the
            // list and the later requests agree.
            if (!book.personal && visible(user, book.guid))
                profiles.push_back({{"guid", book.guid},
                                    {"name", book.name},
                                    {"owner", book.owner},
                                    {"info", book.info},
                                    {"rule", book.rule}});
        }
        return ok(pageOf(profiles, query));
    }
    if (method == "POST" && rest == QLatin1String("peers")) {
        const Book* book = visible(user, query.queryItemValue(QStringLiteral("ab")).toStdString());
        return book ? ok(pageOf(book->peers, query)) : refused("No such address book");
    }
    // Has to come before the general split below, which would read this as an action named "POST
    // tags" that change() does not know.
    if (method == "POST" && rest.startsWith(QLatin1String("tags/"))) {
        const Book* book = visible(user, rest.mid(5).toStdString());
        return book ? ok(Json(book->tags)) : refused("No such address book");
    }
    // The last segment is the guid and the rest names the action: POST with "peer/add/G1" gives
    // "POST peer/add" and "G1", DELETE with "peer/G1" gives "DELETE peer" and "G1".
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    const QString action = QString::fromLatin1(method) + QLatin1Char(' ') + rest.left(slash);
    // Without a slash there is no guid, and the request is refused like one for an unknown book.
    Book* book = slash < 0 ? nullptr : visible(user, rest.mid(slash + 1).toStdString());
    if (!book)
        return refused("No such address book");
    // Personal books need no check, since visible() hands them only to their owner.
    if (!book->personal && book->rule == 1 && QString::fromStdString(book->owner) != user)
        return refused("No permission");
    // An empty body is invalid JSON too, so each action, the deletions included, needs a JSON
    // body.
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    if (decoded.is_discarded())
        return refused("Invalid body", 400);
    return change(user, *book, action, decoded);
}

// Expects a book the user may change and a body that parsed; handle() has checked both. A
// successful edit answers 200 with an empty body.
IdApiAddressBooks::Reply IdApiAddressBooks::change(const QString&, Book& book, const QString& action,
                                                   const Json& body) {
    const Reply done{200, QByteArray()};
    // Items that are not strings are taken by their JSON text, so the number 5 becomes "5". A body
    // that is no list gives no names, and a deletion then changes nothing but still succeeds.
    const auto names = [&] {
        std::vector<std::string> out;
        if (body.is_array()) {
            for (const Json& item : body)
                out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        }
        return out;
    };
    if (action == QLatin1String("POST peer/add")) {
        if (!body.is_object() || text(body, "id").empty())
            return refused("Invalid peer", 400);
        // Tested before the limit, so adding a known peer to a full book reports the duplicate.
        if (peerOf(book.peers, text(body, "id")))
            return refused("Peer already exists");
        // A limit of 0 means none. With a limit of 2, the third peer is refused.
        if (m_maxPeers > 0 && static_cast<int>(book.peers.size()) >= m_maxPeers)
            return refused("exceed_max_devices");
        book.peers.push_back(body);
        return done;
    }
    if (action == QLatin1String("DELETE peer")) {
        for (const std::string& id : names())
            std::erase_if(book.peers, [&](const Json& p) { return text(p, "id") == id; });
        return done;
    }
    if (action == QLatin1String("PUT peer/update")) {
        Json* peer = body.is_object() ? peerOf(book.peers, text(body, "id")) : nullptr;
        if (!peer)
            return refused("No such peer");
        // Merges field by field: fields the body does not name keep their values, and a null is
        // stored as null.
        for (const auto& [key, value] : body.items())
            (*peer)[key] = value;
        return done;
    }
    // Adding a tag that exists recolours it, just as an update does. The two actions differ only
    // for an unknown name, where one creates the tag and the other refuses.
    if (action == QLatin1String("POST tag/add") || action == QLatin1String("PUT tag/update")) {
        if (!body.is_object() || text(body, "name").empty() || !body.contains("color"))
            return refused("Invalid tag", 400);
        if (Json* tag = tagOf(book.tags, text(body, "name")))
            (*tag)["color"] = body.at("color");
        else if (action.startsWith(QLatin1String("POST")))
            book.tags.push_back({{"name", text(body, "name")}, {"color", body.at("color")}});
        else
            return refused("No such tag");
        return done;
    }
    if (action == QLatin1String("PUT tag/rename")) {
        const std::string from = text(body, "old");
        const std::string to = text(body, "new");
        Json* tag = tagOf(book.tags, from);
        if (!tag || to.empty())
            return refused("No such tag");
        // Keeps tag names unique. Renaming a tag to its present name is refused as well, because
        // the search finds the tag itself.
        if (tagOf(book.tags, to))
            return refused("Tag already exists");
        (*tag)["name"] = to;
        // Peers refer to tags by name, so they must follow the rename. The lambda compares with a
        // copy of the old name, which the assignment above did not touch.
        retag(book.peers, [&](const std::string& name) { return name == from ? to : name; });
        return done;
    }
    if (action == QLatin1String("DELETE tag")) {
        const std::vector<std::string> gone = names();
        const auto goes = [&](const std::string& name) {
            return std::find(gone.begin(), gone.end(), name) != gone.end();
        };
        std::erase_if(book.tags, [&](const Json& t) { return goes(text(t, "name")); });
        // Names mapped to an empty string are dropped by retag(), which takes the deleted tags off
        // the peers.
        retag(book.peers, [&](const std::string& name) { return goes(name) ? std::string() : name; });
        return done;
    }
    return refused("Not found", 404);
}
