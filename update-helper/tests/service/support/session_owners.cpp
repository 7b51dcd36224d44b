/*
 * Makes owner tokens and adds owners to an existing registry, holding its lock from the read
 * through the write.
 */
#include "support/session_owners.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vesk::test {

// Pads to 64 lower-case hex digits: 10 gives 63 zeros and "a". Different numbers give different
// tokens.
std::string owner_token(unsigned number) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", number);
    return text;
}

void add_session_owners(std::string_view root, const Identity& identity, const std::vector<Owner>& owners) {
    auto lock = lock_sessions_registry(root, identity);
    ASSERT_TRUE(lock) << (lock ? "" : lock.error().text());
    auto record = read_sessions_registry(*lock);
    ASSERT_TRUE(record) << (record ? "" : record.error().text());
    record->owners.insert(record->owners.end(), owners.begin(), owners.end());
    const auto written = write_sessions_registry(root, *record, false);
    ASSERT_TRUE(written) << (written ? "" : written.error().text());
}

} // namespace vesk::test
