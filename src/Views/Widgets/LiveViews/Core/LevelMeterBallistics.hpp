#pragma once

namespace veltro {

// Peaks, hold and clip mark of the stereo level meter. One hold timer serves both channels; the
// clip mark, once lit, stays lit. Times are monotonic seconds; a time earlier than the last one
// counts as no time passing.
class LevelMeterBallistics {
public:
    static constexpr float kDecayRate = 0.5f;      // linear units per second once the hold ran out
    static constexpr float kHoldSeconds = 1.5f;
    static constexpr float kClipThreshold = 0.99f;

    explicit LevelMeterBallistics(double nowSeconds) : lastUpdate_(nowSeconds) {}

    // One update with the current pair of levels.
    void update(float left, float right, double nowSeconds);

    float peakLeft() const { return peakLeft_; }
    float peakRight() const { return peakRight_; }
    float holdTimer() const { return holdTimer_; }
    bool clipLatched() const { return clipLatched_; }

private:
    void updateChannel(float level, float& peak, float dt);

    float peakLeft_ = 0.0f;
    float peakRight_ = 0.0f;
    float holdTimer_ = 0.0f;
    double lastUpdate_;
    bool clipLatched_ = false;
};

}  // namespace veltro
