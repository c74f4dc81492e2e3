#pragma once

namespace veltro {

// Timing of one captured (or output) block according to a timeline model:
// host seconds of its first frame, seconds per frame, and whether the block
// does not continue the previous one.
struct CaptureChunkTiming {
    double firstHostTime = 0.0;
    double period = 0.0;
    bool discontinuity = false;

    bool operator==(const CaptureChunkTiming&) const = default;
};

}  // namespace veltro
