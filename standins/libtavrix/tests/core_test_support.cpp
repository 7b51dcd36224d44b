/*
 * Lets tests call the core's exports as an application would and look at what comes back as JSON.
 * Arguments are built with the core's allocators, and sync results are read and then freed.
 * Asynchronous messages arrive through keepPosted, which files them under their port; posted() and
 * reply() first drain the core's worker and then read them. The maps are shared by all tests of
 * the process, and unique port numbers keep one test's messages apart from another's.
 */
#include "core_test_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace standin::test {
namespace {

std::mutex g_mutex; // guards the two below; written by the core's worker, read by the tests
std::map<int64_t, std::vector<Json>> g_posted;
std::set<int64_t> g_refused;
// Set to true for each test and turned false by the first message posted on the test's own thread.
// It is also read and written under g_mutex.
bool g_offCallerThread = true;
std::thread::id g_testThread;
// Keeps counting across tests and is never reset. g_posted and g_refused are not cleared either,
// so a reused number would bring back old messages or refusals.
std::atomic<int64_t> g_nextPort{1000};

// Converts the value before taking the lock, which keeps the locked part short; the JSON is a full
// copy. The thread check comes before the refusal check, so refused messages count for it too.
// Returning false tells the core that the port did not take the message.
bool keepPosted(int64_t port, void* value) {
    Json json = read(static_cast<const WireValue*>(value));
    std::lock_guard lock(g_mutex);
    if (std::this_thread::get_id() == g_testThread)
        g_offCallerThread = false;
    if (g_refused.contains(port))
        return false;
    g_posted[port].push_back(std::move(json));
    return true;
}

} // namespace

// The bytes carry no terminating zero; the length given to the allocator is what marks the end.
wire_uint_8_list* text(const std::string& value) {
    auto* list = new_uint_8_list_0(static_cast<int32_t>(value.size()));
    std::memcpy(list->ptr, value.data(), value.size());
    return list;
}

wire_StringList* texts(const std::vector<std::string>& values) {
    auto* list = new_StringList_0(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        list->ptr[i] = text(values[i]);
    return list;
}

wire_int_32_list* ints(const std::vector<int32_t>& values) {
    auto* list = new_int_32_list_0(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        list->ptr[i] = values[i];
    return list;
}

// Takes two hex digits per byte, so "0123..." gives 0x01, 0x23 and so on. It needs 32 digits
// without dashes: with fewer, substr or stoi throws, and digits past the 32nd are ignored.
wire_uint_8_list* uuid(const std::string& hex) {
    auto* list = new_uint_8_list_0(16);
    for (int i = 0; i < 16; ++i)
        list->ptr[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return list;
}

Json read(const WireValue* value) {
    switch (value->kind) {
    case 0:
        return nullptr;
    case 1:
        return value->value.boolean;
    case 2:
        // Keeping the width in the JSON makes an int32 7 differ from an int64 7 and from a double,
        // so tests can check which kind was sent.
        return Json{{"int32", value->value.int32}};
    case 3:
        return Json{{"int64", value->value.int64}};
    case 4:
        return value->value.float64;
    case 5:
        return std::string(value->value.text);
    case 6: {
        Json items = Json::array();
        for (int64_t i = 0; i < value->value.array.len; ++i)
            items.push_back(read(value->value.array.items[i]));
        return items;
    }
    case 7: {
        Json items = Json::array();
        const auto* data = static_cast<const int32_t*>(value->value.typed.data);
        for (int64_t i = 0; i < value->value.typed.len; ++i)
            items.push_back(data[i]);
        return Json{{"typed", value->value.typed.elementType}, {"items", items}};
    }
    // An unknown kind gives a marker with its number instead of an error, so the comparison in the
    // test fails and shows it.
    default:
        return Json{{"unknown kind", value->kind}};
    }
}

Json takeSync(WireValue* record) {
    Json json = read(record);
    free_WireSyncReturn(record);
    return json;
}

std::vector<Json> posted(int64_t port) {
    // Drains before locking: the worker needs g_mutex in keepPosted, so waiting for it with the
    // lock held would deadlock.
    standin_drain();
    std::lock_guard lock(g_mutex);
    return g_posted[port];
}

Json reply(int64_t port) {
    const auto messages = posted(port);
    EXPECT_EQ(messages.size(), 1u) << "port " << port;
    // The size check does not stop the test, so an empty list must be handled here; front() on it
    // would be undefined.
    return messages.empty() ? Json() : messages.front();
}

int64_t newPort() {
    return g_nextPort++;
}

void refusePort(int64_t port) {
    std::lock_guard lock(g_mutex);
    g_refused.insert(port);
}

bool postedOffCallerThread() {
    // Draining first brings in messages still on their way. With no messages at all the answer is
    // true.
    standin_drain();
    std::lock_guard lock(g_mutex);
    return g_offCallerThread;
}

Json callLog() {
    char* log = standin_call_log();
    Json json = Json::parse(log);
    standin_free_text(log);
    return json;
}

FILE* startStoreClient(const std::string& args) {
    // Returns while the client is still running, so a test can work on the same store at the same
    // time. The client inherits VESKARA_CORE_HOME, so this must come after SetUp has set it.
    return ::popen((std::string(STANDIN_STORE_CLIENT) + " " + args).c_str(), "r");
}

std::string finishStoreClient(FILE* client) {
    std::string output;
    char buffer[4096];
    // Reads to the end of the output before closing, since a client with more to print would
    // otherwise meet a closed pipe. pclose then waits for it and gives 0 only for a normal exit
    // with code 0.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, client))
        output.append(buffer, n);
    EXPECT_EQ(::pclose(client), 0);
    return output;
}

std::string runStoreClient(const std::string& args) {
    return finishStoreClient(startStoreClient(args));
}

void CoreTest::SetUp() {
    std::random_device random;
    // The process id and a random number keep test processes that run side by side out of each
    // other's folders.
    home = std::filesystem::temp_directory_path() /
           ("veskara-standin-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    ::setenv("VESKARA_CORE_HOME", home.c_str(), 1);
    ::unsetenv("VESKARA_CORE_CONFIG");
    {
        // The lock ends with this block, before the core is reset, because keepPosted takes the
        // same mutex.
        std::lock_guard lock(g_mutex);
        g_testThread = std::this_thread::get_id();
        g_offCallerThread = true;
    }
    tavrix_set_post_function(keepPosted);
    standin_reset();
}

void CoreTest::TearDown() {
    // The core is reset before its folder goes away. A folder that cannot be removed does not fail
    // the test, because the error is taken in and ignored.
    standin_reset();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

void CoreTest::writeConfig(const Json& config) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next call into the core. A second call replaces the whole configuration.
    std::ofstream(home / "standin-config.json") << config.dump();
}

} // namespace standin::test
