/*
 * Feeds an open file to a sink chunk by chunk, counting only the chunks the sink accepted.
 */
#include "vesk_update_file_chunks.h"

#include "platform/files.h"

namespace vesk {

ChunkResult read_chunks(const platform::FileHandle& file, std::uint64_t limit,
                        const std::function<bool(std::string_view)>& sink) {
    ChunkResult result;
    for (;;) {
        const auto chunk = platform::read_up_to(file, file_chunk_size);
        if (!chunk)
            return {ChunkStop::ReadFailed, result.count};
        if (chunk->empty())
            return result;
        // The count never passes limit, so this cannot wrap: with limit 100000 and 65536 counted,
        // a chunk of 34465 bytes is refused unseen by the sink.
        if (chunk->size() > limit - result.count)
            return {ChunkStop::OverLimit, result.count};
        if (!sink(*chunk))
            return {ChunkStop::SinkFailed, result.count};
        result.count += chunk->size();
    }
}

} // namespace vesk
