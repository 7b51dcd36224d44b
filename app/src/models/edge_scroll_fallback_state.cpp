/*
 * Turns the ticker's frames into canvas scrolling while it runs. The first tick after start() only
 * sets the time base, and each later one scrolls by the time since its predecessor.
 */
#include "models/edge_scroll_fallback_state.h"

#include "models/canvas_model.h"

EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel& canvas, std::unique_ptr<FrameTicker> ticker)
    : m_canvas(canvas), m_ticker(std::move(ticker))
{
    m_ticker->setCallback([this](std::chrono::microseconds elapsed) { emitTick(elapsed); });
}

void EdgeScrollFallbackState::start()
{
    if (m_ticker->isRunning())
        return;
    isFirstTick = true;
    m_ticker->start();
}

void EdgeScrollFallbackState::stop()
{
    m_ticker->stop();
}

void EdgeScrollFallbackState::emitTick(std::chrono::microseconds elapsed)
{
    if (isFirstTick) {
        lastElapsed = elapsed;
        isFirstTick = false;
        return;
    }
    // The division drops fractions of a millisecond: 33400 µs count as 33 ms, which scrolls by
    // about 0.198 of scrollDelta.
    const auto ms = (elapsed - lastElapsed).count() / 1000;
    m_canvas.performEdgeScroll(scrollDelta * (kStepPerFrame * double(ms) / kFrameMs));
    lastElapsed = elapsed;
}
