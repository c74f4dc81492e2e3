/*
 * Checks the mapping from one set of loudness readings to the five displayed figures: their text,
 * colour and tooltip. A table drives the first test: a row sets a single reading, passes the whole
 * set to loudnessFigures and looks only at the figure which that reading feeds. The order of the
 * Figure enumerators ties a row to its place in the result. The second test takes untouched
 * readings and checks the tooltips, which join label, value and unit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "Views/OperatorWindow/Core/LoudnessFigures.hpp"

namespace veltro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

enum class Figure { M, S, I, LRA, Pk };

// One field set, the rest as a fresh controller leaves them.
LoudnessReadings with(Figure figure, float value) {
    LoudnessReadings r;
    switch (figure) {
        case Figure::M: r.momentary = value; break;
        case Figure::S: r.shortTerm = value; break;
        case Figure::I: r.integrated = value; break;
        case Figure::LRA: r.range = value; break;
        case Figure::Pk: r.peak = value; break;
    }
    return r;
}

TEST(LoudnessFiguresTest, TextAndColourOfEveryEdgeCase) {
    struct Row {
        Figure figure;
        float value;
        const char* shown;
        ColorRole color;
    };
    // Many rows sit in pairs around a threshold: for I, -23.0 is still Blue and -22.9 is Green,
    // -14.0 is still Green and -13.9 is Yellow. For M, S and I, -100.0 already reads as minus
    // infinity while -99.9 is printed. Zero and above get a plus sign, except for LRA, which is
    // unsigned and falls back to 0.0 instead of infinity.
    const Row rows[] = {
        {Figure::M, -120.0f, "-∞", ColorRole::Secondary},
        {Figure::S, -120.0f, "-∞", ColorRole::Secondary},
        {Figure::I, -120.0f, "-∞", ColorRole::Secondary},
        {Figure::Pk, -120.0f, "-∞", ColorRole::Secondary},
        {Figure::LRA, -120.0f, "0.0", ColorRole::Secondary},
        {Figure::M, kMinusInfinity, "-∞", ColorRole::Secondary},
        {Figure::S, kMinusInfinity, "-∞", ColorRole::Secondary},
        {Figure::I, kMinusInfinity, "-∞", ColorRole::Secondary},
        {Figure::Pk, kMinusInfinity, "-∞", ColorRole::Secondary},
        {Figure::M, -100.0f, "-∞", ColorRole::Secondary},
        {Figure::S, -100.0f, "-∞", ColorRole::Secondary},
        {Figure::I, -100.0f, "-∞", ColorRole::Secondary},
        {Figure::M, -99.9f, "-99.9", ColorRole::Blue},
        {Figure::S, -99.9f, "-99.9", ColorRole::Blue},
        {Figure::I, -99.9f, "-99.9", ColorRole::Blue},
        {Figure::Pk, -99.9f, "-99.9", ColorRole::Green},
        {Figure::S, -9.0f, "-9.0", ColorRole::Yellow},
        {Figure::S, -8.9f, "-8.9", ColorRole::Red},
        {Figure::I, -14.0f, "-14.0", ColorRole::Green},
        {Figure::I, -13.9f, "-13.9", ColorRole::Yellow},
        {Figure::I, -23.0f, "-23.0", ColorRole::Blue},
        {Figure::I, -22.9f, "-22.9", ColorRole::Green},
        {Figure::M, 0.4f, "+0.4", ColorRole::Red},
        {Figure::M, 0.0f, "+0.0", ColorRole::Red},
        {Figure::Pk, -6.0f, "-6.0", ColorRole::Green},
        {Figure::Pk, -5.9f, "-5.9", ColorRole::Yellow},
        {Figure::Pk, -3.0f, "-3.0", ColorRole::Yellow},
        {Figure::Pk, -1.0f, "-1.0", ColorRole::Orange},
        {Figure::Pk, -0.9f, "-0.9", ColorRole::Red},
        {Figure::Pk, 0.3f, "+0.3", ColorRole::Red},
        {Figure::LRA, 6.5f, "6.5", ColorRole::Secondary},
        // No reading: NaN fits neither text rule and would fall to the lowest band; shown as none.
        {Figure::M, kNaN, "-∞", ColorRole::Secondary},
        {Figure::I, kNaN, "-∞", ColorRole::Secondary},
        {Figure::Pk, kNaN, "-∞", ColorRole::Secondary},
        {Figure::LRA, kNaN, "0.0", ColorRole::Secondary},
        {Figure::LRA, -3.0f, "0.0", ColorRole::Secondary},
        // An edge is in the lower band.
        {Figure::M, -9.0f, "-9.0", ColorRole::Yellow},
        {Figure::Pk, -1.0f, "-1.0", ColorRole::Orange},
    };
    for (const Row& row : rows) {
        // The other four readings keep their defaults, so a figure fed from the wrong field would
        // show its empty text in place of the row's number.
        const auto figures = loudnessFigures(with(row.figure, row.value));
        const LoudnessFigure& f = figures[static_cast<std::size_t>(row.figure)];
        EXPECT_EQ(f.value, row.shown) << f.label << " of " << row.value;
        EXPECT_EQ(f.color, row.color) << f.label << " of " << row.value << " is " << colorRoleName(f.color);
    }
}

TEST(LoudnessFiguresTest, FreshControllerTooltipsLabelsAndUnits) {
    const auto figures = loudnessFigures(LoudnessReadings{});
    const char* tooltips[] = {"M: -∞ LUFS", "S: -∞ LUFS", "I: -∞ LUFS", "LRA: 0.0 LU", "Pk: -∞ dBFS"};
    // The loop is bounded by the result and not by the array of strings, so the two must stay the
    // same length.
    for (std::size_t i = 0; i < figures.size(); ++i) EXPECT_EQ(figures[i].toolTip(), tooltips[i]);
    // The infinity is a hyphen-minus followed by U+221E.
    EXPECT_EQ(figures[0].value, "-\u221E");
    // With a real reading the tooltip repeats the value text between label and unit; index 2 is I.
    EXPECT_EQ(loudnessFigures(with(Figure::I, -23.0f))[2].toolTip(), "I: -23.0 LUFS");
}

}  // namespace
}  // namespace veltro
