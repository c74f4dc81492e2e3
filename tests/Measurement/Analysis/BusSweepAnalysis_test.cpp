/*
 * Checks the sweep analysis on small inputs whose results can be worked out by hand:
 * signal-to-noise from quiet edges, the overlap range, gain offsets between buses, flatness and
 * mean level. Input that cannot be judged gives an empty optional, or -120 dB for the
 * signal-to-noise ratio.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Measurement/Analysis/BusSweepAnalysis.hpp"

namespace veltro {
namespace {

std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

TEST(BusSweepAnalysis, SignalToNoise) {
    // One sample short of the 64 used below, so the floor value comes back whatever the signal.
    EXPECT_EQ(BusSweepAnalysis::snrDb(constant(63, 0.5f)), -120.0f);

    // 64 samples use 16-sample edges: quiet edges of 16, a loud middle of 32.
    std::vector<float> short64(64, 0.001f);
    // The middle is 100 times the edges in amplitude: 20 * log10(0.1 / 0.001) = 40 dB.
    for (std::size_t i = 16; i < 48; ++i) short64[i] = 0.1f;
    EXPECT_NEAR(BusSweepAnalysis::snrDb(short64), 40.0f, 1e-3f);

    // 48000 samples use 2400-sample edges.
    std::vector<float> silentEdges(48000, 0.0f);
    for (std::size_t i = 2400; i < 45600; ++i) silentEdges[i] = std::sin(static_cast<float>(i) * 0.01f);
    // Noise of exactly zero would make the ratio infinite; the result is held at 120 dB.
    EXPECT_EQ(BusSweepAnalysis::snrDb(silentEdges), 120.0f);
    EXPECT_NEAR(BusSweepAnalysis::snrDb(constant(48000, 0.3f)), 0.0f, 0.01f);  // float sums in order

    // The quieter edge is the noise: 0.001 at the start, 0.002 at the end, 0.1 between.
    std::vector<float> edges(48000, 0.1f);
    for (std::size_t i = 0; i < 2400; ++i) edges[i] = 0.001f, edges[48000 - 1 - i] = 0.002f;
    // Taking the louder edge, 0.002, as the noise would give about 34 dB.
    EXPECT_NEAR(BusSweepAnalysis::snrDb(edges), 40.0f, 0.01f);
    EXPECT_TRUE(BusSweepAnalysis::passesSNR(edges));
    EXPECT_FALSE(BusSweepAnalysis::passesSNR(constant(48000, 0.3f)));
}

TEST(BusSweepAnalysis, OverlapRange) {
    const auto range = BusSweepAnalysis::overlapRangeHz(80.0f, 120.0f);
    ASSERT_TRUE(range);
    EXPECT_FLOAT_EQ(range->lowerHz, 70.0f);
    EXPECT_FLOAT_EQ(range->upperHz, 140.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Zero, negative, infinite and NaN limits are each refused, in either position.
    for (const auto& [low, high] : {std::pair{0.0f, 120.0f}, {80.0f, -1.0f}, {inf, 120.0f}, {80.0f, nan}})
        EXPECT_FALSE(BusSweepAnalysis::overlapRangeHz(low, high)) << low << " " << high;
}

TEST(BusSweepAnalysis, GainOffsetsOnlyAttenuate) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // The quietest bus, at -26 dB, is the reference: -26 - (-20) = -6 for a, and 0 for b itself.
    const auto offsets = BusSweepAnalysis::attenuatingGainOffsets({{a, -20.0f}, {b, -26.0f}, {c, -23.0f}});
    EXPECT_EQ(offsets, (std::map<Uuid, float>{{a, -6.0f}, {b, 0.0f}, {c, -3.0f}}));
    EXPECT_TRUE(BusSweepAnalysis::attenuatingGainOffsets({}).empty());
}

TEST(BusSweepAnalysis, FlatnessAndMeanLevel) {
    EXPECT_EQ(BusSweepAnalysis::flatnessDeviationDb({0.0f, 2.0f, 4.0f}), 2.0f);
    // The mean is 7 / 3 = 2.333, and the farthest point lies 7 - 2.333 = 4.667 from it.
    EXPECT_NEAR(*BusSweepAnalysis::flatnessDeviationDb({0.0f, 7.0f, 0.0f}), 4.667f, 1e-3f);
    EXPECT_FALSE(BusSweepAnalysis::passesPinkFlatness({0.0f, 7.0f, 0.0f}));
    EXPECT_TRUE(BusSweepAnalysis::passesPinkFlatness({0.0f, 1.0f, -1.0f}));
    // Two points are too few for a deviation, and the pass check then fails rather than passing by
    // default.
    EXPECT_FALSE(BusSweepAnalysis::flatnessDeviationDb({0.0f, 1.0f}));
    EXPECT_FALSE(BusSweepAnalysis::passesPinkFlatness({0.0f, 1.0f}));

    const std::vector<float> f{50.0f, 100.0f, 200.0f, 400.0f}, db{-10.0f, 0.0f, -20.0f, 5.0f};
    // Only 100 and 200 Hz count: (0 + -20) / 2 = -10.
    EXPECT_EQ(BusSweepAnalysis::meanLevelDb(f, db, 100.0f, 200.0f), -10.0f);  // both ends included, mean of dB
    // A range of zero width gives nothing, even though a point lies exactly on it.
    EXPECT_FALSE(BusSweepAnalysis::meanLevelDb(f, db, 100.0f, 100.0f));
    EXPECT_FALSE(BusSweepAnalysis::meanLevelDb(f, {1.0f}, 50.0f, 400.0f));
    EXPECT_FALSE(BusSweepAnalysis::meanLevelDb(f, db, 500.0f, 600.0f));
    EXPECT_FALSE(BusSweepAnalysis::meanLevelDb({}, {}, 50.0f, 400.0f));
}

}  // namespace
}  // namespace veltro
