#pragma once

#include <map>
#include <optional>
#include <vector>

#include "Models/Uuid.hpp"

namespace veltro {

// Level and quality measures used around measurements, and their thresholds.
// Pure single-precision functions; nothing throws or logs.
struct BusSweepAnalysis {
    BusSweepAnalysis() = delete;

    static constexpr float minimumSNRDb = 20.0f;        // least acceptable SNR of a sweep recording
    static constexpr float pinkFlatnessLimitDb = 3.0f;  // largest pink-noise band deviation from the bands' mean
    static constexpr float pinkBandLowHz = 100.0f;      // first band centre of the pink-noise check
    static constexpr float pinkBandHighHz = 8000.0f;    // last band centre limit of the pink-noise check

    // A closed frequency range, Hz.
    struct Range {
        float lowerHz;
        float upperHz;
        bool operator==(const Range&) const = default;
    };

    // The sweep's level over the quieter of its two edges (each max(n/20, 16) samples),
    // in dB: -120 below 64 samples, +120 when the quieter edge is silent.
    static float snrDb(const std::vector<float>& recording);
    static bool passesSNR(const std::vector<float>& recording) { return snrDb(recording) >= minimumSNRDb; }

    // Arithmetic mean of the dB levels of the bins from fromHz to toHz, both included;
    // absent for empty or unequal arrays, fromHz >= toHz or no bin in the range.
    static std::optional<float> meanLevelDb(const std::vector<float>& frequencies,
                                            const std::vector<float>& magnitudesDb, float fromHz, float toHz);

    // The power in the bins from fromHz to toHz, both included: 10 log10 of the sum
    // of 10^(dB/10); absent where meanLevelDb is.
    static std::optional<float> bandPowerDb(const std::vector<float>& frequencies,
                                            const std::vector<float>& magnitudesDb, float fromHz, float toHz);
    // The band powers of the pink-noise check: third-octave bands with centres from
    // pinkBandLowHz, each 2^(1/3) above the last, while the centre is at most
    // pinkBandHighHz, edges a sixth of an octave either side; bands without bins left out.
    static std::vector<float> pinkBandLevelsDb(const std::vector<float>& frequencies,
                                               const std::vector<float>& magnitudesDb);

    // 0.7 to 1.4 times the mean of the two crossover frequencies; absent unless both are finite and above 0.
    static std::optional<Range> overlapRangeHz(float lowPassHz, float highPassHz);

    // Lowers every bus to the quietest one's level: min(lowest - level, 0) per bus.
    static std::map<Uuid, float> attenuatingGainOffsets(const std::map<Uuid, float>& overlapLevelsDb);

    // Largest distance of a level from the levels' mean (of dB numbers); absent for fewer than three.
    static std::optional<float> flatnessDeviationDb(const std::vector<float>& levelsDb);
    static bool passesPinkFlatness(const std::vector<float>& levelsDb);
};

}  // namespace veltro
