/*
 * Checks the per-block arithmetic of a bus on small hand-computed buffers: channel routing, the
 * output cap and the conversion of a delay to frames. Routing and capping rewrite the interleaved
 * buffer in place, so each case starts from fresh samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Bus/BusSignalSteps.hpp"

using veltro::BusSignalSteps;

TEST(BusSignalSteps, RoutingModes) {
    struct Case {
        double mode;
        float left, right;
    };
    // All cases start from left 0.5 and right 0.25. The mono sum is (0.5 + 0.25) * 0.7079 = 0.5309
    // on both sides, while the one-sided modes copy their side to both.
    const Case cases[] = {
        {BusSignalSteps::kStereo, 0.5f, 0.25f},
        {BusSignalSteps::kMonoSum, 0.75f * 0.7079f, 0.75f * 0.7079f},
        {BusSignalSteps::kLeftOnly, 0.5f, 0.5f},
        {BusSignalSteps::kRightOnly, 0.25f, 0.25f},
    };
    for (const auto& c : cases) {
        std::vector<float> b = {0.5f, 0.25f, 0.5f, 0.25f};
        BusSignalSteps::route(b.data(), 2, 2, c.mode);
        for (int f = 0; f < 2; ++f) {
            EXPECT_FLOAT_EQ(b[2 * f], c.left) << c.mode;
            EXPECT_FLOAT_EQ(b[2 * f + 1], c.right) << c.mode;
        }
    }
    EXPECT_NEAR(0.75f * 0.7079f, 0.5309f, 1e-4);

    // Three channels: the third is overwritten too; one channel: untouched.
    std::vector<float> three = {0.5f, 0.25f, 0.9f};
    BusSignalSteps::route(three.data(), 1, 3, BusSignalSteps::kLeftOnly);
    EXPECT_EQ(three, (std::vector<float>{0.5f, 0.5f, 0.5f}));
    std::vector<float> mono = {0.5f, 0.25f};
    BusSignalSteps::route(mono.data(), 2, 1, BusSignalSteps::kMonoSum);
    EXPECT_EQ(mono, (std::vector<float>{0.5f, 0.25f}));
}

TEST(BusSignalSteps, CapMapsNonFiniteToSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity becomes 0 and not the cap of 0.5: only finite samples are clamped, so a broken
    // sample is silenced instead of played at full cap level.
    std::vector<float> b = {0.9f, -0.9f, 0.1f, nan, inf, -inf};
    BusSignalSteps::cap(b.data(), b.size(), 0.5f);
    EXPECT_EQ(b, (std::vector<float>{0.5f, -0.5f, 0.1f, 0.0f, 0.0f, 0.0f}));
    std::vector<float> uncapped = {nan, 3.0f};
    // A null cap means 1e30, which lets 3.0 through unchanged, yet NaN is still replaced by 0.
    BusSignalSteps::cap(uncapped.data(), uncapped.size(), BusSignalSteps::linearCap(nullptr));
    EXPECT_EQ(uncapped, (std::vector<float>{0.0f, 3.0f}));

    const float minus6 = -6.0f;
    EXPECT_NEAR(BusSignalSteps::linearCap(&minus6), 0.501f, 1e-3);
    EXPECT_EQ(BusSignalSteps::linearCap(nullptr), 1e30f);
}

TEST(BusSignalSteps, DelayFramesAreSafeForAnyInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double ms, rate;
        std::uint32_t frames;
    };
    // The result is cut to whole frames and held between 0 and one second's worth: 0.99 ms at
    // 44100 is 43.659, giving 43, and 2000 ms at 44100 stops at 44100. NaN gives 0, while positive
    // infinity gives the upper limit.
    const Case cases[] = {
        {10.0, 48000, 480}, {0.0, 48000, 0},      {-5.0, 48000, 0},  {nan, 48000, 0},
        {inf, 48000, 48000}, {1e12, 48000, 48000}, {2000, 44100, 44100}, {0.99, 44100, 43},
    };
    for (const auto& c : cases) EXPECT_EQ(BusSignalSteps::delayFrames(c.ms, c.rate), c.frames) << c.ms;
}
