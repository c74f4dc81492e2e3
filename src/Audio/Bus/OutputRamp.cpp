/*
 * Moves a gain linearly, frame by frame, toward a target that another thread can switch to
 * silence.
 */
#include "Audio/Bus/OutputRamp.hpp"

#include <algorithm>

namespace veltro {

// At 48000 Hz the fade lasts 240 frames, so the step is 1/240.
OutputRamp::OutputRamp(double sampleRate)
    : step_(static_cast<float>(1.0 / static_cast<double>(static_cast<float>(std::max(sampleRate * 0.005, 1.0))))) {}

void OutputRamp::fadeOut() {
    std::int32_t expected = 1;
    target_.compare_exchange_strong(expected, 0);
}

void OutputRamp::process(float* samples, std::int64_t frames, std::int64_t channels) {
    const float t = target_.load() == 1 ? 1.0f : 0.0f;
    float gain = gain_;
    for (std::int64_t i = 0; i < frames; ++i) {
        // Clamping to t makes the gain land exactly on its target and stay there.
        gain = gain >= t ? std::max(gain - step_, t) : std::min(gain + step_, t);
        float* frame = samples + i * channels;
        for (std::int64_t c = 0; c < channels; ++c) frame[c] *= gain;
    }
    gain_ = gain;
}

}  // namespace veltro
