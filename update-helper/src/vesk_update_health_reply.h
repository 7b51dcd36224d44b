// The answer checks of one health attempt: the HostReply as a whole and each Reply in it.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_process_identity.h"

#include <cstdint>
#include <string_view>

namespace vesk {

// What the worker's reply states about itself; checked against the process afterwards.
struct WorkerStatement {
    std::uint32_t process_id = 0;
    std::uint64_t process_started = 0;
};

// One reply's JSON text against what it must state. Words, in this order: "health-reply",
// "health-version", "health-reply", "health-identity", "health-version", "health-image".
Result<void> check_reply(std::string_view reply_text, std::string_view nonce, std::uint32_t process_id,
                         std::uint64_t process_started, std::string_view service_name,
                         std::string_view expected_version, std::string_view executable);

// The answer's payload: a HostReply whose service reply is the host H and whose worker reply is
// another process running H's image. Words: "health-reply", "health-worker" and check_reply's.
Result<WorkerStatement> check_host_reply(std::string_view payload, std::string_view nonce,
                                         const ProcessIdentity& host, std::string_view service_name,
                                         std::string_view expected_version);

} // namespace vesk
