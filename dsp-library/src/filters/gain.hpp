#pragma once

#include <cstddef>
#include <cstdint>

namespace veltro::dsp {

// Output gain of one channel with a short linear ramp that lands exactly on its target.
class Gain {
public:
    // Ramp length for a sample rate: max(trunc(rate) div 1000, 48).
    static std::uint32_t ramp_length_for_rate(double sample_rate) noexcept;
    // Linear factor 10^(dB/20) in 32-bit floats.
    static float db_to_linear(float gain_db) noexcept;

    // A ramp length of 0 becomes 1; the gain sets both target and current.
    Gain(std::uint32_t ramp_length, float gain_db) noexcept;

    // Starts a ramp from the current factor to the new one. Ignored when the dB value or
    // its factor is not finite, or the factor is within 1e-10 of the target.
    void set_gain_db(float gain_db) noexcept;
    void process(float* samples, std::size_t count) noexcept;
    // Ends a running ramp on its target.
    void finish_ramp() noexcept;
    // True when process() would leave every sample unchanged.
    bool is_unity() const noexcept { return remaining_ == 0 && current_ == 1.0f; }

    std::uint32_t ramp_length() const noexcept { return ramp_length_; }
    std::uint32_t remaining() const noexcept { return remaining_; }
    float target() const noexcept { return target_; }
    float current() const noexcept { return current_; }
    float step() const noexcept { return step_; }

private:
    std::uint32_t ramp_length_;
    std::uint32_t remaining_ = 0;
    float target_;
    float current_;
    float step_ = 0.0f;
};

}  // namespace veltro::dsp
