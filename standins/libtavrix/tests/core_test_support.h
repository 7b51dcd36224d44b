// Calling the stand-in core's exports directly: encoding arguments through its allocators, a posting
// function that keeps every posted value as JSON, and a fresh home folder per test.
#pragma once

#include "standin_control.h"
#include "wire_declarations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace standin::test {

using Json = nlohmann::ordered_json;

wire_uint_8_list* text(const std::string& value);
wire_StringList* texts(const std::vector<std::string>& values);
wire_int_32_list* ints(const std::vector<int32_t>& values);
wire_uint_8_list* uuid(const std::string& hexWithoutDashes);

// A tagged value as JSON: kinds 0-6 by their JSON kind; an integer keeps its width as
// {"int32": n} / {"int64": n}; typed data as {"typed": type, "items": [...]}.
Json read(const WireValue* value);
// Reads a sync result record and hands it back to the core.
Json takeSync(WireValue* record);

// Every message posted to `port` so far (after waiting for the core's worker), each read as above.
std::vector<Json> posted(int64_t port);
// The only message of an asynchronous call's port.
Json reply(int64_t port);
int64_t newPort();
// From now on the posting function refuses messages to `port`, as it does for a closed port.
void refusePort(int64_t port);
// True when every message so far was posted from a thread other than the test's.
bool postedOffCallerThread();

Json callLog();

// The store client (a second process on the same home folder): start it, then wait for what it printed.
FILE* startStoreClient(const std::string& args);
std::string finishStoreClient(FILE* client);
std::string runStoreClient(const std::string& args);

// Points VESKARA_CORE_HOME at a fresh folder, installs the posting function and resets the core.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void writeConfig(const Json& config);
    std::filesystem::path home;
};

} // namespace standin::test
