// The inverse FIR designed from a measured room keeps the room's loudness, stays
// within the boost limit and is previewed as it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <vector>

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/SweepThroughPath.hpp"
#include "Platform/Audio/Simulated/FractionalDelay.hpp"

namespace veltro {
namespace {

constexpr double kLevelRate = 48000.0;

// Direct sound of gain 0.5 after 12.5 ms plus `late` of a sample; a moded room adds
// three reflections and a decaying 63 Hz mode.
std::vector<float> room(bool moded = true, double late = 0.0) {
    std::vector<float> ir(static_cast<std::size_t>(0.45 * kLevelRate), 0.0f);
    for (std::size_t n = 0; moded && n < ir.size(); ++n) {
        const double t = static_cast<double>(n) / kLevelRate;
        ir[n] = static_cast<float>(0.003 * std::exp(-t / 0.04) * std::cos(2.0 * std::numbers::pi * 63.0 * t));
    }
    ir[0] += 1.0f;
    if (moded) {
        ir[160] += 0.35f;
        ir[480] -= 0.25f;
        ir[1120] += 0.15f;
    }
    std::vector<float> path(600 + ir.size() + kFractionalDelayTaps, 0.0f);
    if (late == 0.0) {
        for (std::size_t n = 0; n < ir.size(); ++n) path[600 + n] = 0.5f * ir[n];
        return path;
    }
    // Heard between samples, as the simulated microphone hears it.
    const auto taps = fractionalDelayTaps(late);
    for (std::size_t n = 0; n < ir.size(); ++n)
        for (std::size_t i = 0; i < taps.size(); ++i) path[600 + n + i - kFractionalDelayLead] += 0.5f * ir[n] * taps[i];
    return path;
}

// Power mean of a dB curve at 1/24-octave steps over [from, to], nearest bin each.
float logMeanDb(const FrequencyResponse& r, float from, float to) {
    double sum = 0.0;
    int count = 0;
    for (double f = from; f <= static_cast<double>(to); f *= std::exp2(1.0 / 24.0)) {
        sum += std::pow(10.0, static_cast<double>(testing::levelAt(r, static_cast<float>(f))) / 10.0);
        ++count;
    }
    return static_cast<float>(10.0 * std::log10(sum / count));
}

// The samples from the largest one on, as the correction takes a measured response.
std::vector<float> fromPeak(const std::vector<float>& v) {
    return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(testing::peakIndex(v)), v.end());
}

TEST(MeasurementCorrectionLevel, TheInverseFirOfAMeasuredRoomKeepsItsLoudness) {
    const MeasurementEngine e;
    const std::vector<float> path = room();
    const std::vector<float> measured = testing::sweepThroughPath(e, 2.0f, path);
    const std::vector<float> taps = e.computeCorrectionFIR(fromPeak(measured), kLevelRate);
    ASSERT_EQ(taps.size(), 4096u);

    // The taps' own gain averages 0 dB where the level is held.
    const FrequencyResponse gain = e.filterFrequencyResponse(taps, kLevelRate);
    EXPECT_NEAR(logMeanDb(gain, 100.0f, 10000.0f), 0.0f, 1.0f);
    float largest = -1000.0f, outside = -1000.0f;
    for (std::size_t i = 1; i < gain.binCount(); ++i) {
        const float f = gain.frequencies[i];
        if (static_cast<double>(f) < kLevelRate * 0.49) largest = std::max(largest, gain.magnitudesDb[i]);
        if (f < 15.0f || (f > 20000.0f && static_cast<double>(f) < kLevelRate * 0.49)) outside = std::max(outside, gain.magnitudesDb[i]);
    }
    EXPECT_LE(largest, MeasurementCorrectionPolicy::maxBoostDb);
    EXPECT_LE(outside, 0.5f);

    // The path played through the taps is as loud as before, and flatter.
    const FrequencyResponse before = e.computeFrequencyResponse(path, kLevelRate);
    const std::vector<float> through = testing::convolve(path, taps);
    const FrequencyResponse after = e.computeFrequencyResponse(through, kLevelRate);
    EXPECT_NEAR(logMeanDb(after, 100.0f, 10000.0f), logMeanDb(before, 100.0f, 10000.0f), 1.0f);
    EXPECT_GT(testing::thirdOctaveSpread(e, path), 2.0f);
    EXPECT_LE(testing::thirdOctaveSpread(e, through), 1.5f);

    // The preview is what the taps produce from the measured response.
    const std::vector<float> windowed = e.windowedImpulse(measured, kLevelRate);
    const FrequencyResponse preview = e.correctedResponse(e.computeFrequencyResponse(windowed, kLevelRate), taps, 3.0f);
    const std::vector<float> measuredThrough = e.deconvolve(windowed, taps);
    const FrequencyResponse produced = e.smoothOctave(e.computeFrequencyResponse(measuredThrough, kLevelRate), 3.0f);
    ASSERT_EQ(preview.binCount(), produced.binCount());
    float worst = 0.0f;
    for (double f = 100.0; f <= 10000.0; f *= std::exp2(1.0 / 12.0)) {
        const auto hz = static_cast<float>(f);
        // deconvolve doubles the convolution: 6.02 dB.
        const float actual = testing::levelAt(produced, hz) - 20.0f * std::log10(2.0f);
        worst = std::max(worst, std::fabs(testing::levelAt(preview, hz) - actual));
    }
    EXPECT_LE(worst, 1.0f);
}

// Root-mean-square deviation from their mean of a response's levels at 1/48-octave
// steps over [from, to], smoothed at 1/24 octave.
double rmsSpread(const MeasurementEngine& e, const FrequencyResponse& r, double from, double to) {
    const FrequencyResponse smoothed = e.smoothOctave(r, 24.0f);
    std::vector<double> levels;
    for (double f = from; f <= to; f *= std::exp2(1.0 / 48.0))
        levels.push_back(static_cast<double>(testing::levelAt(smoothed, static_cast<float>(f))));
    double mean = 0.0;
    for (double v : levels) mean += v;
    mean /= static_cast<double>(levels.size());
    double sum = 0.0;
    for (double v : levels) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(levels.size()));
}

