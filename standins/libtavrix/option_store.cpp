/*
 * Keeps text options in one JSON file, in a section for each scope; the two per-peer scopes have
 * one more level, keyed by peer. Reads take a fresh copy of the file and go through find, which
 * creates nothing. Writes go through the file's modify callback, which builds the levels it needs
 * and prunes them.
 */
#include "option_store.h"

namespace standin {
namespace {

const char* sectionOf(OptionScope scope) {
    switch (scope) {
    case OptionScope::Global:
        return "global";
    case OptionScope::Local:
        return "local";
    case OptionScope::UiLocal:
        return "ui-local";
    case OptionScope::UserDefault:
        return "user-default";
    case OptionScope::Peer:
        return "peer";
    case OptionScope::PeerUi:
        return "peer-ui";
    }
    return "global";
}

bool perPeer(OptionScope scope) {
    return scope == OptionScope::Peer || scope == OptionScope::PeerUi;
}

// Null means the section or the peer's entry is missing or is not an object, which get and all
// turn into an empty answer.
const OptionStore::Json* find(const OptionStore::Json& root, OptionScope scope, const std::string& peer) {
    const auto section = root.find(sectionOf(scope));
    if (section == root.end() || !section->is_object())
        return nullptr;
    if (!perPeer(scope))
        return &*section;
    const auto entry = section->find(peer);
    return entry == section->end() || !entry->is_object() ? nullptr : &*entry;
}

} // namespace

std::string OptionStore::get(OptionScope scope, const std::string& key, const std::string& peer) const {
    const Json root = m_file.read();
    const Json* options = find(root, scope, peer);
    if (!options)
        return {};
    const auto value = options->find(key);
    return value != options->end() && value->is_string() ? value->get<std::string>() : std::string();
}

void OptionStore::set(OptionScope scope, const std::string& key, const std::string& value,
                      const std::string& peer) {
    m_file.modify([&](Json& root) {
        // Indexing inserts null for a missing section; null is no object, so the next check
        // replaces it.
        Json& section = root[sectionOf(scope)];
        if (!section.is_object())
            section = Json::object();
        Json& options = perPeer(scope) ? section[peer] : section;
        if (!options.is_object())
            options = Json::object();
        if (value.empty())
            options.erase(key);
        else
            options[key] = value;
        // A peer whose last option goes is dropped too, so no empty entries pile up.
        if (perPeer(scope) && options.empty())
            section.erase(peer);
        return Json();
    });
}

OptionStore::Json OptionStore::all(OptionScope scope, const std::string& peer) const {
    const Json root = m_file.read();
    const Json* options = find(root, scope, peer);
    return options ? *options : Json::object();
}

} // namespace standin
