// The peers the core remembers, kept in "peers.json" of the core's home folder: the recent peers (newest
// first) with their records and remembered password hashes, the favourites, the peers stored since the
// address book last asked, the discovered peers, and the address-book and group caches.
#pragma once

#include "json_file_store.h"

#include <string>
#include <vector>

namespace standin {

class PeerStore {
public:
    using Json = JsonFileStore::Json;

    // `seed` is the configuration: its "recent_peers" fill a store that does not exist yet.
    PeerStore(JsonFileStore file, const Json& seed);

    std::vector<std::string> recentIds() const;
    Json record(const std::string& id) const; // the stored record, or null
    bool exists(const std::string& id) const;
    void addRecent(const std::string& id); // moves `id` to the front, creating its record
    void remove(const std::string& id);

    // The record's "port_forwards": a rule replaces one of the same local port; the record is made if
    // needed.
    void setPortForward(const std::string& id, int64_t localPort, const std::string& host,
                        int64_t remotePort);
    void removePortForward(const std::string& id, int64_t localPort);

    bool hasPassword(const std::string& id) const;
    void forgetPassword(const std::string& id);

    std::vector<std::string> favourites() const;
    void storeFavourites(const std::vector<std::string>& ids);

    std::vector<std::string> takeNewStored(); // ids stored since the last call

    std::vector<std::string> removedDiscovered() const;
    void removeDiscovered(const std::string& id);

    std::string cache(const char* name) const; // "ab" or "group"; "" when nothing is stored
    void setCache(const char* name, const std::string& text);

private:
    JsonFileStore m_file;
};

} // namespace standin
