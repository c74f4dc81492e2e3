/*
 * Turns pairs of levels into held peaks and a clip mark, handling left before right because both
 * work on the same hold timer.
 */
#include "Views/Widgets/LiveViews/Core/LevelMeterBallistics.hpp"

#include <algorithm>

namespace veltro {

void LevelMeterBallistics::update(float left, float right, double nowSeconds) {
    const float dt = static_cast<float>(std::max(nowSeconds - lastUpdate_, 0.0));
    lastUpdate_ = std::max(lastUpdate_, nowSeconds);
    updateChannel(left, peakLeft_, dt);
    updateChannel(right, peakRight_, dt);
    if (left >= kClipThreshold || right >= kClipThreshold) clipLatched_ = true;
}

void LevelMeterBallistics::updateChannel(float level, float& peak, float dt) {
    if (level >= peak) {
        peak = level;
        holdTimer_ = kHoldSeconds;
        return;
    }
    holdTimer_ -= dt;
    // The call that ends the hold already decays: timer 0.1, step 0.2 s, peak 0.8 gives 0.7.
    if (holdTimer_ <= 0.0f) peak = std::max(peak - kDecayRate * dt, 0.0f);
}

}  // namespace veltro
