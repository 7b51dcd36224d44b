// The configuration's account seed: "local_options" (such as the "access_token" the copy was written
// under) and "address_book_cache" (the core's copy of the books) go into the stores once, when a core
// home starts without them; afterwards only the stores answer, so an emptied token stays empty.
#include "core.h"
#include "option_store.h"
#include "peer_store.h"

#include <mutex>
#include <set>

namespace standin {

namespace {

void seedOnce(Core& core) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> seeded; // homes seen by this process
    std::lock_guard lock(mutex);
    const std::filesystem::path home = core.home();
    if (!seeded.insert(home).second)
        return;
    const bool fresh = core.state().modify([](Json& state) -> Json {
        if (state.value("account_seeded", false))
            return false;
        state["account_seeded"] = true;
        return true;
    });
    if (!fresh)
        return;
    const auto config = core.config();
    OptionStore options(core.options());
    if (const auto local = config.find("local_options"); local != config.end() && local->is_object()) {
        for (const auto& [key, value] : local->items()) {
            if (value.is_string() && options.get(OptionScope::Local, key).empty())
                options.set(OptionScope::Local, key, value.get<std::string>());
        }
    }
    PeerStore peers(core.peers(), config);
    if (const auto cache = config.find("address_book_cache");
        cache != config.end() && cache->is_object() && peers.cache("ab").empty())
        peers.setCache("ab", cache->dump());
}

Handler seeding(Handler inner) {
    return [inner](CallContext& call) -> Json {
        seedOnce(call.core);
        return inner(call);
    };
}

} // namespace

void addAddressBookSeedHandlers(HandlerTable& table) {
    for (const char* op :
         {"main_get_local_option", "main_load_ab", "main_set_local_option", "main_save_ab", "main_clear_ab"})
        table[op] = seeding(table[op]);
}

} // namespace standin
