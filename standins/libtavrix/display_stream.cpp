/*
 * Trades two buffers between a painter and a reader. A painted spare becomes the front when
 * nothing is in flight and the caller can send; otherwise it waits for a release, a move to
 * another port or the next paint.
 */
#include "display_stream.h"

#include <utility>

namespace standin {

std::shared_ptr<FrameBuffer> DisplayStream::beginPaint() {
    if (m_painting)
        return nullptr;
    if (!m_spare) {
        m_spare = std::make_shared<FrameBuffer>();
        m_spare->width = m_width;
        m_spare->height = m_height;
        m_spare->pixels = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(m_width) *
                                                                     static_cast<size_t>(m_height));
    }
    m_spare->frame = m_nextFrame++;
    // Clearing this keeps release() and dropInFlight() from sending the buffer while it is half
    // painted.
    m_spareWaiting = false;
    m_painting = true;
    return m_spare;
}

bool DisplayStream::endPaint(const std::shared_ptr<FrameBuffer>& buffer, bool canSend) {
    if (!m_painting || buffer != m_spare)
        return false;
    m_painting = false;
    m_spareWaiting = true;
    ++m_painted;
    if (m_inFlight || !canSend)
        return false;
    sendSpare();
    return true;
}

bool DisplayStream::release(bool canSend) {
    if (!m_inFlight)
        return false;
    m_inFlight = false;
    if (!m_spareWaiting || !canSend)
        return false;
    sendSpare();
    return true;
}

bool DisplayStream::dropInFlight(bool canSend) {
    if (m_inFlight) {
        // Moving leaves m_front null, so the next swap gives the painter no buffer and
        // beginPaint() allocates a new one.
        m_dropped = std::move(m_front);
        m_inFlight = false;
    }
    if (!m_spareWaiting || !canSend)
        return false;
    sendSpare();
    return true;
}

void DisplayStream::sendSpare() {
    std::swap(m_front, m_spare);
    m_spareWaiting = false;
    m_inFlight = true;
}

} // namespace standin
