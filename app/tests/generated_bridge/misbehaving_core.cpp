// A tiny core library that answers with whatever the test prepared, so that the bindings can be
// driven through wrong kinds, failures, odd storage and missing symbols.
#include "misbehaving_core.h"

#include "generated_bridge/wire_records.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Implements the C functions that the bindings look up by name, unmangled and exported. A wire_
// call first clears the previous arguments and records its own; it then returns the prepared
// reply, posts it to the given port, or, for streams, just keeps the port. The test_ functions
// prepare the reply and read back what was recorded, through one shared state guarded by a mutex.
// The posting function comes from tavrix_set_post_function() and has to be set before anything can
// be posted.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Arg {
    // Tells a null pointer from a list of length 0, both of which leave `bytes` empty.
    bool isNull = false;
    std::string bytes;
};

struct State {
    std::mutex mutex; // guards everything below; posts come from helper threads
    TavrixPostFunction post = nullptr;
    // Not used up by a call: the same reply answers further calls until it is replaced or reset.
    void* reply = nullptr;
    bool postInline = false; // post on the calling thread instead of a thread of its own
    int64_t lastPort = 0;
    const void* lastFreed = nullptr;
    std::map<std::string, int> counts;
    std::vector<Arg> args;
};

State& state()
{
    // Created on first use; C++ makes this initialisation thread-safe.
    static State s;
    return s;
}

// Takes the mutex itself, and std::mutex is not recursive, so it must be called before the caller
// locks.
void count(const char* name)
{
    std::lock_guard lock(state().mutex);
    ++state().counts[name];
}

// Takes ownership of the list: copies its bytes, then frees it the way new_uint_8_list_0()
// allocated it, malloc with free and new with delete. A null list is recorded as a null argument.
void recordBytes(wire_uint_8_list* list)
{
    Arg arg;
    if (!list) {
        arg.isNull = true;
    } else {
        arg.bytes.assign(reinterpret_cast<const char*>(list->ptr), static_cast<size_t>(list->len));
        std::free(list->ptr);
        delete list;
    }
    std::lock_guard lock(state().mutex);
    state().args.push_back(arg);
}

void recordText(const std::string& text)
{
    std::lock_guard lock(state().mutex);
    state().args.push_back(Arg{false, text});
}

// Begins each wire_ call. Clearing the arguments makes test_arg_count() describe the latest call
// alone.
void startCall(const char* symbol)
{
    count(symbol);
    std::lock_guard lock(state().mutex);
    state().args.clear();
}

// Posts the prepared reply from a thread of its own, as a real core does, and waits for it.
void answer(int64_t port)
{
    void* reply = nullptr;
    TavrixPostFunction post = nullptr;
    bool postInline = false;
    {
        // Copies what is needed and unlocks before posting, so that the lock is not held while
        // foreign code runs.
        std::lock_guard lock(state().mutex);
        // Kept even when there is nothing to post, so the test can post to this port later.
        state().lastPort = port;
        reply = state().reply;
        post = state().post;
        postInline = state().postInline;
    }
    if (!reply || !post)
        return;
    if (postInline)
        post(port, reply);
    else
        std::thread([=] { post(port, reply); }).join();
}

WireSyncReturn* syncAnswer()
{
    std::lock_guard lock(state().mutex);
    // The cast is unchecked on purpose of the tests: the reply may be null or a value that is not
    // a proper record.
    return static_cast<WireSyncReturn*>(state().reply);
}

} // namespace

TEST_EXPORT void tavrix_set_post_function(TavrixPostFunction post)
{
    count("set_up");
    std::lock_guard lock(state().mutex);
    state().post = post;
}

TEST_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len)
{
    count("alloc_u8");
    auto* list = new wire_uint_8_list;
    // At least one byte, because malloc(0) may return null; len still says 0. It has to be malloc,
    // since recordBytes() releases it with free.
    list->ptr = static_cast<uint8_t*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    list->len = len;
    return list;
}

TEST_EXPORT wire_StringList* new_StringList_0(int32_t len)
{
    count("alloc_list");
    auto* list = new wire_StringList;
    // The trailing () sets the slots to null, and recordBytes() would record an unfilled slot as a
    // null argument.
    list->ptr = new wire_uint_8_list*[len > 0 ? len : 1]();
    list->len = len;
    return list;
}

TEST_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len)
{
    count("alloc_i32");
    auto* list = new wire_int_32_list;
    // Allocated with new[], matching the delete[] in wire_session_switch_display().
    list->ptr = new int32_t[len > 0 ? len : 1]();
    list->len = len;
    return list;
}

TEST_EXPORT void free_WireSyncReturn(WireSyncReturn* record)
{
    count("free");
    std::lock_guard lock(state().mutex);
    // Notes the address without reading or freeing the record, so a test can compare it with the
    // one it supplied.
    state().lastFreed = record; // the test owns the memory
}

// Sync operations.
TEST_EXPORT WireSyncReturn* wire_main_get_app_name_sync()
{
    startCall("wire_main_get_app_name_sync");
    return syncAnswer();
}

TEST_EXPORT WireSyncReturn* wire_translate(wire_uint_8_list* name, wire_uint_8_list* locale)
{
    startCall("wire_translate");
    recordBytes(name);
    recordBytes(locale);
    return syncAnswer();
}

TEST_EXPORT WireSyncReturn* wire_get_double_click_time()
{
    startCall("wire_get_double_click_time");
    return syncAnswer();
}

// Async operations.
TEST_EXPORT void wire_main_get_my_id(int64_t port)
{
    startCall("wire_main_get_my_id");
    answer(port);
}

