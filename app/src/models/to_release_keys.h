// The key-up of every held modifier key, one slot per key, so that leaving the view can release
// what is still down on the peer.
#pragma once

#include "native/key_event_info.h"

#include <array>
#include <functional>
#include <optional>

class ToReleaseKeys {
public:
    static constexpr int kSlotCount = 9;

    // The slot of a modifier key: left Shift, right Shift, left Control, right Control, left Alt,
    // right Alt, left Meta, right Meta, Super; nothing for any other key.
    static std::optional<int> slotOf(LogicalKey key);

    // Fills the key's slot with a key-up built from the key-down: same keys and time, no character.
    void store(const KeyEventInfo& keyDown);
    void clear(LogicalKey key);
    // Hands every filled slot's event to the handler in slot order; empties none itself.
    void release(const std::function<void(const KeyEventInfo&)>& handler) const;

    const std::optional<KeyEventInfo>& slot(int index) const { return m_slots.at(index); }
    bool empty() const;

private:
    std::array<std::optional<KeyEventInfo>, kSlotCount> m_slots;
};
