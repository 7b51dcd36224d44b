// A minimal core for measuring the bindings alone: fixed answers, posted without delay.
#include "generated_bridge/wire_records.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A tagged value block: kind at 0, value from 8.
struct alignas(8) Tagged {
    int32_t kind = 0;
    int32_t pad = 0;
    uint64_t words[3] = {};
};

Tagged makeText(const char* text)
{
    Tagged t;
    t.kind = 5;
    std::memcpy(&t.words[0], &text, sizeof text);
    return t;
}
Tagged makeInt(int32_t value)
{
    Tagged t;
    t.kind = 2;
    std::memcpy(&t.words[0], &value, sizeof value);
    return t;
}
Tagged makeBool(bool value)
{
    Tagged t;
    t.kind = 1;
    t.words[0] = value ? 1 : 0;
    return t;
}
Tagged makeArray(int64_t count, Tagged** items)
{
    Tagged t;
    t.kind = 6;
    std::memcpy(&t.words[0], &count, sizeof count);
    std::memcpy(&t.words[1], &items, sizeof items);
    return t;
}

// [text, true]: the sync result; [0, text]: an async reply and a stream item.
struct Answers {
    Tagged text = makeText("Veskara");
    Tagged ok = makeBool(true);
    Tagged zero = makeInt(0);
    Tagged* syncItems[2] = {&text, &ok};
    Tagged* replyItems[2] = {&zero, &text};
    Tagged sync = makeArray(2, syncItems);
    Tagged reply = makeArray(2, replyItems);
};

Answers& answers()
{
    static Answers a;
    return a;
}

std::atomic<TavrixPostFunction> g_post{nullptr};
std::atomic<int64_t> g_lastStreamPort{0};

void freeBytes(wire_uint_8_list* list)
{
    if (!list)
        return;
    std::free(list->ptr);
    delete list;
}

} // namespace

BENCH_EXPORT void tavrix_set_post_function(TavrixPostFunction post)
{
    g_post = post;
}

BENCH_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len)
{
    auto* list = new wire_uint_8_list;
    list->ptr = static_cast<uint8_t*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    list->len = len;
    return list;
}

BENCH_EXPORT void free_WireSyncReturn(WireSyncReturn*) {} // the answers are static

BENCH_EXPORT WireSyncReturn* wire_main_get_app_name_sync()
{
    return reinterpret_cast<WireSyncReturn*>(&answers().sync);
}

BENCH_EXPORT WireSyncReturn* wire_get_local_flutter_option(wire_uint_8_list* key)
{
    freeBytes(key);
    return reinterpret_cast<WireSyncReturn*>(&answers().sync);
}

// Answered on the calling thread: the posting function queues it onto the event loop anyway.
BENCH_EXPORT void wire_main_get_my_id(int64_t port)
{
    g_post.load()(port, &answers().reply);
}

BENCH_EXPORT void wire_start_global_event_stream(int64_t port, wire_uint_8_list* appType)
{
    freeBytes(appType);
    g_lastStreamPort = port;
}

BENCH_EXPORT int64_t bench_last_stream_port()
{
    return g_lastStreamPort;
}

// Posts `count` stream items to `port` from a worker thread, as a real core does; returns at once.
BENCH_EXPORT void bench_post_items(int64_t port, int count)
{
    std::thread([port, count] {
        const TavrixPostFunction post = g_post.load();
        for (int i = 0; i < count; ++i)
            post(port, &answers().reply);
    }).detach();
}
