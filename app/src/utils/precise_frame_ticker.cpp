/*
 * Drives a frame callback from a precise repeating timer, giving each tick the microseconds since
 * the latest start(), so a late tick still reports true elapsed time.
 */
#include "utils/precise_frame_ticker.h"

PreciseFrameTicker::PreciseFrameTicker()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kFrameInterval);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_callback)
            m_callback(std::chrono::microseconds(m_elapsed.nsecsElapsed() / 1000));
    });
}

void PreciseFrameTicker::start()
{
    m_elapsed.start();
    m_timer.start();
}
