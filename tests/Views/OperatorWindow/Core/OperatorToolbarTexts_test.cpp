/*
 * Pins down the wording, symbols and colour roles of the operator window's toolbar, tabs and
 * banner. The functions under test take plain values and return plain results, so no widget or
 * controller is needed. toolbarLook is called with a stopped, a running, a waiting and a stalled
 * input, which shows how the on/off flag and the playback state together decide the status pill.
 */
#include <gtest/gtest.h>

#include "Models/PlaybackState.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"

namespace veltro {
namespace {


TEST(OperatorToolbarTexts, LevelText) {
    const struct {
        float db;
        const char* text;
    } cases[] = {{0.0f, "0.0 dB"},        {-3.5f, "-3.5 dB"},          {12.0f, "12.0 dB"},
                 {-59.5f, "-59.5 dB"},    {-60.0f, "-\u221E dB"},      {-80.0f, "-\u221E dB"}};
    // From -60.0 down the level reads as minus infinity, while -59.5 is still a number. Unlike the
    // loudness figures, a positive level has no plus sign: 12.0 gives "12.0 dB".
    for (const auto& c : cases) EXPECT_EQ(operatorwindow::levelText(c.db), c.text) << c.db;
}

TEST(OperatorToolbarTexts, StoppedAndRunningLooks) {
    // The fields are, in order: processing on, A/B comparing, master muted, level in dB and
    // profile name. The later calls add the modified flag and the playback state; left out, they
    // take their defaults.
    operatorwindow::ToolbarLook stopped = operatorwindow::toolbarLook({false, false, false, -3.5f, std::nullopt});
    EXPECT_EQ(stopped.startStopText, "Start");
    EXPECT_EQ(stopped.startStopSymbol, "play.circle.fill");
    EXPECT_EQ(stopped.startStopHelp, "Start processing (Ctrl+.)");
    EXPECT_EQ(stopped.startStopTint, ColorRole::Accent);
    EXPECT_EQ(stopped.statusText, "Stopped");
    EXPECT_EQ(stopped.statusDot, ColorRole::Grey);
    // One check for three flags: it fails as soon as one of them is set. Its counterpart for the
    // running look needs all three to be true.
    EXPECT_FALSE(stopped.glows || stopped.showsAB || stopped.showsLoudness);
    // The A/B text is filled in even though showsAB is false here, so a look is complete whether
    // or not the part is displayed.
    EXPECT_EQ(stopped.abText, "EQ ON");
    EXPECT_EQ(stopped.abTint, std::nullopt);
    EXPECT_EQ(stopped.muteSymbol, "speaker.wave.2.fill");
    EXPECT_EQ(stopped.muteRole, ColorRole::Primary);
    EXPECT_EQ(stopped.levelText, "-3.5 dB");
    EXPECT_EQ(stopped.profileName, std::nullopt);

    // Each flag is the opposite of the stopped case, so a field that ignores its input cannot pass
    // both blocks.
    operatorwindow::ToolbarLook running = operatorwindow::toolbarLook({true, true, true, 0.0f, "Hall"});
    EXPECT_EQ(running.startStopText, "Stop");
    EXPECT_EQ(running.startStopSymbol, "stop.circle.fill");
    EXPECT_EQ(running.startStopHelp, "Stop processing (Ctrl+.)");
    EXPECT_EQ(running.startStopTint, ColorRole::Red);
    EXPECT_EQ(running.statusText, "Capturing system audio");
    EXPECT_EQ(running.statusDot, ColorRole::Green);
    EXPECT_TRUE(running.glows && running.showsAB && running.showsLoudness);
    EXPECT_EQ(running.abText, "EQ BYPASSED");
    EXPECT_EQ(running.abTint, ColorRole::Orange);
    EXPECT_EQ(running.muteSymbol, "speaker.slash.fill");
    EXPECT_EQ(running.muteRole, ColorRole::Red);
    EXPECT_EQ(running.profileName, "Hall");

    // On, but waiting or stalled: the pill says which, the reason is its help, and nothing glows.
    using Kind = PlaybackState::Kind;
    const PlaybackState gone{Kind::waiting, "PipeWire, the audio server, is not running"};
    operatorwindow::ToolbarLook waiting = operatorwindow::toolbarLook({true, false, false, 0.0f, std::nullopt, false, gone});
    EXPECT_EQ(waiting.statusText, "Waiting");
    EXPECT_EQ(waiting.statusDot, ColorRole::Orange);
    EXPECT_EQ(waiting.statusHelp, gone.reason);
    EXPECT_FALSE(waiting.glows);
    // The start/stop button follows the processing flag alone; the playback state changes only the
    // pill, so a user can still stop while waiting.
    EXPECT_EQ(waiting.startStopText, "Stop") << "processing is still on";
    operatorwindow::ToolbarLook stalled =
        operatorwindow::toolbarLook({true, false, false, 0.0f, std::nullopt, false, {Kind::stalled, "A has made no progress for 3 s"}});
    EXPECT_EQ(stalled.statusText, "Stalled");
    EXPECT_EQ(stalled.statusDot, ColorRole::Red);
    // The kind decides and not the reason: with Kind::playing, a reason that itself begins with
    // "Waiting" leaves the status text as it is when running.
    EXPECT_EQ(operatorwindow::toolbarLook({true, false, false, 0.0f, std::nullopt, false, {Kind::playing, "Waiting for B"}}).statusText,
              "Capturing system audio")
        << "one bus waiting while the rest plays: the banner of the device change says it";

    EXPECT_EQ(operatorwindow::abHelp(), "Compare user EQ and room correction; keep crossover, level, and speaker controls (Ctrl+B)");
}

TEST(OperatorWindowTexts, TabTableAndBanner) {
    using namespace operatorwindow;
    const struct {
        int index;
        const char* title;
        const char* symbol;
    } tabs[] = {{0, "Routing", "arrow.triangle.branch"},
                {1, "Parametric EQ", "slider.horizontal.3"},
                {2, "Measure", "waveform.path.ecg"},
                {3, "Profiles", "square.stack.3d.up"},
                {4, "Settings", "gearshape"}};
    for (const auto& t : tabs) {
        const auto entry = tabEntry(t.index);
        // ASSERT and not EXPECT, because the entry is dereferenced right below.
        ASSERT_TRUE(entry) << t.index;
        EXPECT_EQ(entry->title, t.title);
        EXPECT_EQ(entry->symbol, t.symbol);
    }
    // The valid indexes run from 0 to 4; the nearest value on either side must give an empty
    // result instead of a neighbouring tab.
    EXPECT_FALSE(tabEntry(-1));
    EXPECT_FALSE(tabEntry(5));

    // Presence decides, not length: an empty message still shows the banner, and only nullopt
    // hides it.
    EXPECT_TRUE(bannerShown(std::string()));
    EXPECT_TRUE(bannerShown(std::string("failed")));
    EXPECT_FALSE(bannerShown(std::nullopt));
}

}  // namespace
}  // namespace veltro
