// The machine's identity and secrets, kept in "state.json" of the core's home folder. Passwords are
// stored only as salted hashes.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

class Core;

int64_t nextTransferJobId(Core& core);
bool permanentPasswordSet(Core& core);      // set on this computer, or the build's preset one
bool localPermanentPasswordSet(Core& core); // set on this computer

std::string socksProxy(Core& core); // "host:port" of the SOCKS5 proxy, "" when none is set

std::string hashSecret(const std::string& secret); // "" for the empty text
bool secretMatches(const std::string& hash, const std::string& secret);

} // namespace standin
