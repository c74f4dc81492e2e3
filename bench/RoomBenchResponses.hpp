#pragma once
// The room responses the chart benchmarks draw: a smoothed room over a 2^20-point sweep's 524,289
// linear bins, shifted per position; `noise` adds a random +-noise dB to every bin.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

#include "Measurement/Analysis/FrequencyResponse.hpp"

namespace veltro::bench {

inline constexpr std::size_t kRoomBins = 524289;

inline FrequencyResponse roomResponse(float offsetDb, float noise = 0.0f, unsigned seed = 1) {
    FrequencyResponse r;
    r.sampleRate = 48000.0;
    r.frequencies.resize(kRoomBins);
    r.magnitudesDb.resize(kRoomBins);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-noise, noise);
    for (std::size_t i = 0; i < kRoomBins; ++i) {
        const double f = 24000.0 * static_cast<double>(i) / static_cast<double>(kRoomBins - 1);
        const double lf = std::log(std::max(f, 1.0));
        const double db = static_cast<double>(offsetDb) + 8.0 * std::exp(-std::pow(lf - std::log(60.0), 2.0) * 2.0) -
                          5.0 * std::exp(-std::pow(lf - std::log(180.0), 2.0) * 6.0) + 3.0 * std::sin(lf * 4.0);
        r.frequencies[i] = static_cast<float>(f);
        r.magnitudesDb[i] = static_cast<float>(db) + (noise > 0.0f ? jitter(random) : 0.0f);
    }
    return r;
}

}  // namespace veltro::bench
