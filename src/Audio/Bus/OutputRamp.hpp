#pragma once

#include <atomic>
#include <cstdint>

namespace veltro {

// The 5 ms output fade of one bus run: rises from silence toward full level
// from construction, falls to silence after fadeOut(). A bus started again
// gets a new ramp.
//
// process() runs on the device I/O thread only and never allocates or waits;
// fadeOut() may be called from any thread.
class OutputRamp {
public:
    explicit OutputRamp(double sampleRate);
    OutputRamp(const OutputRamp&) = delete;
    OutputRamp& operator=(const OutputRamp&) = delete;

    void fadeOut();
    // Interleaved block in place; per frame the gain moves one step, then scales the frame.
    void process(float* samples, std::int64_t frames, std::int64_t channels);

    float gain() const { return gain_; }  // device I/O thread
    float step() const { return step_; }
    bool fadingIn() const { return target_.load() == 1; }

private:
    alignas(64) std::atomic<std::int32_t> target_{1};
    alignas(64) float gain_ = 0.0f;
    float step_;
};

}  // namespace veltro
