// A per-frame callback that reports the time since it was started.
#pragma once

#include <chrono>
#include <functional>

// UI thread only. Tests drive the callback by hand.
class FrameTicker {
public:
    using Callback = std::function<void(std::chrono::microseconds elapsed)>;

    virtual ~FrameTicker() = default;
    virtual void setCallback(Callback callback) = 0;
    // Restarts the elapsed clock at zero.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};
