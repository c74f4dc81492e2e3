/*
 * Checks the number text, colour, type index and remove text of an EQ band's row, mostly against
 * one-based band numbers.
 */
#include <gtest/gtest.h>

#include "Models/EQBand.hpp"
#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/EQEditor/Core/EQBandRowTexts.hpp"

namespace veltro {
namespace {

TEST(EQBandRowTexts, NumbersColoursTypesAndRemoveName) {
    struct Case {
        long long number;
        const char* text;
        ColorRole color;
    };
    const Case cases[] = {{1, "01", ColorRole::Red},     {8, "08", ColorRole::Pink},     {9, "09", ColorRole::Red},
                          {12, "12", ColorRole::Green},  {100, "100", ColorRole::Green}};
    for (const auto& c : cases) {
        EXPECT_EQ(eqeditor::numberText(c.number), c.text);
        // The palette counts from zero and repeats after eight: band 9 is index 8, Red again, and
        // band 100 is index 99, where 99 mod 8 = 3 is Green as for band 12.
        EXPECT_EQ(colorForBand(static_cast<std::size_t>(c.number - 1)), c.color) << c.number;
    }
    EXPECT_EQ(eqeditor::typeIndex(eqBandTypeCode("peaking")), 0);
    EXPECT_EQ(eqeditor::typeIndex(eqBandTypeCode("all_pass")), 7);
    EXPECT_EQ(eqeditor::typeIndex(eqBandTypeCode("tilt")), -1);
    EXPECT_EQ(eqeditor::typeIndex(8), -1);
    EXPECT_EQ(eqeditor::removeName(3), "Remove band 3");
}

}  // namespace
}  // namespace veltro
