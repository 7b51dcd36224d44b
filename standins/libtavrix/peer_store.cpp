/*
 * Keeps the peers' records, recent order, favourites, port forwards, removed discoveries and text
 * caches in one JSON file. The object holds no copy of the data: reads load the file again, and
 * changes are made inside the file's modify callback. Small helpers create missing or wrongly
 * typed parts during a change, while the reading side treats these as empty. The first store built
 * without a file fills it from the seed.
 */
#include "peer_store.h"

#include "identity.h"

#include <algorithm>
#include <filesystem>

namespace standin {
namespace {

// For reading: a missing list gives an empty result and nothing is created, unlike list below,
// which adds it to the root.
std::vector<std::string> texts(const PeerStore::Json& root, const char* key) {
    std::vector<std::string> items;
    const auto list = root.find(key);
    if (list == root.end() || !list->is_array())
        return items;
    for (const auto& item : *list)
        if (item.is_string())
            items.push_back(item.get<std::string>());
    return items;
}

// Indexing inserts null for a missing key, which the type test then replaces, so callers get an
// object they can write to. The reference points into "root" and is good only inside the modify
// callback.
PeerStore::Json& records(PeerStore::Json& root) {
    if (!root["records"].is_object())
        root["records"] = PeerStore::Json::object();
    return root["records"];
}

PeerStore::Json& list(PeerStore::Json& root, const char* key) {
    if (!root[key].is_array())
        root[key] = PeerStore::Json::array();
    return root[key];
}

void eraseText(PeerStore::Json& items, const std::string& text) {
    // erase returns the item after the removed one, so stepping on as well would skip it. Repeated
    // entries all go.
    for (auto it = items.begin(); it != items.end();)
        it = *it == text ? items.erase(it) : it + 1;
}

PeerStore::Json newRecord() {
    return PeerStore::Json{{"info", {{"username", ""}, {"hostname", ""}, {"platform", ""}}},
                           {"port_forwards", PeerStore::Json::array()}};
}

} // namespace

// Seeds only when the config has a list of peers and the file does not exist, so later changes to
// the config do not touch stored peers.
PeerStore::PeerStore(JsonFileStore file, const Json& seed) : m_file(std::move(file)) {
    const auto peers = seed.find("recent_peers");
    if (peers == seed.end() || !peers->is_array() || std::filesystem::exists(m_file.file()))
        return;
    m_file.modify([&](Json& root) {
        if (root.contains("recent"))
            return Json(); // another process seeded it first
        for (const auto& peer : *peers) {
            if (!peer.is_object() || !peer.value("id", Json()).is_string())
                continue;
            const std::string id = peer["id"].get<std::string>();
            Json record = newRecord();
            for (const char* key : {"username", "hostname", "platform"})
                if (peer.value(key, Json()).is_string())
                    record["info"][key] = peer[key];
            // The seed holds the password as plain text; only its hash reaches the file.
            if (peer.value("password", Json()).is_string())
                record["password"] = hashSecret(peer["password"].get<std::string>());
            records(root)[id] = record;
            list(root, "recent").push_back(id);
        }
        // Creates the list even when no seeded peer was usable, because its presence is what tells
        // another process that seeding is done.
        list(root, "recent");
        // Seeded favourites are IDs among the seeded peers.
        if (const auto favourites = seed.find("fav_peers");
            favourites != seed.end() && favourites->is_array())
            root["fav"] = *favourites;
        return Json();
    });
}

std::vector<std::string> PeerStore::recentIds() const {
    return texts(m_file.read(), "recent");
}

// Null stands for an unknown peer, and exists depends on that.
PeerStore::Json PeerStore::record(const std::string& id) const {
    const Json root = m_file.read();
    const auto all = root.find("records");
    if (all == root.end() || !all->is_object() || !all->contains(id))
        return nullptr;
    return (*all)[id];
}

bool PeerStore::exists(const std::string& id) const {
    return !record(id).is_null();
}

// Moves the ID to the front without doubling it: adding c to a, b, c gives c, a, b. Only an ID
// without a record gets a fresh one and is noted as newly stored; a known peer keeps its record.
void PeerStore::addRecent(const std::string& id) {
    m_file.modify([&](Json& root) {
        Json& recent = list(root, "recent");
        eraseText(recent, id);
        recent.insert(recent.begin(), id);
        if (!records(root).contains(id)) {
            records(root)[id] = newRecord();
            list(root, "new_stored").push_back(id);
        }
        return Json();
    });
}

namespace {

// Returns the peer's rules with those for this local port taken out, creating the record if
// needed. Setting a rule then appends one and removing stops here, so a local port has one rule at
// most: setting 8080 again replaces the earlier rule for 8080.
PeerStore::Json& portForwards(PeerStore::Json& root, const std::string& id, int64_t localPort) {
    PeerStore::Json& record = records(root)[id];
    if (!record.is_object())
        record = newRecord();
    PeerStore::Json& rules = list(record, "port_forwards");
    for (auto it = rules.begin(); it != rules.end();)
        it = it->is_array() && !it->empty() && (*it)[0] == localPort ? rules.erase(it) : it + 1;
    return rules;
}

} // namespace

void PeerStore::setPortForward(const std::string& id, int64_t localPort, const std::string& host,
                               int64_t remotePort) {
    m_file.modify([&](Json& root) {
        portForwards(root, id, localPort).push_back(Json::array({localPort, host, remotePort}));
        return Json();
    });
}

void PeerStore::removePortForward(const std::string& id, int64_t localPort) {
    m_file.modify([&](Json& root) {
        portForwards(root, id, localPort);
        return Json();
    });
}

void PeerStore::remove(const std::string& id) {
    m_file.modify([&](Json& root) {
        eraseText(list(root, "recent"), id);
        // Without this, takeNewStored could still report a peer that has just been removed.
        eraseText(list(root, "new_stored"), id);
        records(root).erase(id);
        return Json();
    });
}

bool PeerStore::hasPassword(const std::string& id) const {
    const Json peer = record(id);
    return peer.is_object() && peer.value("password", Json()).is_string() &&
           !peer["password"].get<std::string>().empty();
}

void PeerStore::forgetPassword(const std::string& id) {
    m_file.modify([&](Json& root) {
        // Indexing an unknown ID would insert null, and erasing a key from null throws, so unknown
        // peers are passed over.
        if (records(root).contains(id))
            records(root)[id].erase("password");
        return Json();
    });
}

std::vector<std::string> PeerStore::favourites() const {
    return texts(m_file.read(), "fav");
}

void PeerStore::storeFavourites(const std::vector<std::string>& ids) {
    m_file.modify([&](Json& root) {
        // Replaces the whole list; the IDs are not checked against the records.
        root["fav"] = ids;
        return Json();
    });
}

std::vector<std::string> PeerStore::takeNewStored() {
    std::vector<std::string> ids;
    m_file.modify([&](Json& root) {
        // Reading and emptying share one modify step, so an ID added between two separate steps
        // cannot be lost.
        ids = texts(root, "new_stored");
        root["new_stored"] = Json::array();
        return Json();
    });
    return ids;
}

std::vector<std::string> PeerStore::removedDiscovered() const {
    return texts(m_file.read(), "lan_removed");
}

void PeerStore::removeDiscovered(const std::string& id) {
    m_file.modify([&](Json& root) {
        Json& removed = list(root, "lan_removed");
        // Taking the ID out first keeps the list free of repeats when a peer is removed twice.
        eraseText(removed, id);
        removed.push_back(id);
        return Json();
    });
}

std::string PeerStore::cache(const char* name) const {
    const Json root = m_file.read();
    const auto caches = root.find("caches");
    if (caches == root.end() || !caches->is_object())
        return {};
    const auto text = caches->find(name);
    return text != caches->end() && text->is_string() ? text->get<std::string>() : std::string();
}

void PeerStore::setCache(const char* name, const std::string& text) {
    m_file.modify([&](Json& root) {
        if (!root["caches"].is_object())
            root["caches"] = Json::object();
        // A cleared cache and one never saved look the same: cache gives the empty text for both.
        if (text.empty())
            root["caches"].erase(name);
        else
            root["caches"][name] = text;
        return Json();
    });
}

} // namespace standin
