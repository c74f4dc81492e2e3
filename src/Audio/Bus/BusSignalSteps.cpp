/*
 * Does the in-place sample arithmetic of an output bus and converts delays and caps from user
 * units into frames and linear values, each function working from its arguments alone.
 */
#include "Audio/Bus/BusSignalSteps.hpp"

#include <cmath>
#include <cstdlib>

namespace veltro {

void BusSignalSteps::route(float* buffer, std::uint32_t frames, std::uint32_t channels, double mode) noexcept {
    // A mono frame has no second channel: f[1] below would lie in the next frame.
    if (channels < 2) return;
    const int m = static_cast<int>(mode);
    if (m == 0) return;
    for (std::uint32_t i = 0; i < frames; ++i) {
        float* f = buffer + static_cast<std::size_t>(i) * channels;
        float v;
        if (m == 1) {
            v = (f[0] + f[1]) * kMonoSumGain;
        } else if (m == 2) {
            v = f[0];
        } else {
            v = f[1];
        }
        // v was read before this loop overwrites f[0] and f[1], so both sides get the same value.
        for (std::uint32_t c = 0; c < channels; ++c) f[c] = v;
    }
}

void BusSignalSteps::invert(float* buffer, std::uint32_t frames, std::uint32_t channels) noexcept {
    const std::size_t n = static_cast<std::size_t>(frames) * channels;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = -buffer[i];
}

void BusSignalSteps::cap(float* buffer, std::size_t samples, float cap) noexcept {
    for (std::size_t i = 0; i < samples; ++i) {
        float s = buffer[i];
        if (!std::isfinite(s)) s = 0.0f;
        s = s < cap ? s : cap;
        s = s >= -cap ? s : -cap;
        buffer[i] = s;
    }
}

std::uint32_t BusSignalSteps::delayFrames(double ms, double rate) noexcept {
    if (std::isnan(ms) || ms <= 0.0 || !std::isfinite(rate) || rate <= 0.0) return 0;
    // 10 ms at 48000 Hz gives 480 frames. The last bound keeps the cast within 32 bits at very
    // high rates.
    const double frames = std::fmin(std::fmin(ms / 1000.0 * rate, std::floor(rate)), 4294967295.0);
    return static_cast<std::uint32_t>(frames);
}

float BusSignalSteps::linearCap(const float* db) noexcept {
    if (!db || std::isnan(*db)) return 1e30f;
    // -6 dB gives about 0.501.
    return std::pow(10.0f, *db / 20.0f);
}

}  // namespace veltro
