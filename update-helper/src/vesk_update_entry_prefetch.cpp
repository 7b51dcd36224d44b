#include "vesk_update_entry_prefetch.h"

#include <algorithm>
#include <exception>
#include <span>
#include <system_error>
#include <utility>

namespace vesk {
namespace {

// The entry's content when it inflates to exactly its declared size with the right CRC-32.
std::unique_ptr<char[]> inflate_whole(const ZipReader& reader, std::uint64_t index, std::uint64_t size) {
    auto data = std::make_unique_for_overwrite<char[]>(size);
    if (!reader.read_whole(index, std::span<char>(data.get(), size)))
        return nullptr;
    return data;
}

} // namespace

PrefetchedEntry::PrefetchedEntry(EntryPrefetch& owner, std::unique_ptr<char[]> data, std::uint64_t size)
    : m_owner(&owner), m_data(std::move(data)), m_size(size) {}

PrefetchedEntry::PrefetchedEntry(PrefetchedEntry&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_data(std::move(other.m_data)), m_size(other.m_size) {}

PrefetchedEntry::~PrefetchedEntry() {
    if (m_owner != nullptr)
        m_owner->release(m_size);
}

EntryPrefetch::EntryPrefetch(int fd, std::uint64_t archive_size, const ArchiveFiles& files) {
    for (const auto& [path, file] : files) {
        if (file.size >= min_entry_size && file.size < memory_budget) {
            m_index.emplace(file.index, m_slots.size());
            m_slots.push_back(Slot{file.index, file.size, State::Waiting, nullptr});
        }
    }
    const std::size_t threads = std::min<std::size_t>(
        {max_threads, m_slots.size(), std::thread::hardware_concurrency() > 1 ? max_threads : 0});
    for (std::size_t i = 0; i < threads; ++i) {
        ++m_running; // before the thread can end
        try {
            m_threads.emplace_back([this, fd, archive_size] {
                run(fd, archive_size);
                {
                    const std::lock_guard lock(m_mutex);
                    --m_running;
                }
                m_changed.notify_all();
            });
        } catch (const std::system_error&) {
            --m_running; // the entries go to the threads already running, or to the caller
            break;
        }
    }
}

EntryPrefetch::~EntryPrefetch() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_threads.clear(); // joins
}

void EntryPrefetch::run(int fd, std::uint64_t archive_size) {
    try {
        const auto reader = ZipReader::open(fd, archive_size);
        if (!reader)
            return;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                while (m_next < m_slots.size() && m_slots[m_next].state != State::Waiting)
                    ++m_next;
                return m_stopping || m_next == m_slots.size() || m_reserved == 0 ||
                       m_slots[m_next].size <= memory_budget - m_reserved;
            });
            if (m_stopping || m_next == m_slots.size())
                return;
            Slot& slot = m_slots[m_next++]; // the slots never move
            slot.state = State::Reading;
            m_reserved += slot.size;
            const std::uint64_t index = slot.index;
            const std::uint64_t size = slot.size;
            lock.unlock();

            std::unique_ptr<char[]> data;
            try {
                data = inflate_whole(*reader, index, size);
            } catch (const std::exception&) {
                data = nullptr; // out of memory: the caller reads the entry itself
            }

            lock.lock();
            if (data) {
                slot.data = std::move(data);
                slot.state = State::Ready;
            } else {
                slot.state = State::Failed;
                m_reserved -= size;
            }
            lock.unlock();
            m_changed.notify_all();
        }
    } catch (const std::exception&) {
        // A reader that cannot be made: the entries go to the other threads, or to the caller.
    }
}

std::optional<PrefetchedEntry> EntryPrefetch::take(std::uint64_t index) {
    const auto found = m_index.find(index);
    if (found == m_index.end())
        return std::nullopt;
    Slot& slot = m_slots[found->second];
    std::unique_lock lock(m_mutex);
    // The caller has taken every earlier slot, so nothing is reserved and a running thread takes
    // the next slot at once; waiting for it keeps the work on the threads that read ahead.
    m_changed.wait(lock, [&] {
        return slot.state != State::Reading && (slot.state != State::Waiting || m_running == 0);
    });
    if (slot.state == State::Waiting) {
        slot.state = State::Left; // no thread is left to take it
        return std::nullopt;
    }
    if (slot.state != State::Ready)
        return std::nullopt;
    slot.state = State::Left;
    return PrefetchedEntry(*this, std::move(slot.data), slot.size);
}

void EntryPrefetch::release(std::uint64_t size) {
    {
        const std::lock_guard lock(m_mutex);
        m_reserved -= size;
    }
    m_changed.notify_all();
}

} // namespace vesk
