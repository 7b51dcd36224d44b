// The hardware keyboard's lock state, kept current from what the key events themselves carry, so
// that reading it costs no display-server round trip.
#pragma once

#include <optional>

class QKeyEvent;

struct KeyboardLocks {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;

    bool operator==(const KeyboardLocks&) const = default;
};

class KeyboardLockState {
public:
    // Core modifier bits of X11 and of XKB's serialised state (Wayland): Lock and Mod2.
    static constexpr unsigned kLockMask = 0x02;
    static constexpr unsigned kNumLockMask = 0x10;

    // Takes the state from every key event; platforms whose events carry none (offscreen) leave
    // every lock off. A state set by `set` is kept until `clearOverride`.
    void observe(const QKeyEvent& event);
    KeyboardLocks locks() const { return m_override.value_or(m_observed); }

    void set(KeyboardLocks locks) { m_override = locks; }
    void clearOverride() { m_override.reset(); }

private:
    KeyboardLocks m_observed;
    std::optional<KeyboardLocks> m_override;
};
