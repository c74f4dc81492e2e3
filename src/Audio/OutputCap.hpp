#pragma once

#include <cstddef>

namespace veltro {

// The bus's output ceiling, after the limiter: every non-finite sample becomes
// 0, then each sample is clamped to [-cap, cap]. Real-time safe.
inline void applyOutputCap(float* samples, std::size_t count, float cap) {
    for (std::size_t i = 0; i < count; ++i) {
        float s = samples[i];
        s = (s - s == 0.0f) ? s : 0.0f;  // false for NaN and both infinities
        s = s < cap ? s : cap;
        s = s >= -cap ? s : -cap;
        samples[i] = s;
    }
}

}  // namespace veltro
