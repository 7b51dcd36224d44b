// Web requests run by the core for the application.
#include "core.h"
#include "identity.h"

namespace standin {

void addHttpHandlers(HandlerTable& table) {
    table["main_http_request"] = [](CallContext& call) -> Json {
        // Stays unset when the argument is missing or not text, which keeps "no body" apart from
        // an empty one.
        std::optional<std::string> body;
        if (const auto it = call.args.find("body"); it != call.args.end() && it->is_string())
            body = it->get<std::string>();
        // Parsing does not throw here: malformed text gives a discarded value, which is no object
        // and so gets the default header, as a JSON array would.
        Json headers = Json::parse(call.text("header"), nullptr, false);
        if (!headers.is_object())
            headers = Json{{"Content-Type", "application/json"}};
        call.core.http().start(call.text("url"), call.text("method"), body, headers, socksProxy(call.core));
        return nullptr;
    };
    table["main_get_http_status"] = [](CallContext& call) -> Json {
        return call.core.http().status(call.text("url"));
    };
}

} // namespace standin
