// The configuration's address-book copy and local options, shown while the stores hold none of
// their own: "address_book_cache" is the core's copy of the books, "local_options" the seeded
// local options (such as the "access_token" the copy was written under).
#include "core.h"

namespace standin {

void addAddressBookSeedHandlers(HandlerTable& table) {
    Handler localOption = table["main_get_local_option"];
    table["main_get_local_option"] = [localOption](CallContext& call) -> Json {
        Json stored = localOption(call);
        if (stored.is_string() && !stored.get<std::string>().empty())
            return stored;
        const auto config = call.core.config();
        const auto seeded = config.find("local_options");
        const std::string key = call.args.value("key", std::string());
        if (seeded != config.end() && seeded->is_object() && seeded->contains(key) &&
            (*seeded)[key].is_string())
            return (*seeded)[key];
        return stored;
    };
    Handler loadAb = table["main_load_ab"];
    table["main_load_ab"] = [loadAb](CallContext& call) -> Json {
        Json stored = loadAb(call);
        if (stored.is_string() && !stored.get<std::string>().empty())
            return stored;
        const auto config = call.core.config();
        const auto seeded = config.find("address_book_cache");
        if (seeded != config.end() && seeded->is_object())
            return seeded->dump();
        return stored;
    };
}

} // namespace standin
