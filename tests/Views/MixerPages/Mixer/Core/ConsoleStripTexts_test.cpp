/*
 * Compares the return values of a console strip's text and tint helpers with fixed expectations,
 * with no widget or controller involved.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleStripTexts.hpp"

#include <gtest/gtest.h>

#include "support/DecimalCommaLocale.hpp"

namespace veltro::mixerpages {
namespace {

TEST(ConsoleStripTexts, LevelsAlwaysCarryASign) {
    // Stays in scope for the whole loop, so each level is formatted under a decimal-comma locale:
    // -12.5 must still give "-12.5 dB" with a point, and zero takes a plus sign.
    const veltro::test::DecimalCommaLocale comma;
    const struct {
        double db;
        const char* text;
    } cases[] = {{-12.5, "-12.5 dB"}, {0.0, "+0.0 dB"}, {6.0, "+6.0 dB"}, {-60.0, "-60.0 dB"}, {12.0, "+12.0 dB"}};
    for (const auto& c : cases) EXPECT_EQ(levelText(c.db), c.text) << c.db;
}

TEST(ConsoleStripTexts, RoutingLineNamesTheChannelPair) {
    // The second argument is a zero-based first channel, shown one-based with its neighbour: 2
    // gives 3/4. The pair may start on an even channel, as 9 gives 10/11.
    EXPECT_EQ(routingText(ChannelRouting::monoSum, 0), "MONO_SUM \u00b7 CH 1/2");
    EXPECT_EQ(routingText(ChannelRouting::stereo, 2), "STEREO \u00b7 CH 3/4");
    EXPECT_EQ(routingText(ChannelRouting::rightOnly, 9), "RIGHT_ONLY \u00b7 CH 10/11");
}

TEST(ConsoleStripTexts, KnobOutlineAndTintsFollowTheFlags) {
    EXPECT_EQ(outlineOpacity(true), 0.8);
    EXPECT_EQ(outlineOpacity(false), 0.25);
    EXPECT_EQ(muteTint(true), ColorRole::Red);
    EXPECT_EQ(soloTint(true), ColorRole::Yellow);
    EXPECT_EQ(polarityTint(true), ColorRole::Orange);
    // With its flag off each tint must convert to false; a single one that doesn't makes the whole
    // expression true and fails the check.
    EXPECT_FALSE(muteTint(false) || soloTint(false) || polarityTint(false));
    EXPECT_EQ(onOff(true), "On");
    EXPECT_EQ(onOff(false), "Off");
}

TEST(ConsoleStripTexts, MasterTexts) {
    EXPECT_EQ(stateWord(true), "PROCESSING");
    EXPECT_EQ(stateWord(false), "STOPPED");
    EXPECT_EQ(muteTitle(true), "UNMUTE");
    EXPECT_EQ(muteTitle(false), "MUTE");
    EXPECT_EQ(busCountText(0), "0 OUTPUT BUSES");
    EXPECT_EQ(busCountText(8), "8 OUTPUT BUSES");
}

}  // namespace
}  // namespace veltro::mixerpages
