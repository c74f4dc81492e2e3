/*
 * Converts pointer positions to frequency and gain, and condenses a spectrum into third-octave
 * levels. A drag turns the current values back into a position, adds the offset and goes through
 * frequency and gain again, so their clamping and fallbacks hold for it too. Nothing is kept
 * between calls.
 */
#include "Models/ConsoleMapping.hpp"

#include <algorithm>
#include <cmath>

namespace veltro::ConsoleMapping {

namespace {

bool validSize(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

float frequency(double x, double width) {
    if (!std::isfinite(x) || !validSize(width)) return 20.0f;
    // Three decades span the width: the middle, t = 0.5, gives 20 × 1000^0.5, about 632 Hz.
    const double t = std::clamp(x / width, 0.0, 1.0);
    return static_cast<float>(20.0 * std::pow(1000.0, t));
}

float gain(double y, double height) {
    if (!std::isfinite(y) || !validSize(height)) return 0.0f;
    return static_cast<float>(std::clamp(24.0 - 48.0 * y / height, -24.0, 24.0));
}

std::pair<float, float> drag(float frequencyHz, float gainDb, double dx, double dy, double width, double height,
                             bool fine) {
    const double step = fine ? 0.1 : 1.0;
    // The inverse of frequency(): 200 Hz lies at log10(10) / 3, a third of the width. The lower
    // bound keeps zero and negative values out of the logarithm.
    const double x0 = std::log10(std::max(static_cast<double>(frequencyHz), 20.0) / 20.0) / 3.0 * width;
    const double y0 = (24.0 - static_cast<double>(gainDb)) / 48.0 * height;
    return {frequency(x0 + step * dx, width), gain(y0 + step * dy, height)};
}

std::vector<Band> thirdOctave(const std::vector<double>& levelsDb, const std::vector<double>& frequencies) {
    std::vector<Band> bands;
    if (levelsDb.size() != frequencies.size()) return bands;
    constexpr double k = 1.122462048309373;  // 2^(1/6)
    bands.reserve(31);
    for (int i = 0; i <= 30; ++i) {
        const double centre = 1000.0 * std::pow(2.0, (i - 17) / 3.0);
        const double low = centre / k;
        const double high = centre * k;
        double sum = 0.0;
        int count = 0;
        for (std::size_t j = 0; j < levelsDb.size(); ++j) {
            const double f = frequencies[j];
            // The upper edge is left to the next band; a NaN frequency fails both comparisons and
            // is skipped.
            if (f >= low && f < high && std::isfinite(levelsDb[j])) {
                sum += std::pow(10.0, levelsDb[j] / 10.0);
                ++count;
            }
        }
        // A band without a single finite level stays at the floor.
        double level = -80.0;
        // The mean is of power, not decibels: 0 dB and -10 dB give (1 + 0.1) / 2 = 0.55, about
        // -2.6 dB. The 1e-8 is -80 dB as power and keeps the logarithm away from zero.
        if (count > 0) level = std::max(10.0 * std::log10(std::max(sum / count, 1e-8)), -80.0);
        bands.push_back({centre, level});
    }
    return bands;
}

}  // namespace veltro::ConsoleMapping
