/*
 * Each call turns the time since the last one into a fall, lowers the level by it, then settles
 * the peak marker against the new level.
 */
#include "Models/MeterBallistics.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

void MeterBallistics::update(float linear, double now, double hold, double clip) {
    // The first call and a backward clock give no fall; a longer gap counts as one second.
    const double dt = previousTime ? std::clamp(now - *previousTime, 0.0, 1.0) : 0.0;
    previousTime = now;
    const float db = (std::isfinite(linear) && linear > 0.0f) ? std::max(20.0f * std::log10(linear), -60.0f) : -60.0f;
    const float fall = static_cast<float>(24.0 * dt);
    levelDb = std::max(db, levelDb - fall);
    if (peakDb <= db) {
        peakDb = db;
        holdUntil = now + hold;
    } else if (holdUntil <= now) {
        peakDb = std::max(peakDb - fall, levelDb);
    }
    if (db >= -0.1f) clipUntil = now + clip;
}

}  // namespace veltro
