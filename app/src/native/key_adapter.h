// Turns the toolkit's key events into KeyEventInfo. A platform fills in the physical key's usage and
// the logical key from its native codes; the rest is the same everywhere.
#pragma once

#include "native/key_event_info.h"

#include <optional>

class QKeyEvent;

class KeyAdapter {
public:
    virtual ~KeyAdapter() = default;

    // Nothing for the release half of an auto-repeat pair: the toolkit reports a held key as
    // release/press pairs, and the press becomes the repeat.
    std::optional<KeyEventInfo> adapt(const QKeyEvent& event) const;

protected:
    // The usage with its page; 0 when the key has none.
    virtual uint32_t physicalUsage(const QKeyEvent& event) const = 0;
    // The modifier the native code names, or nothing when it names none or is not known.
    virtual std::optional<LogicalKey> nativeLogicalKey(const QKeyEvent& event) const = 0;
};
