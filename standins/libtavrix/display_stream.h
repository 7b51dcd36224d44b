// The frame handshake of one display of a simulated session: at most one frame in flight (sent, and
// untouched until the application hands it back with sessionNextRgba) and one spare that the next
// frame is painted into meanwhile.
//
// Not thread-safe: the session table guards it. Painting itself runs outside that guard, on a spare
// that only the painter holds between beginPaint() and endPaint(); the painter's shared reference
// keeps it alive should the session close meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace standin {

struct FrameBuffer {
    int32_t width = 0;
    int32_t height = 0;
    uint64_t frame = 0;                 // the number painted into it
    std::unique_ptr<uint32_t[]> pixels; // R, G, B, A bytes per word, rows packed
    size_t bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
};

class DisplayStream {
public:
    DisplayStream(int32_t width, int32_t height) : m_width(width), m_height(height) {}

    // The spare, numbered with the next frame number, to paint into; null while a paint is running.
    // A spare that waited unsent is painted over.
    std::shared_ptr<FrameBuffer> beginPaint();
    // The paint into `buffer` finished. True when that frame is now in flight and must be sent (nothing
    // was in flight and `canSend`); otherwise it waits as the spare. A buffer that is no longer this
    // stream's spare is dropped.
    bool endPaint(const std::shared_ptr<FrameBuffer>& buffer, bool canSend);
    // sessionNextRgba. True when the waiting spare is now in flight and must be sent (only when
    // `canSend`). Ignored (false) when nothing is in flight.
    bool release(bool canSend);
    // The stream moved to another port: the frame in flight is dropped without being handed back (its
    // buffer is kept untouched, as the old reader may still read it). True as release().
    bool dropInFlight(bool canSend);

    bool inFlight() const { return m_inFlight; }
    bool spareWaiting() const { return m_spareWaiting; }
    bool painting() const { return m_painting; }
    uint64_t framesPainted() const { return m_painted; }
    // The frame in flight, or null.
    const FrameBuffer* frameInFlight() const { return m_inFlight ? m_front.get() : nullptr; }

private:
    void sendSpare();

    int32_t m_width;
    int32_t m_height;
    std::shared_ptr<FrameBuffer> m_front;   // the frame last sent
    std::shared_ptr<FrameBuffer> m_spare;   // painted into while m_front is in flight
    std::shared_ptr<FrameBuffer> m_dropped; // the frame in flight when the stream last moved
    bool m_inFlight = false;
    bool m_spareWaiting = false; // m_spare holds a painted frame not sent yet
    bool m_painting = false;
    uint64_t m_nextFrame = 1;
    uint64_t m_painted = 0;
};

} // namespace standin
