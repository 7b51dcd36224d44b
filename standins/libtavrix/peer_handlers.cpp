// Recent, favourite and discovered peers, their load events, online queries and the address-book caches.
#include "core.h"
#include "option_store.h"
#include "peer_store.h"

#include <algorithm>

namespace standin {
namespace {

constexpr std::string_view kRelaySuffix = "/r";
constexpr std::string_view kRelayEscapeSuffix = "\\r"; // a backslash and the letter r

// Built anew for each use. The constructor seeds a missing file from the config, so whichever
// handler runs first does the seeding.
PeerStore peerStore(Core& core) {
    return PeerStore(core.peers(), core.config());
}

std::string join(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids)
        text += (text.empty() ? "" : ",") + id;
    return text;
}

// Anything but an array gives an empty list, and items that are not text are skipped, so handlers
// can pass in arguments and config values unchecked.
std::vector<std::string> textList(const Json& json) {
    std::vector<std::string> items;
    if (json.is_array())
        for (const auto& item : json)
            if (item.is_string())
                items.push_back(item.get<std::string>());
    return items;
}

// The peer object the application reads; a remembered password never leaves the core.
Json peerObject(Core& core, const std::string& id, const Json& record) {
    // Two sources meet in this object: alias, relay and RDP settings come from the peer's options,
    // while user, host and platform come from its record.
    OptionStore options(core.options());
    const auto peerOption = [&](const char* key) { return options.get(OptionScope::Peer, key, id); };
    // The type is tested first because value() throws on anything but an object. A null record, as
    // for an unknown peer, leaves the three info texts empty.
    const Json info =
        record.is_object() && record.value("info", Json()).is_object() ? record["info"] : Json::object();
    const auto infoText = [&](const char* key) {
        return info.value(key, Json()).is_string() ? info[key] : Json("");
    };
    // The relay flag is the text "true" or "false", not a JSON boolean, and only a stored "Y"
    // makes it "true".
    return Json{{"id", id},
                {"hash", ""},
                {"password", ""},
                {"username", infoText("username")},
                {"hostname", infoText("hostname")},
                {"platform", infoText("platform")},
                {"alias", peerOption("alias")},
                {"tags", Json::array()},
                {"forceAlwaysRelay", peerOption("force-always-relay") == "Y" ? "true" : "false"},
                {"rdpPort", peerOption("rdp_port")},
                {"rdpUsername", peerOption("rdp_username")},
                {"loginName", ""},
                {"device_group_name", ""},
                {"note", ""}};
}

Json peerObjects(Core& core, const PeerStore& store, const std::vector<std::string>& ids) {
    Json peers = Json::array();
    for (const auto& id : ids)
        peers.push_back(peerObject(core, id, store.record(id)));
    return peers;
}

// Takes the discovered peers from the config on each call and leaves out those the user removed,
// whose IDs the store remembers. Entries without a text ID are skipped.
Json discoveredPeers(Core& core, const PeerStore& store) {
    Json peers = Json::array();
    const auto config = core.config();
    const auto lan = config.find("lan_peers");
    if (lan == config.end() || !lan->is_array())
        return peers;
    const auto removed = store.removedDiscovered();
    for (const auto& peer : *lan) {
        if (!peer.is_object() || !peer.value("id", Json()).is_string())
            continue;
        const std::string id = peer["id"].get<std::string>();
        if (std::find(removed.begin(), removed.end(), id) != removed.end())
            continue;
        // The config keeps user, host and platform at the top level of an entry, while peerObject
        // looks for them under "info", so the entry is wrapped to look like a record.
        Json object = peerObject(core, id, Json{{"info", peer}});
        peers.push_back(object);
    }
    return peers;
}

// The list travels as JSON text inside the event, so a reader has to parse it separately. An empty
// list is sent as the empty text, not as "[]".
Json loadEvent(const char* name, const Json& peers) {
    return Json{{"name", name}, {"peers", peers.empty() ? std::string() : peers.dump()}};
}

// The handler keeps only the pointer and runs long after this returns, so "name" must outlive the
// table; the string literals passed below do.
Handler cacheLoader(const char* name) {
    return [name](CallContext& call) -> Json { return peerStore(call.core).cache(name); };
}

Handler cacheSaver(const char* name) {
    return [name](CallContext& call) -> Json {
        peerStore(call.core).setCache(name, call.text("json"));
        return nullptr;
    };
}

// Clearing is saving the empty text, for which setCache removes the key.
Handler cacheClearer(const char* name) {
    return [name](CallContext& call) -> Json {
        peerStore(call.core).setCache(name, "");
        return nullptr;
    };
}

} // namespace

