// Operations of no session family: the global event stream, translation and build-independent answers
// of the window and the local machine.
#include "core.h"
#include "translations.h"

#include <sstream>

namespace standin {
namespace {

constexpr int32_t kDoubleClickTimeMs = 500;

// Each dotted part weighs 1000 times the next: "1.4.6" < "1.4.10" < "1.5.0".
int64_t versionNumber(const std::string& version) {
    int64_t number = 0;
    int parts = 0;
    std::stringstream stream(version);
    std::string part;
    while (parts < 4 && std::getline(stream, part, '.')) {
        int64_t value = 0;
        for (char c : part) {
            // The rest of a part is ignored from its first non-digit on: "10-rc1" counts as 10 and
            // "beta" as 0.
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        // The remainder keeps a large part from carrying into the one before it, so 1004 counts as
        // 4.
        number = number * 1000 + value % 1000;
        ++parts;
    }
    for (; parts < 4; ++parts)
        number *= 1000;
    return number;
}

} // namespace

void addGlobalHandlers(HandlerTable& table) {
    table["start_global_event_stream"] = [](CallContext& call) -> Json {
        // The stream is registered under appType with this call's reply port, which is where
        // events posted to that name then go.
        call.core.openGlobalStream(call.text("appType"), call.port);
        return nullptr;
    };
    table["translate"] = [](CallContext& call) -> Json {
        const auto config = call.core.config();
        const auto extra = config.find("translations");
        // Without a "translations" entry in the configuration, a null value is passed.
        return translate(call.text("name"), extra != config.end() ? *extra : Json());
    };
    table["get_double_click_time"] = [](CallContext&) -> Json { return kDoubleClickTimeMs; };
    table["get_next_texture_key"] = [](CallContext& call) -> Json { return call.core.nextTextureKey(); };
    table["option_synced"] = [](CallContext&) -> Json { return true; };
    table["version_to_number"] = [](CallContext& call) -> Json { return versionNumber(call.text("v")); };
}

} // namespace standin
