// The platform wake lock: keeps the computer from sleeping or blanking while on.
#pragma once

class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool enabled() const = 0;
};