TEST(MeasurementCorrectionLevel, AnArrivalBetweenSamplesIsCorrectedAsFlatAsOneOnASample) {
    // The whole deconvolution is handed over: the design finds the arrival itself.
    const MeasurementEngine e;
    for (const bool moded : {false, true}) {
        SCOPED_TRACE(moded ? "moded room" : "flat room");
        double bassOnSample = 0.0, trebleOnSample = 0.0;
        for (const double late : {0.0, 0.25, 0.5}) {
            SCOPED_TRACE(late);
            const std::vector<float> path = room(moded, late);
            const std::vector<float> taps = e.computeCorrectionFIR(testing::sweepThroughPath(e, 2.0f, path), kLevelRate);
            std::vector<float> through = e.deconvolve(path, taps);  // twice the convolution
            through.resize(std::size_t{1} << 17, 0.0f);
            const FrequencyResponse after = e.computeFrequencyResponse(through, kLevelRate);
            const double bass = rmsSpread(e, after, 30.0, 300.0);
            const double treble = rmsSpread(e, after, 10000.0, 16000.0);
            std::printf("%s, %.2f samples late: after the FIR 30-300 Hz %.2f dB rms, 10-16 kHz %.2f dB rms\n",
                        moded ? "moded" : "flat", late, bass, treble);
            if (late == 0.0) {
                bassOnSample = bass;
                trebleOnSample = treble;
                if (!moded) {
                    EXPECT_LT(bass, 0.1);
                    EXPECT_LT(treble, 0.1);
                }
                continue;
            }
            EXPECT_LE(bass, bassOnSample + 0.1);
            EXPECT_LE(treble, trebleOnSample + 0.1);
        }
    }
}

}  // namespace
}  // namespace veltro
