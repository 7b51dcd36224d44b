/*
 * Turns health messages and replies into JSON texts and back. An answer has two layers:
 * decode_answer opens the envelope and returns its payload string, and read_reply or
 * read_host_reply can then parse such a text as a JSON document of its own. Reading is all or
 * nothing, so one missing or mistyped member makes the whole result nullopt. Apart from the
 * variant and protocol texts, values are not compared with expected ones here; that is left to the
 * caller.
 */
#include "transport/health_messages.h"

#include "vesk_update_json.h"

namespace vesk::transport {
namespace {

constexpr std::string_view config_variant = "Config";

// nlohmann refuses to write ill-formed UTF-8 by throwing.
std::optional<std::string> dump(const Json& value) {
    // Only nlohmann's exceptions become nullopt; others, such as a failed allocation, pass through
    // to the caller.
    try {
        return write_json(value);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

Json reply_json(const Reply& reply) {
    return Json{{"schema", reply.schema},         {"nonce", reply.nonce},
                {"service", reply.service},       {"native_version", reply.native_version},
                {"process_id", reply.process_id}, {"process_started", reply.process_started},
                {"executable", reply.executable}};
}

std::optional<Reply> reply_from(const Json& json) {
    const auto values = record_values(json, {"schema", "nonce", "service", "native_version", "process_id",
                                             "process_started", "executable"});
    if (!values)
        return std::nullopt;
    // The indexes follow the order of the names given to record_values above, so a name inserted
    // or moved there shifts them.
    const auto schema = json_unsigned<std::uint32_t>((*values)[0]);
    auto nonce = json_string((*values)[1]);
    auto service = json_string((*values)[2]);
    auto version = json_string((*values)[3]);
    const auto process_id = json_unsigned<std::uint32_t>((*values)[4]);
    const auto started = json_unsigned<std::uint64_t>((*values)[5]);
    auto executable = json_string((*values)[6]);
    if (!schema || !nonce || !service || !version || !process_id || !started || !executable)
        return std::nullopt;
    return Reply{*schema,     std::move(*nonce), std::move(*service),   std::move(*version),
                 *process_id, *started,          std::move(*executable)};
}

} // namespace

std::optional<std::string> write_message(const Message& message) {
    // A missing payload is written as an explicit null, which keeps the content array at the two
    // elements read_message demands.
    const Json payload = message.payload ? Json(*message.payload) : Json(nullptr);
    return dump(Json{{"t", config_variant}, {"c", Json::array({message.protocol, payload})}});
}

std::optional<Message> read_message(std::string_view body) {
    const auto json = parse_json_strict(body);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"t", "c"});
    if (!values)
        return std::nullopt;
    const auto variant = json_string((*values)[0]);
    const Json& content = (*values)[1];
    // The array and size checks come first because content[0] and content[1] are used below
    // without further tests.
    if (!variant || *variant != config_variant || !content.is_array() || content.size() != 2)
        return std::nullopt;
    auto protocol = json_string(content[0]);
    if (!protocol)
        return std::nullopt;
    Message message{std::move(*protocol), std::nullopt};
    if (content[1].is_null())
        return message;
    // Null was handled above, so nullopt now means a payload of the wrong type. Without the check
    // that follows, a number such as 5 would pass as a message without payload.
    message.payload = json_string(content[1]);
    if (!message.payload)
        return std::nullopt;
    return message;
}

// The envelope text takes 44 bytes and a 64-character nonce with its quotes 66, which gives 110.
// The nonce's length is not checked here, and another length changes the total.
Result<std::string> encode_request(std::string_view nonce) {
    auto body = write_message({std::string(health_protocol), std::string(nonce)});
    if (!body)
        return ErrorWord("health-request");
    return std::move(*body);
}

Result<std::string> decode_answer(std::string_view body) {
    auto message = read_message(body);
    if (!message || message->protocol != health_protocol || !message->payload)
        return ErrorWord("health-reply");
    return std::move(*message->payload);
}

std::optional<Reply> read_reply(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    return reply_from(*json);
}

std::optional<HostReply> read_host_reply(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"schema", "service", "worker"});
    if (!values)
        return std::nullopt;
    const auto schema = json_unsigned<std::uint32_t>((*values)[0]);
    auto service = reply_from((*values)[1]);
    auto worker = reply_from((*values)[2]);
    if (!schema || !service || !worker)
        return std::nullopt;
    return HostReply{*schema, std::move(*service), std::move(*worker)};
}

std::optional<std::string> write_reply(const Reply& reply) {
    return dump(reply_json(reply));
}

std::optional<std::string> write_host_reply(const HostReply& reply) {
    return dump(Json{{"schema", reply.schema},
                     {"service", reply_json(reply.service)},
                     {"worker", reply_json(reply.worker)}});
}

} // namespace vesk::transport
