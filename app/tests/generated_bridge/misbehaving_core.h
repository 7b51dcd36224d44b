// Test controls of the misbehaving test core (misbehaving_core.cpp). Its wire_ exports return or
// post whatever tagged value the test hands it, and record the arguments they were given.
#pragma once

#include <cstdint>

extern "C" {

// Forgets every recorded call, count and reply.
void test_reset();
// The value the next sync calls return and the next async calls post (not owned; null: post nothing).
void test_set_reply(void* tagged);
// Async calls post on the calling thread, inside the call, instead of from a thread of their own.
void test_set_post_inline(bool postInline);
// Posts `tagged` to `port` from another thread through the posting function; its answer.
bool test_post(int64_t port, void* tagged);
// The port of the most recent async or stream call.
int64_t test_last_port();
// Counts: "set_up", "free", "alloc_u8", "alloc_list", "alloc_i32", or a symbol name for its calls.
int test_count(const char* name);
// The last freed sync record.
const void* test_last_freed();
// Arguments of the most recent call, flattened: a list of texts records its count as text, then
// each item; an int32 list records its raw bytes; a bool records "1" or "0".
int test_arg_count();
bool test_arg_is_null(int index);
int32_t test_arg_size(int index);
const char* test_arg_data(int index);
}
