/*
 * Turns a recording and its magnitude response into figures: signal-to-noise ratio, band levels,
 * an overlap range, a gain offset per bus and a flatness verdict. The level functions share
 * forEachBinIn to pick their bins; pinkBandLevelsDb builds on bandPowerDb, and its list has the
 * form the flatness check takes. Results depend only on the arguments and fixed limits, and input
 * too poor to judge yields no value, an empty result or a fixed figure.
 */
#include "Measurement/Analysis/BusSweepAnalysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace veltro {

namespace {

// sqrt(sum of squares / count), the squares summed in order in single precision; 0 when empty.
float rms(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    if (end <= begin) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = begin; i < end; ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<float>(end - begin));
}

// Calls `level` with the dB value of every bin from fromHz to toHz, both
// included, in order; the number of such bins, 0 for empty or unequal arrays
// or fromHz >= toHz.
template <typename Level>
std::size_t forEachBinIn(const std::vector<float>& frequencies, const std::vector<float>& magnitudesDb, float fromHz,
                         float toHz, Level&& level) {
    // The negated comparison also turns away NaN limits.
    if (frequencies.empty() || frequencies.size() != magnitudesDb.size() || !(fromHz < toHz)) return 0;
    std::size_t members = 0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (frequencies[i] >= fromHz && frequencies[i] <= toHz) {
            level(magnitudesDb[i]);
            ++members;
        }
    }
    return members;
}

}  // namespace

float BusSweepAnalysis::snrDb(const std::vector<float>& recording) {
    const std::size_t n = recording.size();
    if (n < 64) return -120.0f;
    // A twentieth of the recording at each end, 2400 of 48000 samples. The floor of 16 matters for
    // short ones: 64 / 20 is 3, so 16 is used and 32 samples remain in the middle.
    const std::size_t edge = std::max<std::size_t>(n / 20, 16);
    // The quieter end counts as noise, so sound reaching into one end does not spoil the figure. A
    // middle of 0.1 over noise of 0.001 gives 40 dB.
    const float noise = std::min(rms(recording, 0, edge), rms(recording, n - edge, n));
    const float signal = rms(recording, edge, n - edge);
    if (!(noise > 1e-12f)) return 120.0f;
    return 20.0f * std::log10(signal / noise);
}

// Averages the dB values themselves, not their powers: bins at -10 and 0 dB give -5.
std::optional<float> BusSweepAnalysis::meanLevelDb(const std::vector<float>& frequencies,
                                                   const std::vector<float>& magnitudesDb, float fromHz, float toHz) {
    float sum = 0.0f;
    const std::size_t members = forEachBinIn(frequencies, magnitudesDb, fromHz, toHz, [&](float db) { sum += db; });
    if (members == 0) return std::nullopt;
    return sum / static_cast<float>(members);
}

// Sums power without dividing by the bin count, so a band with more bins reads higher: two bins at
// 0 dB give about 3 dB.
std::optional<float> BusSweepAnalysis::bandPowerDb(const std::vector<float>& frequencies,
                                                   const std::vector<float>& magnitudesDb, float fromHz, float toHz) {
    double power = 0.0;
    const std::size_t members = forEachBinIn(frequencies, magnitudesDb, fromHz, toHz, [&](float db) {
        power += std::pow(10.0, static_cast<double>(db) / 10.0);
    });
    if (members == 0) return std::nullopt;
    return static_cast<float>(10.0 * std::log10(power));
}

std::vector<float> BusSweepAnalysis::pinkBandLevelsDb(const std::vector<float>& frequencies,
                                                      const std::vector<float>& magnitudesDb) {
    // The cube root and the sixth root of two. Neighbouring bands therefore meet: around 1000 Hz a
    // band runs from about 891 to 1122 Hz, where the next one begins.
    constexpr float kThirdOctave = 1.2599211f;
    constexpr float kHalfBand = 1.122462f;
    std::vector<float> levels;
    for (float centre = pinkBandLowHz; centre <= pinkBandHighHz; centre *= kThirdOctave) {
        // A band that holds no bin is left out, so a position in the list does not identify a
        // band.
        if (const auto level = bandPowerDb(frequencies, magnitudesDb, centre / kHalfBand, centre * kHalfBand))
            levels.push_back(*level);
    }
    return levels;
}

std::optional<BusSweepAnalysis::Range> BusSweepAnalysis::overlapRangeHz(float lowPassHz, float highPassHz) {
    if (!std::isfinite(lowPassHz) || !std::isfinite(highPassHz) || !(lowPassHz > 0.0f) || !(highPassHz > 0.0f))
        return std::nullopt;
    // Corners of 80 and 100 Hz give a centre of 90 and a range of 63 to 126 Hz.
    const float centre = (lowPassHz + highPassHz) * 0.5f;
    const Range range{centre * 0.7f, centre * 1.4f};
    // Fails when the sum of two huge corners overflows to infinity, since both ends are then
    // equal.
    if (!(range.lowerHz < range.upperHz)) return std::nullopt;
    return range;
}

std::map<Uuid, float> BusSweepAnalysis::attenuatingGainOffsets(const std::map<Uuid, float>& overlapLevelsDb) {
    std::map<Uuid, float> offsets;
    if (overlapLevelsDb.empty()) return offsets;
    float lowest = overlapLevelsDb.begin()->second;
    for (const auto& [bus, level] : overlapLevelsDb) lowest = std::min(lowest, level);
    // Every bus comes down to the quietest one and none is raised: levels of -20 and -26 dB give
    // offsets of -6 and 0.
    for (const auto& [bus, level] : overlapLevelsDb) offsets[bus] = std::min(lowest - level, 0.0f);
    return offsets;
}

std::optional<float> BusSweepAnalysis::flatnessDeviationDb(const std::vector<float>& levelsDb) {
    if (levelsDb.size() < 3) return std::nullopt;
    float sum = 0.0f;
    for (float level : levelsDb) sum += level;
    const float mean = sum / static_cast<float>(levelsDb.size());
    // The largest distance from the mean in either direction: levels 0, 0 and 3 have mean 1 and
    // deviation 2.
    float deviation = 0.0f;
    for (float level : levelsDb) deviation = std::max(deviation, std::fabs(level - mean));
    return deviation;
}

bool BusSweepAnalysis::passesPinkFlatness(const std::vector<float>& levelsDb) {
    const std::optional<float> deviation = flatnessDeviationDb(levelsDb);
    // Fewer than three levels give no deviation and so do not pass; a deviation exactly at the
    // limit does.
    return deviation && *deviation <= pinkFlatnessLimitDb;
}

}  // namespace veltro
