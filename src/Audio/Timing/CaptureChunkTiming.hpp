#pragma once

#include <cstdint>

namespace veltro {

// Timing of one captured (or output) block according to a timeline model:
// host seconds of its first frame, seconds per frame, whether the block
// does not continue the previous one, and the frames the stream lost just
// before it (the line went on across them).
struct CaptureChunkTiming {
    double firstHostTime = 0.0;
    double period = 0.0;
    bool discontinuity = false;
    std::int64_t gapFrames = 0;

    bool operator==(const CaptureChunkTiming&) const = default;
};

}  // namespace veltro
