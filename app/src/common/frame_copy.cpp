#include "common/frame_copy.h"

#include <cstring>

// A sanitized build copies with memcpy, whose stores the sanitizers see.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VESKARA_STREAMING_FRAME_COPY 1
#include <immintrin.h>
#endif

namespace {

#if defined(VESKARA_STREAMING_FRAME_COPY)
constexpr size_t kAvxBlock = 128; // four 32-byte vectors per step
constexpr size_t kPrefetchAhead = 1024;

// Copies bytes with 32-byte loads and streaming stores; target must be 32-byte aligned and bytes a
// multiple of kAvxBlock.
__attribute__((target("avx2"))) void streamAvx2(uint8_t* target, const uint8_t* source, size_t bytes)
{
    for (size_t at = 0; at < bytes; at += kAvxBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(source + at + kPrefetchAhead), _MM_HINT_NTA);
        const auto* in = reinterpret_cast<const __m256i*>(source + at);
        auto* out = reinterpret_cast<__m256i*>(target + at);
        const __m256i a = _mm256_loadu_si256(in);
        const __m256i b = _mm256_loadu_si256(in + 1);
        const __m256i c = _mm256_loadu_si256(in + 2);
        const __m256i d = _mm256_loadu_si256(in + 3);
        _mm256_stream_si256(out, a);
        _mm256_stream_si256(out + 1, b);
        _mm256_stream_si256(out + 2, c);
        _mm256_stream_si256(out + 3, d);
    }
}

// The same with 16-byte loads and stores; target 16-byte aligned, bytes a multiple of 16.
void streamSse2(uint8_t* target, const uint8_t* source, size_t bytes)
{
    for (size_t at = 0; at < bytes; at += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at)));
    }
}

// One contiguous block: a head up to the target's alignment and a tail by memcpy, the body
// streamed.
void streamBlock(uint8_t* target, const uint8_t* source, size_t bytes, bool avx2)
{
    const size_t align = avx2 ? 32 : 16;
    const size_t step = avx2 ? kAvxBlock : 16;
    size_t head = (align - reinterpret_cast<uintptr_t>(target) % align) % align;
    if (head > bytes)
        head = bytes;
    std::memcpy(target, source, head);
    const size_t body = (bytes - head) / step * step;
    if (avx2)
        streamAvx2(target + head, source + head, body);
    else
        streamSse2(target + head, source + head, body);
    std::memcpy(target + head + body, source + head + body, bytes - head - body);
}
#endif

} // namespace

void copyFrameRows(uint8_t* target, const uint8_t* source, size_t row, size_t stride, size_t height)
{
#if defined(VESKARA_STREAMING_FRAME_COPY)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (stride == row) {
        streamBlock(target, source, row * height, avx2);
    } else {
        for (size_t y = 0; y < height; ++y)
            streamBlock(target + row * y, source + stride * y, row, avx2);
    }
    _mm_sfence();
#else
    if (stride == row) {
        std::memcpy(target, source, row * height);
        return;
    }
    for (size_t y = 0; y < height; ++y)
        std::memcpy(target + row * y, source + stride * y, row);
#endif
}
