// The peer's optional features.
#pragma once

struct Features {
    bool privacyMode = false;
    bool operator==(const Features&) const = default;
};
