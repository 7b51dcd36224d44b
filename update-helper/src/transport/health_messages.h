// What travels in the health-pipe frames: the envelope `Message` of both directions, the request
// the helper sends, and the answer records `HostReply` and `Reply` it reads.
#pragma once

#include "vesk_update_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::transport {

inline constexpr std::string_view health_protocol = "vxn-update-health-v1";
inline constexpr std::size_t nonce_length = 64;
inline constexpr std::uint32_t reply_schema = 1;

// The variant "Config": a protocol text and an optional payload.
struct Message {
    std::string protocol;
    std::optional<std::string> payload;
};

// {"t":"Config","c":[protocol,payload]}; nullopt when a text is not valid UTF-8.
std::optional<std::string> write_message(const Message& message);
// The object with "t" and "c" in either order, or the array ["Config",[...]]; nothing may follow.
std::optional<Message> read_message(std::string_view body);

// The request body for one nonce: always 110 bytes. Words: "health-request".
Result<std::string> encode_request(std::string_view nonce);
// The payload of an answer, unread. Words: "health-reply" (no Message, another protocol text, or
// no payload).
Result<std::string> decode_answer(std::string_view body);

// One process's statement about itself; members in this order.
struct Reply {
    std::uint32_t schema = reply_schema;
    std::string nonce;
    std::string service;
    std::string native_version;
    std::uint32_t process_id = 0;
    std::uint64_t process_started = 0;
    std::string executable;

    friend bool operator==(const Reply&, const Reply&) = default;
};

struct HostReply {
    std::uint32_t schema = reply_schema;
    Reply service;
    Reply worker;
};

std::optional<HostReply> read_host_reply(std::string_view text);
std::optional<Reply> read_reply(std::string_view text);
// Compact JSON with the members in declaration order; nullopt when a text is not valid UTF-8.
std::optional<std::string> write_reply(const Reply& reply);
std::optional<std::string> write_host_reply(const HostReply& reply);

} // namespace vesk::transport
