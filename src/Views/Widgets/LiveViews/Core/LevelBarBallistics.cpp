/*
 * Advances the fill, the held peak and the clip mark from one elapsed time per step. The user's
 * times are read only when a hold or latch starts, so a changed setting applies from the next
 * start.
 */
#include "Views/Widgets/LiveViews/Core/LevelBarBallistics.hpp"

#include <algorithm>

#include "Views/Widgets/LiveViews/Core/MeterPreferences.hpp"

namespace veltro {

float LevelBarBallistics::peakHoldSeconds(const Settings& settings) {
    return static_cast<float>(meterPeakHoldSeconds(settings));
}

float LevelBarBallistics::clipLatchSeconds(const Settings& settings) {
    return static_cast<float>(meterClipLatchSeconds(settings));
}

void LevelBarBallistics::step(float level, double nowSeconds, const Settings& settings) {
    const float dt = static_cast<float>(std::max(nowSeconds - lastUpdate_, 0.0));
    lastUpdate_ = std::max(lastUpdate_, nowSeconds);

    // A fall is limited by the decay rate but stops at the level: from 0.8 towards 0.2 over 0.5 s,
    // the fill reaches 0.5.
    if (displayed_ > level) {
        displayed_ = std::max(std::max(displayed_ - kDecayRate * dt, 0.0f), level);
    } else {
        displayed_ = level;
    }

    if (peakLevel_ > level) {
        if (peakHoldRemaining_ > 0.0f) {
            // The step that uses up the hold leaves the peak alone; decay starts with the next
            // one.
            peakHoldRemaining_ -= dt;
        } else {
            peakLevel_ = std::max(peakLevel_ - kDecayRate * dt, 0.0f);
        }
    } else {
        peakLevel_ = level;
        peakHoldRemaining_ = peakHoldSeconds(settings);
    }

    if (level >= kClipThreshold) {
        clipLatched_ = true;
        clipRemaining_ = clipLatchSeconds(settings);
    } else if (clipLatched_) {
        clipRemaining_ -= dt;
        if (clipRemaining_ <= 0.0f) clipLatched_ = false;
    }
}

}  // namespace veltro
