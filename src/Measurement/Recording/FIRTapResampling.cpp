#include <cmath>

#include "Measurement/Files/FIRFileLoader.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"

namespace veltro {

std::vector<float> FIRFileLoader::resampleTaps(const std::vector<float>& taps, double fromRate, double toRate) {
    if (std::abs(fromRate - toRate) < 0.01) return taps;
    std::vector<float> out = MeasurementRecording::resample(taps, fromRate, toRate);
    // More taps per second at the higher rate: each carries less, so the sum (the level) stays.
    const double scale = fromRate / toRate;
    for (float& tap : out) tap = static_cast<float>(static_cast<double>(tap) * scale);
    return out;
}

}  // namespace veltro
