#pragma once

namespace veltro {

class Settings;

// The single-channel bar's state: a fill that follows a rising level at once and falls at a fixed
// rate, a peak held for the user's hold time, and a clip mark lit for the user's latch time after
// the last level at or above the threshold. Times are monotonic seconds; a time earlier than the
// last one counts as no time passing.
class LevelBarBallistics {
public:
    static constexpr float kDecayRate = 0.6f;  // full-scale units per second
    static constexpr float kClipThreshold = 0.99f;

    explicit LevelBarBallistics(double nowSeconds) : lastUpdate_(nowSeconds) {}

    // The bar came on screen: the fill shows `level` without rising to it.
    void appear(float level) { displayed_ = level; }
    // One step for a new level; the hold and latch times are read from `settings` when needed.
    void step(float level, double nowSeconds, const Settings& settings);

    // The user's hold and latch times: the stored number, or the default when absent or not a number.
    static float peakHoldSeconds(const Settings& settings);
    static float clipLatchSeconds(const Settings& settings);

    float displayed() const { return displayed_; }
    float peakLevel() const { return peakLevel_; }
    float peakHoldRemaining() const { return peakHoldRemaining_; }
    bool clipLatched() const { return clipLatched_; }
    float clipRemaining() const { return clipRemaining_; }

private:
    float displayed_ = 0.0f;
    float peakLevel_ = 0.0f;
    float peakHoldRemaining_ = 0.0f;
    bool clipLatched_ = false;
    float clipRemaining_ = 0.0f;
    double lastUpdate_;
};

}  // namespace veltro
