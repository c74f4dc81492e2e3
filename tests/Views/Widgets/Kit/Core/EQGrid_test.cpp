/*
 * Checks the lines and labels that EQGrid plans for a plot of a given size and decibel range. Each
 * plan goes through split, which separates frequency items from gain items, and the tests then
 * compare positions, strokes and texts with values worked out here. Frequencies run on a
 * logarithmic axis and gains on a linear one. Most of the size cases sit on both sides of a height
 * where the set of lines or labels changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Views/Widgets/Kit/Core/EQGrid.hpp"

namespace veltro {
namespace {

using Line = EQGrid::Line;
using Label = EQGrid::Label;

// Runs parallel to kFrequencies: the same index gives a line's frequency and its text.
const char* const kFrequencyLabels[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
const double kFrequencies[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// The plan split into its frequency and gain parts, checking the drawing order on the way: ten
// frequency lines each followed by its label, then the gain lines each followed by its label
// when it has one.
struct Parts {
    std::vector<Line> frequencyLines, gainLines;
    std::vector<Label> frequencyLabels, gainLabels;
};

// The first twenty items are taken as ten line and label pairs; whatever follows counts as gain.
// at() and std::get throw on a plan that is too short or out of order, so a broken plan cannot be
// read past its end. Gain items keep their plan order, which the tests rely on being bottom to
// top.
Parts split(const EQGrid& grid) {
    Parts parts;
    const auto items = grid.plan();
    std::size_t i = 0;
    for (int f = 0; f < 10; ++f) {
        EXPECT_TRUE(std::holds_alternative<Line>(items.at(i))) << "item " << i;
        EXPECT_TRUE(std::holds_alternative<Label>(items.at(i + 1))) << "item " << i + 1;
        parts.frequencyLines.push_back(std::get<Line>(items.at(i)));
        parts.frequencyLabels.push_back(std::get<Label>(items.at(i + 1)));
        i += 2;
    }
    for (; i < items.size(); ++i) {
        if (const auto* line = std::get_if<Line>(&items[i]))
            parts.gainLines.push_back(*line);
        else
            parts.gainLabels.push_back(std::get<Label>(items[i]));
    }
    return parts;
}

std::vector<std::string> texts(const std::vector<Label>& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l.text);
    return out;
}

TEST(EQGrid, PlansOfTheTypicalSizes) {
    const std::vector<std::string> three = {"-24", "0", "+24"};
    const std::vector<std::string> nine = {"-24", "-18", "-12", "-6", "0", "+6", "+12", "+18", "+24"};
    // All but the first entry: the -24 label is left out while its line stays.
    const std::vector<std::string> nineLabelled(nine.begin() + 1, nine.end());
    // Below 192 px the +18 label would touch the +24 one: it gives way.
    const std::vector<std::string> crowdedTop = {"-18", "-12", "-6", "0", "+6", "+12", "+24"};
    // The heights follow from labels needing 16 px between centres. At 192 px, +18 lies at 24 and
    // +24 is held at 8, just 16 apart; at 191.9 it is less. At the bottom -24 is held at height -
    // 22 and -18 lies at 0.875 * height, so 304 px gives 282 and 266, again 16 apart. Below 160 px
    // only the ends and the middle are drawn.
    const struct Case {
        double width, height;
        std::size_t gainLines;
        std::vector<std::string> gainLabels;
        // Set only in the rows whose labels include -24.
        std::optional<double> minus24LabelY;
    } cases[] = {
        {400, 300, 9, nineLabelled, std::nullopt},
        {400, 159.9, 3, three, 137.9},
        {400, 160, 9, crowdedTop, std::nullopt},
        {400, 191.9, 9, crowdedTop, std::nullopt},
        {400, 192, 9, nineLabelled, std::nullopt},
        {400, 303.9, 9, nineLabelled, std::nullopt},
        {400, 304, 9, nine, 282.0},
        {120, 300, 9, nineLabelled, std::nullopt},
        {600, 150, 3, three, 128.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const EQGrid grid(c.width, c.height);
        const Parts parts = split(grid);

        // Every frequency line and label, even where a narrow grid makes the labels overlap.
        for (int f = 0; f < 10; ++f) {
            const Line& line = parts.frequencyLines[f];
            // From 20 Hz to 20 kHz is three decades, hence the division by 3: at a width of 400,
            // 200 Hz is one decade up and lies at 133.3.
            const double x = c.width * (std::log10(kFrequencies[f]) - std::log10(20.0)) / 3.0;
            EXPECT_NEAR(line.from.x, x, 1e-3);
            EXPECT_EQ(line.to.x, line.from.x);
            EXPECT_EQ(line.from.y, 0.0);
            // The lines stop 14 px above the bottom edge, leaving a strip for the frequency
            // labels.
            EXPECT_EQ(line.to.y, c.height - 14);
            // The stronger lines are 20, 100, 1k, 10k and 20k.
            const bool major = f == 0 || f == 2 || f == 5 || f == 8 || f == 9;
            EXPECT_EQ(line.width, major ? 0.8 : 0.5) << kFrequencyLabels[f];
            EXPECT_EQ(line.opacity, major ? 0.18 : 0.08) << kFrequencyLabels[f];
            const Label& label = parts.frequencyLabels[f];
            EXPECT_EQ(label.text, kFrequencyLabels[f]);
            // Held inside the plot: 20 Hz would be centred at 0 and moves to 12, and 20 kHz moves
            // from the right edge to 14 px before it.
            EXPECT_NEAR(label.centre.x, std::min(std::max(x, 12.0), c.width - 14), 1e-3);
            EXPECT_EQ(label.centre.y, c.height - 6);
            EXPECT_EQ(label.opacity, 0.55);
            EXPECT_FALSE(label.monospaced);
        }
        EXPECT_EQ(parts.frequencyLabels.front().centre.x, 12.0);
        EXPECT_EQ(parts.frequencyLabels.back().centre.x, c.width - 14);

        ASSERT_EQ(parts.gainLines.size(), c.gainLines);
        const std::vector<std::string>& values = c.gainLines == 3 ? three : nine;
        for (std::size_t g = 0; g < values.size(); ++g) {
            const Line& line = parts.gainLines[g];
            const double db = std::stod(values[g]);
            // 48 dB fill the height with 0 dB in the middle: +24 gives 0 and -24 gives the full
            // height.
            EXPECT_NEAR(line.from.y, c.height * (0.5 - db / 48), 1e-4) << values[g];
            EXPECT_EQ(line.to.y, line.from.y);
            EXPECT_EQ(line.from.x, 24.0);
            EXPECT_EQ(line.to.x, c.width);
            // Three weights: 0 dB the strongest, then multiples of 12, then the other steps.
            // fmod(-24, 12) is a negative zero, which still equals 0.
            const double width = db == 0 ? 1.5 : std::fmod(db, 12) == 0 ? 0.7 : 0.4;
            const double opacity = db == 0 ? 0.40 : std::fmod(db, 12) == 0 ? 0.18 : 0.08;
            EXPECT_EQ(line.width, width) << values[g];
            EXPECT_EQ(line.opacity, opacity) << values[g];
        }
        EXPECT_EQ(parts.gainLines.front().from.y, c.height) << "the -24 dB line is always drawn";

        EXPECT_EQ(texts(parts.gainLabels), c.gainLabels);
        for (const auto& label : parts.gainLabels) {
            EXPECT_TRUE(label.monospaced) << label.text;
            EXPECT_EQ(label.centre.x, 12.0) << label.text;
            EXPECT_EQ(label.opacity, label.text == "0" ? 0.75 : 0.55) << label.text;
            const double db = std::stod(label.text);
            // Labels stay at least 8 px from the top and 22 px from the bottom, where the
            // frequency labels are, so an end label may stand off its line.
            EXPECT_NEAR(label.centre.y, std::min(std::max(c.height * (0.5 - db / 48), 8.0), c.height - 22), 1e-4)
                << label.text;
        }
        EXPECT_EQ(parts.gainLabels.back().text, "+24");
        EXPECT_EQ(parts.gainLabels.back().centre.y, 8.0);
        if (c.minus24LabelY) {
            EXPECT_EQ(parts.gainLabels.front().text, "-24");
            EXPECT_NEAR(parts.gainLabels.front().centre.y, *c.minus24LabelY, 1e-9);
        }
    }
}

// The same rules as fixed numbers: 300 - 14 = 286, 400 - 14 = 386 and 300 - 6 = 294.
TEST(EQGrid, FourHundredByThreeHundred) {
    const Parts parts = split(EQGrid(400, 300));
    for (const auto& line : parts.frequencyLines) EXPECT_EQ(line.to.y, 286.0);
    EXPECT_EQ(parts.frequencyLabels.front().centre.x, 12.0);
    EXPECT_EQ(parts.frequencyLabels.back().centre.x, 386.0);
    EXPECT_EQ(parts.frequencyLabels.front().centre.y, 294.0);
    EXPECT_EQ(parts.frequencyLabels.back().centre.y, 294.0);
    ASSERT_EQ(parts.gainLines.size(), 9u);
    EXPECT_EQ(parts.gainLines.front().from.y, 300.0);
    // The fifth of nine lines is 0 dB, at half the height.
    EXPECT_EQ(parts.gainLines[4].from.y, 150.0);
    EXPECT_EQ(parts.gainLines.back().from.y, 0.0);
    // The -24 label would be at 278 and -18 is at 262.5, only 15.5 px apart, so eight of nine
    // remain.
    EXPECT_EQ(parts.gainLabels.size(), 8u);
}

}  // namespace
}  // namespace veltro

namespace veltro {
namespace {

// In the 84 dB row the bottom label stays: a 12 dB step is 300 / 7 = 42.9 px, which puts -60 at
// 257.1, well clear of -72 at 278. The short plot's middle is (18 - 30) / 2 = -6, not 0.
TEST(EQGrid, AnotherRangeHasItsOwnStepsAndLabels) {
    const struct {
        const char* what;
        int top, bottom;
        double height;
        std::vector<std::string> labels;  // bottom to top
    } cases[] = {
        // The bottom label gives way to the one a step up, as at ±24 dB.
        {"48 dB moved down: every 6 dB", 18, -30, 300.0, {"-24", "-18", "-12", "-6", "0", "+6", "+12", "+18"}},
        {"84 dB: every 12 dB", 12, -72, 300.0, {"-72", "-60", "-48", "-36", "-24", "-12", "0", "+12"}},
        {"a short plot: the ends and the middle", 18, -30, 120.0, {"-30", "-6", "+18"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The top of the range is passed before the bottom.
        const Parts parts = split(EQGrid(400.0, c.height, c.top, c.bottom));
        std::vector<std::string> labels;
        for (const Label& label : parts.gainLabels) labels.push_back(label.text);
        EXPECT_EQ(labels, c.labels);
        ASSERT_FALSE(parts.gainLines.empty());
        EXPECT_DOUBLE_EQ(parts.gainLines.front().from.y, c.height) << "the bottom at the bottom edge";
        EXPECT_DOUBLE_EQ(parts.gainLines.back().from.y, 0.0) << "the top at the top edge";
    }
}

}  // namespace
}  // namespace veltro
