#pragma once
// The EQ bands the EQ benchmarks edit: `count` bands of mixed types spread over 30 Hz to 18 kHz.

#include <cmath>
#include <vector>

#include "Models/EQBandUI.hpp"

namespace veltro::bench {

inline std::vector<EQBandUI> bandsOf(int count) {
    const char* types[] = {"peaking", "low_shelf", "high_shelf", "peaking", "notch", "band_pass", "peaking", "all_pass"};
    std::vector<EQBandUI> out;
    for (int i = 0; i < count; ++i) {
        const double f = 30.0 * std::pow(600.0, (i + 0.5) / count);
        out.emplace_back(types[i % 8], static_cast<float>(f), 1.0f + 0.1f * static_cast<float>(i % 5),
                         static_cast<float>(6.0 * std::sin(i * 0.9)));
    }
    return out;
}

}  // namespace veltro::bench
