// A flat path read through the steps of a position measurement: the sweep played
// at the test level, its scaled inverse, a pure delay and gain, deconvolution,
// the response window, spectrum and smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/SweepThroughPath.hpp"

namespace veltro {
namespace {

constexpr double kFlatRate = 48000.0;

// The raw response a measurement reads for a path of `gain` and `delay` samples.
FrequencyResponse measureFlatPath(const MeasurementEngine& e, float seconds, float gain, std::size_t delay) {
    std::vector<float> path(delay + 1, 0.0f);
    path[delay] = gain;
    return e.computeFrequencyResponse(e.windowedImpulse(testing::sweepThroughPath(e, seconds, path), kFlatRate), kFlatRate);
}

// Largest distance from 0 dB, relative to the 1 kHz level, between `from` and `to`.
float worstFromFlat(const FrequencyResponse& smoothed, float from, float to) {
    const float reference = testing::levelAt(smoothed, 1000.0f);
    float worst = 0.0f;
    for (std::size_t i = 0; i < smoothed.binCount(); ++i)
        if (smoothed.frequencies[i] >= from && smoothed.frequencies[i] <= to)
            worst = std::max(worst, std::fabs(smoothed.magnitudesDb[i] - reference));
    return worst;
}

TEST(MeasurementFlatPath, AFlatPathReadsFlatOverTheWholeBandAndInTheBass) {
    const MeasurementEngine e;
    struct Case {
        float seconds;
        float gain;
        std::size_t delay;
    };
    for (const Case& c : {Case{5.0f, 1.0f, 0}, Case{10.0f, 0.5f, 600}, Case{20.0f, 1.0f, 4321}}) {
        SCOPED_TRACE(c.seconds);
        const FrequencyResponse raw = measureFlatPath(e, c.seconds, c.gain, c.delay);
        EXPECT_LE(worstFromFlat(e.smoothOctave(raw, 3.0f), 25.0f, 20000.0f), 0.2f);
        EXPECT_LE(worstFromFlat(e.smoothOctave(raw, 24.0f), 30.0f, 300.0f), 0.5f);
    }
}

TEST(MeasurementFlatPath, TheTopOctaveReadsFlatAtEveryRateAndSweepLength) {
    // The sweep's end fade lies above 20 kHz in frequency and the reading holds its
    // last valid level above it, so the third-octave smoothing at 20 kHz averages
    // only what the sweep played in full.
    const MeasurementEngine e;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const float seconds : {1.0f, 2.0f, 5.0f}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << seconds << " s");
            std::vector<float> path(101, 0.0f);
            path[100] = 0.5f;
            const std::vector<float> ir = testing::sweepThroughPath(e, seconds, path, rate);
            const FrequencyResponse raw = e.measuredResponse(ir, rate, testing::validTopHz(e, seconds, rate));
            const FrequencyResponse third = e.smoothOctave(raw, 3.0f);
            const float worst = worstFromFlat(third, 5000.0f, 20000.0f);
            std::printf("%.1f kHz, %.0f s: 5-20 kHz within %.2f dB, at 20 kHz %+.2f dB\n", rate / 1000.0,
                        static_cast<double>(seconds), static_cast<double>(worst),
                        static_cast<double>(testing::levelAt(third, 20000.0f) - testing::levelAt(third, 1000.0f)));
            EXPECT_LE(worst, 0.2f);
        }
    }
}

TEST(MeasurementFlatPath, TheWindowZeroesTheLeadAndKeepsEverythingFromThePeakOn) {
    const MeasurementEngine e;
    std::vector<float> ir(20000, 0.25f);
    ir[10000] = 1.0f;
    const std::vector<float> w = e.windowedImpulse(ir, kFlatRate);
    ASSERT_EQ(w.size(), ir.size());
    const std::size_t lead = 2400;  // 50 ms
    EXPECT_EQ(w[10000 - lead - 1], 0.0f);
    EXPECT_EQ(w[10000 - lead], 0.0f);
    EXPECT_NEAR(w[10000 - lead / 2], 0.125f, 1e-6f);
    EXPECT_LT(w[10000 - 1], 0.25f);
    EXPECT_TRUE(std::equal(ir.begin() + 10000, ir.end(), w.begin() + 10000));
    // A peak nearer the start than the lead keeps the fade's shape.
    std::vector<float> early(100, 0.0f);
    early[10] = 1.0f;
    early[5] = 0.5f;
    EXPECT_NEAR(e.windowedImpulse(early, kFlatRate)[5], 0.5f, 1e-4f);
    EXPECT_TRUE(e.windowedImpulse({}, kFlatRate).empty());
}

}  // namespace
}  // namespace veltro