TEST_EXPORT void wire_main_get_option(int64_t port, wire_uint_8_list* key)
{
    startCall("wire_main_get_option");
    recordBytes(key);
    answer(port);
}

TEST_EXPORT void wire_main_get_mouse_time(int64_t port)
{
    startCall("wire_main_get_mouse_time");
    answer(port);
}

TEST_EXPORT void wire_main_get_fav(int64_t port)
{
    startCall("wire_main_get_fav");
    answer(port);
}

TEST_EXPORT void wire_session_get_custom_image_quality(int64_t port, wire_uint_8_list* sessionId)
{
    startCall("wire_session_get_custom_image_quality");
    recordBytes(sessionId);
    answer(port);
}

TEST_EXPORT void wire_plugin_event(int64_t port, wire_uint_8_list* id, wire_uint_8_list* peer,
                                   wire_uint_8_list* event)
{
    startCall("wire_plugin_event");
    recordBytes(id);
    recordBytes(peer);
    recordBytes(event);
    answer(port);
}

TEST_EXPORT void wire_main_http_request(int64_t port, wire_uint_8_list* url, wire_uint_8_list* method,
                                        wire_uint_8_list* body, wire_uint_8_list* header)
{
    startCall("wire_main_http_request");
    recordBytes(url);
    recordBytes(method);
    // May be null when the caller gave no body; the null is recorded, not skipped, so the header
    // stays at index 3.
    recordBytes(body);
    recordBytes(header);
    answer(port);
}

TEST_EXPORT void wire_main_store_fav(int64_t port, wire_StringList* favs)
{
    startCall("wire_main_store_fav");
    // The count comes first, so a list of two texts gives three arguments: "2" and the items.
    recordText(std::to_string(favs->len));
    for (int32_t i = 0; i < favs->len; ++i)
        recordBytes(favs->ptr[i]);
    // recordBytes() has freed the items; the pointer array and the list record are left to free
    // here.
    delete[] favs->ptr;
    delete favs;
    answer(port);
}

TEST_EXPORT void wire_session_switch_display(int64_t port, bool isDesktop, wire_uint_8_list* sessionId,
                                             wire_int_32_list* value)
{
    startCall("wire_session_switch_display");
    recordText(isDesktop ? "1" : "0");
    recordBytes(sessionId);
    // Four bytes per integer, so {1, -1} is recorded as eight bytes in native order.
    recordText(std::string(reinterpret_cast<const char*>(value->ptr), static_cast<size_t>(value->len) * 4));
    delete[] value->ptr;
    delete value;
    answer(port);
}

// Streams: only the port is kept; the test posts the items.
TEST_EXPORT void wire_start_global_event_stream(int64_t port, wire_uint_8_list* appType)
{
    startCall("wire_start_global_event_stream");
    recordBytes(appType);
    // Locked only now, because startCall() and recordBytes() take the same mutex themselves.
    std::lock_guard lock(state().mutex);
    state().lastPort = port;
}

TEST_EXPORT void wire_session_start(int64_t port, wire_uint_8_list* sessionId, wire_uint_8_list* id)
{
    startCall("wire_session_start");
    recordBytes(sessionId);
    recordBytes(id);
    std::lock_guard lock(state().mutex);
    state().lastPort = port;
}

// Test controls.
TEST_EXPORT void test_reset()
{
    // Leaves `post` in place: the bindings set it when they are built, and a reset in the middle
    // of a test must not cut them off.
    std::lock_guard lock(state().mutex);
    state().reply = nullptr;
    state().postInline = false;
    state().lastPort = 0;
    state().lastFreed = nullptr;
    state().counts.clear();
    state().args.clear();
}

TEST_EXPORT void test_set_reply(void* tagged)
{
    std::lock_guard lock(state().mutex);
    state().reply = tagged;
}

TEST_EXPORT void test_set_post_inline(bool postInline)
{
    std::lock_guard lock(state().mutex);
    state().postInline = postInline;
}

TEST_EXPORT bool test_post(int64_t port, void* tagged)
{
    TavrixPostFunction post = nullptr;
    {
        std::lock_guard lock(state().mutex);
        post = state().post;
    }
    bool accepted = false;
    // The thread writes to a local through a reference, so it must be joined before the result is
    // read. Without a posting function the answer is false.
    if (post)
        std::thread([&] { accepted = post(port, tagged); }).join();
    return accepted;
}

TEST_EXPORT int64_t test_last_port()
{
    std::lock_guard lock(state().mutex);
    return state().lastPort;
}

TEST_EXPORT int test_count(const char* name)
{
    std::lock_guard lock(state().mutex);
    // Uses find() so that asking for an unknown name gives 0 without adding an entry.
    const auto it = state().counts.find(name);
    return it == state().counts.end() ? 0 : it->second;
}

TEST_EXPORT const void* test_last_freed()
{
    std::lock_guard lock(state().mutex);
    return state().lastFreed;
}

TEST_EXPORT int test_arg_count()
{
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().args.size());
}

TEST_EXPORT bool test_arg_is_null(int index)
{
    std::lock_guard lock(state().mutex);
    // at() throws std::out_of_range for an index beyond the recorded arguments.
    return state().args.at(static_cast<size_t>(index)).isNull;
}

TEST_EXPORT int32_t test_arg_size(int index)
{
    std::lock_guard lock(state().mutex);
    return static_cast<int32_t>(state().args.at(static_cast<size_t>(index)).bytes.size());
}

TEST_EXPORT const char* test_arg_data(int index)
{
    std::lock_guard lock(state().mutex);
    // Points into the recorded arguments, so copy the bytes before the next wire_ call or reset
    // clears them. The size comes from test_arg_size(), as the data may contain zero bytes.
    return state().args.at(static_cast<size_t>(index)).bytes.data();
}
