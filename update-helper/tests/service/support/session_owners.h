// Adds session owners to "sessions.json" the way the host's processes do: under
// "sessions.lock", replacing the record through "sessions.next".
#pragma once

#include "vesk_update_sessions.h"

#include <string_view>
#include <vector>

namespace vesk::test {

// A token of 64 lower-case hexadecimal digits from a small number.
std::string owner_token(unsigned number);

// Fails the test when the registry cannot be read or written.
void add_session_owners(std::string_view root, const Identity& identity, const std::vector<Owner>& owners);

} // namespace vesk::test
