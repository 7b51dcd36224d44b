// How the host stand-in answers on its health pipe. Tests choose the modes through the
// environment of the service's process (VESKARA_HOST_HEALTH, a comma-separated list) or through
// "--health=<list>" after "--service".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace vesk::host {

inline constexpr char health_modes_variable[] = "VESKARA_HOST_HEALTH";
inline constexpr char health_delay_variable[] = "VESKARA_HOST_HEALTH_DELAY_MS";

// Modes:
//   no-pipe           never opens the pipe
//   silent            reads the request and never answers
//   close             closes the connection without answering
//   late              waits VESKARA_HOST_HEALTH_DELAY_MS (default 3000) before answering
//   wrong-nonce       echoes another nonce
//   wrong-version     states its version with a leading zero in the minor number ("1.05.6")
//   other-service     states another service name
//   other-identity    the service reply states the worker's process id and creation time
//   worker-self       the worker reply is the service process's own statement
//   worker-zero       the worker reply states process id 0
//   worker-time       the worker reply states a creation time one tick off
//   plain-executable  states the image path without the "\\?\" prefix
//   schema-2          the HostReply's schema is 2
//   protocol-case     the protocol text in upper case
//   null-payload      the answer carries no payload
//   extra-member      the answer Message has a third member
//   repeated-key      the answer Message repeats "t"
//   trailing-data     text follows the answer Message
//   oversize-frame    the answer's header announces 131073 bytes
//   short-frame       the answer's body is cut short and the connection closed
//   exit              the service process ends when a request arrives
//   worker-exit-on-close  the worker is ended once the client closes an answered connection
struct HealthModes {
    std::set<std::string, std::less<>> modes;
    std::uint32_t delay_ms = 3000;

    bool has(std::string_view mode) const { return modes.contains(mode); }
};

// From the environment, then "--health=" arguments added on top.
HealthModes health_modes(int argc, char** argv);

} // namespace vesk::host