// Fills the table with one handler for each call name. The load and online queries return null and
// deliver their result as a broadcast event; the other handlers answer through their return value
// or only change a store.
void addPeerHandlers(HandlerTable& table) {
    table["main_load_recent_peers"] = [](CallContext& call) -> Json {
        const PeerStore store = peerStore(call.core);
        const auto ids = store.recentIds();
        Json event = loadEvent("load_recent_peers", peerObjects(call.core, store, ids));
        // The IDs are repeated as one comma-separated text, such as "11,22", in the same order as
        // the peers. The key is absent when there are none.
        if (!ids.empty())
            event["ids"] = join(ids);
        call.broadcast(std::move(event));
        return nullptr;
    };
    table["main_load_fav_peers"] = [](CallContext& call) -> Json {
        const PeerStore store = peerStore(call.core);
        call.broadcast(loadEvent("load_fav_peers", peerObjects(call.core, store, store.favourites())));
        return nullptr;
    };
    table["main_load_lan_peers"] = [](CallContext& call) -> Json {
        call.broadcast(loadEvent("load_lan_peers", discoveredPeers(call.core, peerStore(call.core))));
        return nullptr;
    };
    // Discovery answers later, as the network does.
    table["main_discover"] = [](CallContext& call) -> Json {
        call.broadcast(loadEvent("load_lan_peers", discoveredPeers(call.core, peerStore(call.core))));
        return nullptr;
    };
    table["query_onlines"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        const auto known = textList(config.value("onlines", Json::array()));
        std::vector<std::string> onlines, offlines;
        // Each text ID asked for lands in exactly one of the two lists, in the order asked: with
        // "11" known, asking for 11 and 22 gives onlines "11" and offlines "22".
        for (const auto& id : textList(call.args["ids"]))
            (std::find(known.begin(), known.end(), id) != known.end() ? onlines : offlines).push_back(id);
        call.broadcast(Json{
            {"name", "callback_query_onlines"}, {"onlines", join(onlines)}, {"offlines", join(offlines)}});
        return nullptr;
    };

    table["main_get_fav"] = [](CallContext& call) -> Json { return peerStore(call.core).favourites(); };
    table["main_store_fav"] = [](CallContext& call) -> Json {
        peerStore(call.core).storeFavourites(textList(call.args["favs"]));
        return nullptr;
    };
    table["main_get_peer_sync"] = [](CallContext& call) -> Json {
        const Json record = peerStore(call.core).record(call.text("id"));
        // An unknown peer is answered with an empty record of the usual shape, so the caller can
        // read the same fields in both cases.
        Json shown = record.is_object()
                         ? record
                         : Json{{"info", {{"username", ""}, {"hostname", ""}, {"platform", ""}}},
                                {"port_forwards", Json::array()}};
        // This is a copy, so the stored password stays in the file.
        shown.erase("password");
        return shown.dump();
    };
    table["main_peer_exists"] = [](CallContext& call) -> Json {
        return peerStore(call.core).exists(call.text("id"));
    };
    table["main_peer_has_password"] = [](CallContext& call) -> Json {
        return peerStore(call.core).hasPassword(call.text("id"));
    };
    table["main_forget_password"] = [](CallContext& call) -> Json {
        peerStore(call.core).forgetPassword(call.text("id"));
        return nullptr;
    };
    table["main_set_peer_alias"] = [](CallContext& call) -> Json {
        // An alias is a peer option, not part of the record. An empty alias removes it, and the
        // peer's whole options entry with it when nothing else is left there.
        OptionStore(call.core.options()).set(OptionScope::Peer, "alias", call.text("alias"), call.text("id"));
        return nullptr;
    };
    table["main_remove_peer"] = [](CallContext& call) -> Json {
        peerStore(call.core).remove(call.text("id"));
        return nullptr;
    };
    table["main_remove_discovered"] = [](CallContext& call) -> Json {
        peerStore(call.core).removeDiscovered(call.text("id"));
        return nullptr;
    };
    table["main_get_last_remote_id"] = [](CallContext& call) -> Json {
        // The newest peer comes first in the list, as addRecent puts it there.
        const auto ids = peerStore(call.core).recentIds();
        return ids.empty() ? "" : ids.front();
    };
    table["main_handle_relay_id"] = [](CallContext& call) -> Json {
        std::string id = call.text("id");
        for (const std::string_view suffix : {kRelaySuffix, kRelayEscapeSuffix}) {
            // The ID must be longer than the suffix, so "/r" alone stays as it is. One suffix at
            // most is cut: "123/r" gives "123", and "123/r/r" gives "123/r".
            if (id.size() > suffix.size() && id.ends_with(suffix)) {
                id.resize(id.size() - suffix.size());
                break;
            }
        }
        return id;
    };
    table["main_get_new_stored_peers"] = [](CallContext& call) -> Json {
        // Taking empties the list, so a second call answers with the empty text until another new
        // peer is stored.
        const auto ids = peerStore(call.core).takeNewStored();
        return ids.empty() ? "" : Json(ids).dump();
    };
    table["main_load_recent_peers_for_ab"] = [](CallContext& call) -> Json {
        const PeerStore store = peerStore(call.core);
        // With exceptions off, text that is not JSON gives a value that is no array, hence an
        // empty filter, and an empty filter lets every recent peer through.
        const auto filter = textList(Json::parse(call.text("filter"), nullptr, false));
        std::vector<std::string> ids;
        for (const auto& id : store.recentIds())
            if (filter.empty() || std::find(filter.begin(), filter.end(), id) != filter.end())
                ids.push_back(id);
        return ids.empty() ? "" : peerObjects(call.core, store, ids).dump();
    };
    // Save, load and clear of one cache must use the same name, as it is the key in the store.
    table["main_save_ab"] = cacheSaver("ab");
    table["main_load_ab"] = cacheLoader("ab");
    table["main_clear_ab"] = cacheClearer("ab");
    table["main_save_group"] = cacheSaver("group");
    table["main_load_group"] = cacheLoader("group");
    table["main_clear_group"] = cacheClearer("group");
}

} // namespace standin
