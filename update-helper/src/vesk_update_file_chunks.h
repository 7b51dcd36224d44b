// Reading an open file to its end in fixed chunks, with a byte limit: the one loop behind every
// hash and copy of the helper's files.
#pragma once

#include "platform/file_handle.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vesk {

inline constexpr std::size_t file_chunk_size = 65536;

enum class ChunkStop {
    End,        // the file ended within the limit
    ReadFailed, // a read failed
    OverLimit,  // more bytes came than the limit allows
    SinkFailed, // the sink refused a chunk
};

struct ChunkResult {
    ChunkStop stop = ChunkStop::End;
    std::uint64_t count = 0; // bytes passed to the sink
};

// Reads from the current position in chunks of at most 64 KiB and hands each to sink (which
// returns false to stop), until the end, a failed read, or a chunk that would pass limit.
ChunkResult read_chunks(const platform::FileHandle& file, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink);

} // namespace vesk
