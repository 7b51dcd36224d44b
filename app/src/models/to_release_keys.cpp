/*
 * Keeps a prepared key-up for each modifier key that went down, so that it can be handed out later
 * without the original event. A key becomes an array index through slotOf, which store and clear
 * both consult, so keys without a slot pass through them with no effect.
 */
#include "models/to_release_keys.h"

#include <algorithm>

std::optional<int> ToReleaseKeys::slotOf(LogicalKey key)
{
    switch (key) {
    case LogicalKey::shiftLeft:
        return 0;
    case LogicalKey::shiftRight:
        return 1;
    case LogicalKey::controlLeft:
        return 2;
    case LogicalKey::controlRight:
        return 3;
    case LogicalKey::altLeft:
        return 4;
    case LogicalKey::altRight:
        return 5;
    case LogicalKey::metaLeft:
        return 6;
    case LogicalKey::metaRight:
        return 7;
    case LogicalKey::super:
        return 8;
    case LogicalKey::other:
        break;
    }
    return std::nullopt;
}

void ToReleaseKeys::store(const KeyEventInfo& keyDown)
{
    const auto index = slotOf(keyDown.logicalKey);
    if (!index)
        return;
    KeyEventInfo keyUp = keyDown;
    // A repeat is turned into a key-up as well, and a second key-down of the same key overwrites
    // its slot.
    keyUp.kind = KeyEventKind::up;
    keyUp.character.clear();
    m_slots[*index] = keyUp;
}

void ToReleaseKeys::clear(LogicalKey key)
{
    if (const auto index = slotOf(key))
        m_slots[*index].reset();
}

void ToReleaseKeys::release(const std::function<void(const KeyEventInfo&)>& handler) const
{
    // The handler may empty slots as it goes: each is read when its turn comes.
    for (int index = 0; index < kSlotCount; ++index) {
        // Tested on a copy: the handler may clear this very slot and still hold a valid event.
        if (const std::optional<KeyEventInfo> event = m_slots[index])
            handler(*event);
    }
}

bool ToReleaseKeys::empty() const
{
    return std::none_of(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot.has_value(); });
}
