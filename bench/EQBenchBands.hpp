#pragma once
// The EQ bands the EQ benchmarks edit: `count` bands of mixed types spread over 30 Hz to 18 kHz.

#include <cmath>
#include <vector>

#include "Models/EQBand.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"

namespace veltro::bench {

inline EQBands bandsOf(int count) {
    const EQBandType types[] = {EQBandType::Peaking, EQBandType::LowShelf, EQBandType::HighShelf, EQBandType::Peaking,
                                EQBandType::Notch,   EQBandType::BandPass, EQBandType::Peaking,   EQBandType::AllPass};
    EQBands out;
    for (int i = 0; i < count; ++i) {
        const double f = 30.0 * std::pow(600.0, (i + 0.5) / count);
        out.push_back(makeEQBand(types[i % 8], static_cast<float>(f), 1.0f + 0.1f * static_cast<float>(i % 5),
                                 static_cast<float>(6.0 * std::sin(i * 0.9))));
    }
    return out;
}

// The same bands as an editor's list.
inline std::vector<EditableBand> editableBandsOf(int count) { return editableBands(bandsOf(count)); }

}  // namespace veltro::bench
