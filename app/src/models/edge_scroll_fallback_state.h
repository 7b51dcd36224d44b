// Edge scrolling once bumping the pointer is given up: a step per displayed frame, scaled by the
// time since the frame before.
#pragma once

#include "utils/frame_ticker.h"

#include <QPointF>

#include <chrono>
#include <memory>

class CanvasModel;

enum class EdgeScrollState { inactive, armed, active };

// Owned by its canvas, which outlives it. UI thread only.
class EdgeScrollFallbackState {
public:
    static constexpr double kFrameMs = 16.666666666666668;
    static constexpr double kStepPerFrame = 0.1; // of the pointer's depth in the band

    EdgeScrollFallbackState(CanvasModel& canvas, std::unique_ptr<FrameTicker> ticker);

    // A running ticker is left alone; else the next tick only records its time.
    void start();
    void stop();
    bool isRunning() const { return m_ticker->isRunning(); }
    void emitTick(std::chrono::microseconds elapsed);

    std::chrono::microseconds lastElapsed{0};
    bool isFirstTick = true;
    QPointF scrollDelta{0, 0}; // the pointer's clamped depth in the band

private:
    CanvasModel& m_canvas; // not owned
    std::unique_ptr<FrameTicker> m_ticker;
};
