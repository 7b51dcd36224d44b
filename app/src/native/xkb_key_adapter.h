// Key events of the X11 and Wayland platforms: the scan code is the evdev code plus 8 and the
// native virtual key is the XKB keysym.
#pragma once

#include "native/key_adapter.h"

class XkbKeyAdapter final : public KeyAdapter {
public:
    static constexpr quint32 kEvdevOffset = 8;

protected:
    uint32_t physicalUsage(const QKeyEvent& event) const override;
    std::optional<LogicalKey> nativeLogicalKey(const QKeyEvent& event) const override;
};
