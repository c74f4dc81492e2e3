/*
 * Scales a channel's samples in place by a linear factor computed from dB. set_gain_db prepares
 * step and count, and process uses them up over as many calls as the ramp takes.
 */
#include "filters/gain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltro::dsp {

std::uint32_t Gain::ramp_length_for_rate(double sample_rate) noexcept {
    // The negated test also sends NaN to 0. 96000 gives 96 samples, while 44100 gives 44 and is
    // raised to 48.
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    // Saturate instead of converting an out-of-range double (undefined behaviour).
    const std::uint32_t whole = !(sample_rate > 0.0) ? 0u
                                : sample_rate >= kMax ? std::numeric_limits<std::uint32_t>::max()
                                                      : static_cast<std::uint32_t>(sample_rate);
    return std::max<std::uint32_t>(whole / 1000, 48);
}

float Gain::db_to_linear(float gain_db) noexcept { return std::pow(10.0f, gain_db / 20.0f); }

Gain::Gain(std::uint32_t ramp_length, float gain_db) noexcept
    : ramp_length_(ramp_length == 0 ? 1 : ramp_length), target_(db_to_linear(gain_db)), current_(target_) {}

void Gain::set_gain_db(float gain_db) noexcept {
    if (!std::isfinite(gain_db)) return;
    const float factor = db_to_linear(gain_db);
    if (!std::isfinite(factor)) return;
    // Compared with the target, not the current factor, so repeating a gain mid-ramp doesn't
    // restart the ramp.
    if (std::fabs(factor - target_) < 1e-10f) return;
    target_ = factor;
    step_ = (factor - current_) / static_cast<float>(ramp_length_);
    remaining_ = ramp_length_;
}

void Gain::process(float* samples, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i < count && remaining_ != 0; ++i) {
        current_ += step_;
        // Rounded steps may miss the target slightly; the exact value is what lets the == 1.0f
        // tests succeed.
        if (--remaining_ == 0) current_ = target_;
        samples[i] *= current_;
    }
    if (i == count || current_ == 1.0f) return;
    const float g = current_;
    for (; i < count; ++i) samples[i] *= g;
}

void Gain::finish_ramp() noexcept {
    remaining_ = 0;
    current_ = target_;
    step_ = 0.0f;
}

}  // namespace veltro::dsp
