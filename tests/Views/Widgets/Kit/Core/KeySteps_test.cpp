/*
 * Checks how a key press moves a value along a grid, by coarse or fine steps, within a range given
 * on each call. Linear grids suit gains and levels, and octave grids suit frequencies, whose
 * results are whole hertz in the cases here. The tests cover single landings, the round trip up
 * and down, and the reported step size.
 */
#include "Views/Widgets/Kit/Core/KeySteps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace veltro {
namespace {

// Coarse steps of 0.5 and fine steps of 0.1.
const KeySteps kGain = KeySteps::linear(0.5, 0.1);
// Twelve coarse or 48 fine steps to the octave. From 1000, one coarse step gives 1059.46, which
// lands on 1059, and one fine step gives 1014.5, which lands on 1015.
const KeySteps kFrequency = KeySteps::octaves(12, 48);

TEST(KeySteps, StepsLandOnRoundValuesOfTheUnit) {
    const struct {
        const char* name;
        KeySteps steps;
        float lower, upper, start;
        int count;
        bool fine;
        float landed;
    } cases[] = {
        {"gain up from off the grid", kGain, -24.0f, 24.0f, -1.56f, 1, false, -1.5f},
        {"gain down from off the grid", kGain, -24.0f, 24.0f, -1.56f, -1, false, -2.0f},
        {"gain fine up", kGain, -24.0f, 24.0f, -1.56f, 1, true, -1.5f},
        {"gain fine down", kGain, -24.0f, 24.0f, -1.56f, -1, true, -1.6f},
        {"gain on the grid", kGain, -24.0f, 24.0f, 0.5f, 1, false, 1.0f},
        {"gain page", kGain, -24.0f, 24.0f, -1.56f, 10, false, 3.0f},
        {"gain stops at the end", kGain, -24.0f, 24.0f, 23.8f, 1, false, 24.0f},
        {"gain beyond the range comes back to its end", kGain, -24.0f, 24.0f, 30.0f, -1, false, 24.0f},
        {"gain beyond the range stays there for a step away", kGain, -24.0f, 24.0f, 30.0f, 1, false, 30.0f},
        {"level below the range is not raised by a step down", kGain, -60.0f, 12.0f, -80.0f, -10, false, -80.0f},
        {"level below the range steps to its end", kGain, -60.0f, 12.0f, -80.0f, 1, false, -60.0f},
        {"tenths", KeySteps::linear(0.1, 0.01), 0.1f, 20.0f, 0.1f, 1, false, 0.2f},
        {"frequency up a twelfth of an octave", kFrequency, 20.0f, 20000.0f, 1000.0f, 1, false, 1059.0f},
        {"frequency down", kFrequency, 20.0f, 20000.0f, 1000.0f, -1, false, 944.0f},
        {"frequency fine", kFrequency, 20.0f, 20000.0f, 1000.0f, 1, true, 1015.0f},
        {"frequency from off the grid", kFrequency, 20.0f, 20000.0f, 267.9f, 1, false, 281.0f},
        {"frequency low, where grid values fall on whole hertz together", kFrequency, 20.0f, 20000.0f, 20.0f, 1, true, 21.0f},
        {"frequency at the top", kFrequency, 20.0f, 20000.0f, 19500.0f, 1, false, 20000.0f},
    };
    for (const auto& c : cases) {
        const float landed = c.steps.after(c.start, c.count, c.fine, c.lower, c.upper);
        EXPECT_NEAR(landed, c.landed, 1e-5) << c.name;
    }
    // NaN has no place on the grid and comes back as NaN. It needs its own check because a
    // comparison with NaN fails.
    EXPECT_TRUE(std::isnan(kGain.after(std::numeric_limits<float>::quiet_NaN(), 1, false, -24.0f, 24.0f)));
}

TEST(KeySteps, OneStepUpAndBackReturnsEveryValueItLandsOn) {
    for (const bool fine : {false, true}) {
        for (const auto& [steps, lower, upper] : {std::tuple{kGain, -24.0f, 24.0f}, std::tuple{kFrequency, 20.0f, 20000.0f},
                                                  std::tuple{KeySteps::linear(0.1, 0.01), 0.1f, 20.0f}}) {
            // Walk the whole range up: every value is a grid value, on which up and down are exact.
            int walked = 0;
            // The cap ends the walk if steps become too small to reach the top. The longest
            // regular walk is the 0.01 grid from 0.1 to 20, with about 1990 steps.
            for (float v = lower; v < upper && walked < 5000; ++walked) {
                const float up = steps.after(v, 1, fine, lower, upper);
                ASSERT_GT(up, v);
                // Compared exactly, not nearly: both directions must produce the same float, or
                // repeated presses up and down would drift.
                EXPECT_EQ(steps.after(up, -1, fine, lower, upper), v) << v << (fine ? " fine" : "");
                v = up;
            }
            EXPECT_LT(walked, 5000);
        }
    }
}

TEST(KeySteps, TheStepSizeIsTheDistanceToTheNextValue) {
    EXPECT_NEAR(kGain.stepSizeAt(0.0f, -24.0f, 24.0f), 0.5, 1e-9);
    EXPECT_NEAR(kGain.stepSizeAt(24.0f, -24.0f, 24.0f), 0.5, 1e-9) << "at the top, the step down";
    // Measured between landed values, so it is 1059 - 1000 = 59 and not the unrounded 59.46.
    EXPECT_NEAR(kFrequency.stepSizeAt(1000.0f, 20.0f, 20000.0f), 59.0, 1e-9);
}

}  // namespace
}  // namespace veltro
