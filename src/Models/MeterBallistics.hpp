#pragma once

#include <optional>
#include <vector>

namespace veltro {

// Ballistics of one drawn peak meter channel: the level falls at 24 dB/s, the
// peak marker holds for `hold` seconds and then falls at 24 dB/s (never below
// the level), and the clip indicator latches for `clip` seconds from any
// block at or above -0.1 dBFS. Times are absolute seconds of the caller's clock.
struct MeterBallistics {
    float levelDb = -60.0f;
    float peakDb = -60.0f;
    double clipUntil = 0.0;
    double holdUntil = 0.0;
    std::optional<double> previousTime;

    void update(float linear, double now, double hold, double clip);
};

// Ballistics for a meter's channels (left and right to begin with).
class MeterDrawingState {
public:
    std::vector<MeterBallistics> channels = std::vector<MeterBallistics>(2);
};

}  // namespace veltro
