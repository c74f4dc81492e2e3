/*
 * Checks the function that turns the toolbar's input into its look: texts, symbols, colour roles
 * and marks. Each test varies a part of the input and leaves the rest at a fixed or default value,
 * so a failure points to one rule. No controller or widget takes part; input goes in as an
 * aggregate and the look comes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/PlaybackState.hpp"
#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"

namespace veltro::mixerwindow {
namespace {

// Crosses the two flags. Processing alone decides the start button, the dot and whether the
// comparison button shows; comparing alone decides that button's text and colours. These are
// worked out even when the button is hidden, as the second case shows: "EQ BYPASSED" with
// `showsAB` false.
TEST(MixerToolbarRulesTest, ProcessingAndComparisonChooseTheButtonsLook) {
    const struct {
        bool processing, comparing;
        const char* startStop;
        const char* symbol;
        ColorRole tint, dot;
        bool showsAB;
        const char* ab;
        ColorRole abText;
        std::optional<ColorRole> abTint;
    } cases[] = {
        {false, false, "Start", "play.circle.fill", ColorRole::Accent, ColorRole::Grey, false, "EQ ON", ColorRole::Primary, {}},
        {false, true, "Start", "play.circle.fill", ColorRole::Accent, ColorRole::Grey, false, "EQ BYPASSED", ColorRole::Orange,
         ColorRole::Orange},
        {true, false, "Stop", "stop.circle.fill", ColorRole::Red, ColorRole::Green, true, "EQ ON", ColorRole::Primary, {}},
        {true, true, "Stop", "stop.circle.fill", ColorRole::Red, ColorRole::Green, true, "EQ BYPASSED", ColorRole::Orange,
         ColorRole::Orange},
    };
    for (const auto& c : cases) {
        // The fields left out at the end take their defaults. With a default playback state the
        // dot still turns green while processing is on.
        const ToolbarLook look = toolbarLook({c.processing, c.comparing, std::nullopt, 0.0f, false});
        const auto at = ::testing::Message() << "processing " << c.processing << " comparing " << c.comparing;
        EXPECT_EQ(look.startStopText, c.startStop) << at;
        EXPECT_EQ(look.startStopSymbol, c.symbol) << at;
        EXPECT_EQ(look.startStopTint, c.tint) << at;
        EXPECT_EQ(look.statusDot, c.dot) << at;
        EXPECT_EQ(look.showsAB, c.showsAB) << at;
        EXPECT_EQ(look.abText, c.ab) << at;
        EXPECT_EQ(look.abTextRole, c.abText) << at;
        EXPECT_EQ(look.abTint, c.abTint) << at;
    }
}

TEST(MixerToolbarRulesTest, TheStatusDotSaysWhenProcessingWaitsOrStalledAndWhy) {
    using Kind = PlaybackState::Kind;
    // The playback kind overrides the plain green of processing: waiting gives orange, stalled
    // red. The help text is the kind, a colon and the reason; playing and stopped carry no reason
    // and give an empty help.
    const struct {
        bool processing;
        PlaybackState playback;
        ColorRole dot;
        const char* help;
    } cases[] = {
        {true, {Kind::playing, ""}, ColorRole::Green, ""},
        {true, {Kind::waiting, "PipeWire is gone"}, ColorRole::Orange, "Waiting: PipeWire is gone"},
        {true, {Kind::stalled, "A has made no progress for 3 s"}, ColorRole::Red, "Stalled: A has made no progress for 3 s"},
        {false, {Kind::stopped, ""}, ColorRole::Grey, ""},
    };
    for (const auto& c : cases) {
        // Puts the playback kind into the message of a failed check, as the checks below do not
        // name their case.
        SCOPED_TRACE(c.playback.kindText());
        const ToolbarLook look = toolbarLook({c.processing, false, std::nullopt, 0.0f, false, false, c.playback});
        EXPECT_EQ(look.statusDot, c.dot);
        EXPECT_EQ(look.statusHelp, c.help);
    }
}

TEST(MixerToolbarRulesTest, ProfileNameIsShownVerbatimOrNoProfile) {
    EXPECT_EQ(toolbarLook({}).profileText, "No profile") << "never a name a stored profile may have";
    // An empty string counts as a name and is shown as such; "No profile" stands for a missing
    // one. Markup and ampersands pass through unchanged.
    for (const char* name : {"Club Night", "Rock & Roll", "", "<b>x</b>", "profile"})
        EXPECT_EQ(toolbarLook({false, false, std::string(name), 0.0f, false}).profileText, name);
    // The mark only with a name to follow.
    EXPECT_EQ(toolbarLook({false, false, std::string("Desk"), 0.0f, false, true}).profileMark, "*");
    EXPECT_EQ(toolbarLook({false, false, std::string("Desk"), 0.0f, false, false}).profileMark, "");
    EXPECT_EQ(toolbarLook({false, false, std::nullopt, 0.0f, false, true}).profileMark, "");
}

TEST(MixerToolbarRulesTest, ReadoutAndMuteFollowTheLevelAndTheMute) {
    // At -60 and below the readout is minus infinity, while -59.5 is still a number. There is no
    // upper cut at 12, as 20.0 shows. One decimal is kept after rounding, so -0.04 becomes "-0.0"
    // with its sign.
    const struct {
        float db;
        const char* readout;
    } levels[] = {
        {-80.0f, "-\u221E"}, {-60.0f, "-\u221E"}, {-59.5f, "-59.5"}, {0.0f, "0.0"}, {12.0f, "12.0"}, {20.0f, "20.0"},
        {-0.04f, "-0.0"},
    };
    for (const auto& l : levels) {
        // Each level is tried with and without mute: muting changes the colours and the symbol,
        // but the level stays readable.
        for (const bool muted : {false, true}) {
            const ToolbarLook look = toolbarLook({true, false, std::nullopt, l.db, muted});
            EXPECT_EQ(look.readout, l.readout) << l.db;
            EXPECT_EQ(look.readoutRole, muted ? ColorRole::Red : ColorRole::Primary);
            EXPECT_EQ(look.muteSymbol, muted ? "speaker.slash.fill" : "speaker.wave.2.fill");
            EXPECT_EQ(look.muteRole, muted ? ColorRole::Red : ColorRole::Primary);
        }
    }
}

}  // namespace
}  // namespace veltro::mixerwindow
