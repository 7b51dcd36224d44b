// The one copy of a frame's pixels out of the core's memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies height rows of row bytes, source rows stride bytes apart, into the packed target. The
// target is read later by the painter, not by this thread: where the CPU allows, the stores bypass
// this thread's caches (no reads for ownership, no eviction of what the thread works on) and the
// loads are the widest it has. The stores are visible to other threads once this returns.
void copyFrameRows(uint8_t* target, const uint8_t* source, size_t row, size_t stride, size_t height);
