// Builds tagged values in memory laid out as the core lays them out, for feeding the bindings.
#pragma once

#include "generated_bridge/wire_records.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

// Owns every value it makes; pointers stay valid for the arena's life.
class TaggedArena {
public:
    // The block kinds are 0 null, 1 bool, 2 int32, 3 int64, 4 double, 5 text, 6 array, 7 typed
    // data and 8 external typed data.
    void* null() { return block(0); }
    void* boolean(bool value) { return with<uint8_t>(block(1), wire_layout::kValueOffset, value ? 1 : 0); }
    void* i32(int32_t value) { return with<int32_t>(block(2), wire_layout::kValueOffset, value); }
    void* i64(int64_t value) { return with<int64_t>(block(3), wire_layout::kValueOffset, value); }
    void* dbl(double value) { return with<double>(block(4), wire_layout::kValueOffset, value); }
    void* text(const QByteArray& utf8)
    {
        // The record points into the stored string, so the string must not move: a short
        // std::string may keep its characters inside the object itself.
        const char* stored = m_texts.emplace_back(utf8.toStdString()).c_str();
        return with<const char*>(block(5), wire_layout::kValueOffset, stored);
    }
    void* array(std::initializer_list<void*> items) { return arrayOf(std::vector<void*>(items)); }
    void* arrayOf(std::vector<void*> items)
    {
        auto& stored = m_pointerLists.emplace_back(std::move(items));
        void* value = with<int64_t>(block(6), wire_layout::kValueOffset, static_cast<int64_t>(stored.size()));
        return with<void* const*>(value, wire_layout::kArrayItemsOffset, stored.data());
    }
    // An array whose claimed count is `count`, items at `items`.
    void* rawArray(int64_t count, void* const* items)
    {
        // Unlike arrayOf(), this keeps the caller's own pointer array. It must outlive the read
        // and may be filled in after the call, which is how a value can be made to contain itself.
        return with<void* const*>(with<int64_t>(block(6), wire_layout::kValueOffset, count),
                                  wire_layout::kArrayItemsOffset, items);
    }
    void* typed(int32_t type, const void* data, int64_t count) { return typedBlock(7, type, data, count); }
    void* external(int32_t type, const void* data, int64_t count, void* peer, TavrixExternalRelease release)
    {
        // An external block has the typed layout plus two more fields, the peer and the function
        // that takes it back.
        void* value = typedBlock(8, type, data, count);
        with<void*>(value, wire_layout::kExternalPeerOffset, peer);
        return with<TavrixExternalRelease>(value, wire_layout::kExternalReleaseOffset, release);
    }
    // Everything after the kind stays zero, which suits kinds that the reader should refuse.
    void* ofKind(int32_t kind) { return block(kind); }

    // Sync result record [value, ok].
    void* syncResult(void* value, bool ok) { return array({value, boolean(ok)}); }
    // Reply messages.
    void* success(void* value) { return array({i32(0), value}); }
    // A failure is [1, code, message, details]; details is itself a tagged value, null() when
    // there are none.
    void* failure(const QByteArray& code, const QByteArray& message, void* details)
    {
        return array({i32(1), text(code), text(message), details});
    }
    void* endOfStream() { return array({i32(2)}); }

    // A buffer of 8-byte aligned storage, for element data (offset it to misalign).
    char* storage(size_t bytes)
    {
        // Rounds up to whole words and adds a spare one: 12 bytes give (12 + 7) / 8 + 1 = 3 words,
        // or 24 bytes. The spare word keeps data shifted by up to 8 bytes inside the buffer.
        return reinterpret_cast<char*>(m_storage.emplace_back((bytes + 7) / 8 + 1).data());
    }

private:
    // Gives a zeroed record of 48 bytes with the kind in its first four.
    void* block(int32_t kind)
    {
        auto& b = m_blocks.emplace_back();
        b.fill(0);
        std::memcpy(b.data(), &kind, sizeof kind);
        return b.data();
    }
    // Copies the field in byte by byte, so the offset needs no alignment, and returns the record
    // so that calls can be nested.
    template <class T> void* with(void* value, int offset, T field)
    {
        std::memcpy(static_cast<char*>(value) + offset, &field, sizeof field);
        return value;
    }
    void* typedBlock(int32_t kind, int32_t type, const void* data, int64_t count)
    {
        void* value = with<int32_t>(block(kind), wire_layout::kValueOffset, type);
        with<int64_t>(value, wire_layout::kTypedCountOffset, count);
        return with<const void*>(value, wire_layout::kTypedDataOffset, data);
    }

    // Deques, because emplace_back() on them leaves existing elements where they are. In a vector,
    // growth would move the blocks and break pointers already handed out.
    std::deque<std::array<uint64_t, 6>> m_blocks;
    std::deque<std::string> m_texts;
    std::deque<std::vector<void*>> m_pointerLists;
    std::deque<std::vector<uint64_t>> m_storage;
};
