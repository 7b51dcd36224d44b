// The option stores, kept together in "options.json" of the core's home folder. Every value is a text;
// storing the empty text removes the key.
#pragma once

#include "json_file_store.h"

#include <string>

namespace standin {

enum class OptionScope { Global, Local, UiLocal, UserDefault, Peer, PeerUi };

class OptionStore {
public:
    using Json = JsonFileStore::Json;

    explicit OptionStore(JsonFileStore file) : m_file(std::move(file)) {}

    // `peer` names the peer for the Peer and PeerUi scopes and is ignored otherwise.
    std::string get(OptionScope scope, const std::string& key, const std::string& peer = {}) const;
    void set(OptionScope scope, const std::string& key, const std::string& value,
             const std::string& peer = {});
    Json all(OptionScope scope, const std::string& peer = {}) const; // object of key to text

private:
    JsonFileStore m_file;
};

} // namespace standin
