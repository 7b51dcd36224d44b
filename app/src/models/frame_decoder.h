// Turns one frame of the core (RGBA, rows packed) into an image the session owns.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

// The one copy of a frame: read in place from `pixels` in a single pass, before this returns, so the
// caller may hand the buffer back right after. None (with the log line of the failed step) unless the
// buffer holds exactly width × height × 4 bytes.
// `reuse`, when given, is the image the result replaces: its memory is written over when nothing
// else shares it and it has the frame's size, which spares the allocation of a fresh image.
std::optional<QImage> decodeFramePixels(std::span<const uint8_t> pixels, int width, int height,
                                        std::optional<QImage>* reuse = nullptr);
