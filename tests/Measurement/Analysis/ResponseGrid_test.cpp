// Reading a response's levels at other frequencies.
#include <gtest/gtest.h>

#include <vector>

#include "Measurement/Analysis/ResponseGrid.hpp"

namespace veltro {
namespace {

TEST(ResponseGrid, LevelsAreInterpolatedInDecibelsAndHeldBeyondTheEnds) {
    const FrequencyResponse response({100.0f, 200.0f, 400.0f}, {-6.0f, 0.0f, -12.0f}, 48000.0);
    struct Case {
        float hz;
        float db;
    };
    const std::vector<Case> cases{
        {20.0f, -6.0f},    // below the first bin: its level
        {100.0f, -6.0f},   // on a bin: that bin's level exactly
        {150.0f, -3.0f},   // halfway, in Hz
        {175.0f, -1.5f},
        {200.0f, 0.0f},
        {300.0f, -6.0f},
        {400.0f, -12.0f},
        {24000.0f, -12.0f},  // beyond the last bin: its level
    };
    std::vector<float> grid;
    for (const Case& c : cases) grid.push_back(c.hz);
    const std::vector<float> levels = levelsOnGrid(response, grid);
    ASSERT_EQ(levels.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FLOAT_EQ(levels[i], cases[i].db) << cases[i].hz << " Hz";
}

TEST(ResponseGrid, ShortOrTornResponsesGiveWhatTheyHold) {
    // One bin: its level everywhere.
    EXPECT_EQ(levelsOnGrid(FrequencyResponse({1000.0f}, {-3.0f}, 48000.0), {10.0f, 1000.0f, 9000.0f}),
              (std::vector<float>{-3.0f, -3.0f, -3.0f}));
    // Levels missing at the end: only the bins that have one are used.
    EXPECT_EQ(levelsOnGrid(FrequencyResponse({100.0f, 200.0f, 300.0f}, {-1.0f, -2.0f}, 48000.0), {250.0f, 300.0f}),
              (std::vector<float>{-2.0f, -2.0f}));
    // Nothing to read from.
    EXPECT_TRUE(levelsOnGrid(FrequencyResponse({}, {}, 48000.0), {100.0f}).empty());
    EXPECT_TRUE(levelsOnGrid(FrequencyResponse({100.0f}, {0.0f}, 48000.0), {}).empty());
}

}  // namespace
}  // namespace veltro
