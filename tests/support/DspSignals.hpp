#pragma once
// Signals and comparisons the DSP library tests share.

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace veltro::dsp::test {

// Uniform noise in [-1, 1], the same for the same seed.
inline std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

inline bool bitwise_equal(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace veltro::dsp::test
