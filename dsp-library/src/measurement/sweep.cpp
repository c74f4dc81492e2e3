#include "veltro_dsp/measurement/sweep.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace veltro::dsp::measurement {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Twice float pi rounded toward zero (3.1415925): one float step below kTwoPi.
constexpr float kTwoPiBelow = 6.283185005f;

// floor(duration * rate) taken in 32-bit floats; 0 when not positive (or NaN).
std::size_t sampleCount(float duration, float sampleRate) {
    const float product = duration * sampleRate;
    if (!(product >= 1.0f)) return 0;
    if (!(product < 4.0e9f)) throw std::length_error("sweep too long");
    return static_cast<std::size_t>(product);
}

void checkSweep(float f1, float f2, float duration, float sampleRate) {
    if (!(f1 > 0.0f)) throw std::invalid_argument("f1 must be positive");
    if (!(f2 > f1)) throw std::invalid_argument("f2 must be greater than f1");
    if (!(duration > 0.0f)) throw std::invalid_argument("duration must be positive");
    if (!(sampleRate > 0.0f)) throw std::invalid_argument("sample_rate must be positive");
}

// Reverses the envelope-weighted sweep in out.inverse_filter and scales it by n / energy.
void finishInverse(LogSweep& out, float energy) {
    std::reverse(out.inverse_filter.begin(), out.inverse_filter.end());
    if (energy > 0.0f) {
        const float scale = static_cast<float>(out.sweep.size()) / energy;
        for (float& v : out.inverse_filter) v *= scale;
    }
}

}  // namespace

LogSweep generate_log_sweep(float f1, float f2, float duration, float sample_rate) {
    checkSweep(f1, f2, duration, sample_rate);

    const std::size_t count = sampleCount(duration, sample_rate);
    const float nepers = std::log(f2 / f1);
    const float k = f1 * kTwoPi * (duration / nepers);

    LogSweep out;
    out.sweep.resize(count);
    out.inverse_filter.resize(count);
    float energy = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float t = static_cast<float>(n) / sample_rate / duration;
        const float s = std::sin(k * (std::exp(nepers * t) - 1.0f));
        out.sweep[n] = s;
        out.inverse_filter[n] = std::exp(nepers * -t) * s;
        energy += s * s;
    }
    finishInverse(out, energy);
    return out;
}

LogSweep generate_log_sweep_ramped(float f1, float f2, float duration, float sample_rate) {
    checkSweep(f1, f2, duration, sample_rate);

    const std::size_t count = sampleCount(duration, sample_rate);
    const float nepers = std::log(f2 / f1);
    const float k = (kTwoPiBelow * f1) * (duration / nepers);
    const float step = 1.0f / sample_rate;
    const float rate = nepers / duration;

    LogSweep out;
    out.sweep.resize(count);
    out.inverse_filter.resize(count);
    float energy = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float x = static_cast<float>(n) * step * rate;
        const float s = std::sin(k * (std::exp(x) - 1.0f));
        out.sweep[n] = s;
        out.inverse_filter[n] = std::exp(-x);
        energy += s * s;
    }
    // The reversed sweep runs from f2 down to f1; weighting it by the falling envelope in
    // its own time takes 6 dB per octave off its low end, which flattens the sweep's
    // pink spectrum times its own.
    const float scale = energy > 0.0f ? static_cast<float>(count) / energy : 1.0f;
    for (std::size_t n = 0; n < count; ++n) out.inverse_filter[n] = out.sweep[count - 1 - n] * out.inverse_filter[n] * scale;
    return out;
}

std::vector<float> generate_linear_sweep(float f1, float f2, float duration, float sample_rate) {
    std::vector<float> out(sampleCount(duration, sample_rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const float t = static_cast<float>(n) / sample_rate;
        out[n] = std::sin((f1 * t + (f2 - f1) * 0.5f * t * (t / duration)) * kTwoPi);
    }
    return out;
}

}  // namespace veltro::dsp::measurement
