// The frame ticker of the desktop: a precise timer of about one frame at 60 per second.
#pragma once

#include "utils/frame_ticker.h"

#include <QElapsedTimer>
#include <QTimer>

class PreciseFrameTicker final : public FrameTicker {
public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    PreciseFrameTicker();

    void setCallback(Callback callback) override { m_callback = std::move(callback); }
    void start() override;
    void stop() override { m_timer.stop(); }
    bool isRunning() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    Callback m_callback;
};
