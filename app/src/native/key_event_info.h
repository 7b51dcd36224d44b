// One key event as the input model sees it, whatever the platform's key events look like.
#pragma once

#include <QString>

#include <cstdint>

enum class KeyEventKind { down, repeat, up };

// The modifier keys the input model tracks; every other key is `other`.
enum class LogicalKey {
    other,
    shiftLeft,
    shiftRight,
    controlLeft,
    controlRight,
    altLeft,
    altRight,
    metaLeft,
    metaRight,
    super,
};

struct KeyEventInfo {
    KeyEventKind kind = KeyEventKind::down;
    QString character; // empty for key-ups and control characters
    LogicalKey logicalKey = LogicalKey::other;
    uint32_t physicalUsage = 0; // USB HID usage: page in the high 16 bits; 0 when the key has none
    uint64_t timestamp = 0;

    bool operator==(const KeyEventInfo&) const = default;
};
