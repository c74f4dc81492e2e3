// The band a sweep does not cover, at 44.1 kHz: what a measurement reads there is
// marked not measured, and every response made from it keeps the mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/SweepThroughPath.hpp"

namespace veltro {
namespace {

constexpr double kUnmeasuredRate = 44100.0;

// A path that rolls off steeply above 16 kHz: two second-order low-passes.
std::vector<float> rollingOffPath() {
    const double w = 2.0 * std::numbers::pi * 16000.0 / kUnmeasuredRate, alpha = std::sin(w) / (2.0 * 0.7071), c = std::cos(w);
    const double a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0,
                 a2 = (1.0 - alpha) / a0;
    std::vector<float> path(4096, 0.0f);
    path[0] = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
        double z1 = 0.0, z2 = 0.0;
        for (float& v : path) {
            const double in = v, out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b0 * in - a2 * out;
            v = static_cast<float>(out);
        }
    }
    return path;
}

TEST(MeasurementUnmeasuredBand, AboveTheSweepsBandAt44kHzIsMarkedAndTheMarkIsKept) {
    const MeasurementEngine e;
    const float top = testing::validTopHz(e, 2.0f, kUnmeasuredRate);
    EXPECT_GT(top, 20000.0f);
    EXPECT_LT(top, 20600.0f);
    const FrequencyResponse measured = e.measuredResponse(testing::sweepThroughPath(e, 2.0f, rollingOffPath(), kUnmeasuredRate), kUnmeasuredRate, top);
    EXPECT_EQ(measured.measuredTopHz, top);
    EXPECT_TRUE(measured.measuredAt(20000.0f));
    EXPECT_FALSE(measured.measuredAt(21000.0f));

    EXPECT_EQ(e.smoothOctave(measured, 3.0f).measuredTopHz, top);
    EXPECT_EQ(e.correctedResponse(measured, {1.0f}, 6.0f).measuredTopHz, top);
    // An average is measured where all its responses were.
    FrequencyResponse lower = measured, unmarked = measured;
    lower.measuredTopHz = 18000.0f;
    unmarked.measuredTopHz = 0.0f;
    EXPECT_EQ(e.averageFrequencyResponses({unmarked, measured})->measuredTopHz, top);
    EXPECT_EQ(e.averageFrequencyResponses({measured, lower, unmarked})->measuredTopHz, 18000.0f);
    EXPECT_EQ(e.averageFrequencyResponses({unmarked, unmarked})->measuredTopHz, 0.0f);

    // Auto-PEQ places no band above the measured top.
    FrequencyResponse peaked = measured;
    peaked.measuredTopHz = 5000.0f;
    for (std::size_t i = 0; i < peaked.binCount(); ++i)
        if (peaked.frequencies[i] > 8000.0f && peaked.frequencies[i] < 10000.0f) peaked.magnitudesDb[i] += 12.0f;
    for (const CorrectionBand& band : e.computeCorrectionPEQ(peaked, kUnmeasuredRate)) EXPECT_LT(band.frequency(), 5000.0f);
    peaked.measuredTopHz = 0.0f;
    const auto unmarkedBands = e.computeCorrectionPEQ(peaked, kUnmeasuredRate);
    EXPECT_TRUE(std::any_of(unmarkedBands.begin(), unmarkedBands.end(),
                            [](const CorrectionBand& band) { return band.frequency() > 8000.0f; }));
}

}  // namespace
}  // namespace veltro
