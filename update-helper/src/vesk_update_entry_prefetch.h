// The larger entries of a package archive inflated ahead of their turn, on a few threads, so that
// writing the files one by one in their order does not wait for one inflation after another.
#pragma once

#include "vesk_update_package.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace vesk {

class EntryPrefetch;

// An entry's whole content, counted against the prefetch's memory until it is dropped.
class PrefetchedEntry {
public:
    PrefetchedEntry(PrefetchedEntry&&) noexcept;
    PrefetchedEntry& operator=(PrefetchedEntry&&) = delete;
    ~PrefetchedEntry();

    std::string_view bytes() const { return {m_data.get(), m_size}; }

private:
    friend class EntryPrefetch;
    PrefetchedEntry(EntryPrefetch& owner, std::unique_ptr<char[]> data, std::uint64_t size);

    EntryPrefetch* m_owner;
    std::unique_ptr<char[]> m_data;
    std::uint64_t m_size;
};

// Each thread reads through a reader of its own over the archive's descriptor (a ZipReader is not
// shared between threads), takes the entries in the files' order and keeps only an entry inflated
// whole in one call (ZipReader::read_whole): its declared size exactly and its CRC-32 checked. Anything else,
// or an entry left when no thread runs, is left to the caller's own reading, so that every
// failure's word comes from the same steps as without the prefetch.
class EntryPrefetch {
public:
    // Starts the threads at once; fd must stay open until the prefetch is destroyed.
    EntryPrefetch(int fd, std::uint64_t archive_size, const ArchiveFiles& files);
    // Stops the threads and joins them all.
    ~EntryPrefetch();
    EntryPrefetch(const EntryPrefetch&) = delete;
    EntryPrefetch& operator=(const EntryPrefetch&) = delete;

    // The entry's content when a thread read all of it, after waiting for the threads to read it;
    // nothing when the caller must read the entry itself. Entries must be taken in the files'
    // order.
    std::optional<PrefetchedEntry> take(std::uint64_t index);

    // Entries of at least this size are inflated ahead; smaller ones cost less than a hand-over.
    static constexpr std::uint64_t min_entry_size = 65536;
    // The bytes held at once by entries read ahead and not yet dropped (besides, while an entry
    // inflates, its compressed bytes). A larger entry is never read ahead and is inflated by
    // zlib's streaming read instead.
    static constexpr std::uint64_t memory_budget = 268435456; // 256 MiB
    static constexpr std::size_t max_threads = 4;

private:
    friend class PrefetchedEntry;
    enum class State { Waiting, Reading, Ready, Failed, Left };
    struct Slot {
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        State state = State::Waiting;
        std::unique_ptr<char[]> data;
    };

    void run(int fd, std::uint64_t archive_size);
    void release(std::uint64_t size);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;                    // in the files' order
    std::map<std::uint64_t, std::size_t> m_index; // entry index to slot
    std::size_t m_next = 0;                       // the next slot a thread may take
    std::uint64_t m_reserved = 0;                 // bytes of slots being read, ready or held
    std::size_t m_running = 0;                    // threads that may still take a slot
    bool m_stopping = false;                      // guarded by m_mutex
    std::vector<std::jthread> m_threads;          // last: joined before the rest is destroyed
};

} // namespace vesk
