/*
 * Tests the tray panel's rules as plain functions, without owners or widgets: snapping and wording
 * of levels, when a row takes over its bus's level, the order of the panel's sections, and the
 * profile picker's items and selection. Nearly all of it is tables of inputs with expected
 * results. The level table sits in a function of its own because it is run under two locales.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro::traypanel {
namespace {

TEST(TrayPanelRulesTest, SnappingRoundsToHalfDecibelsWithHalvesAwayFromZero) {
    // Doubling, rounding and halving explains each pair: -10.24 gives -20.48, then -20, then
    // -10.0, while -10.25 gives -20.5, which rounds away from zero to -21, then -10.5.
    const struct {
        float raw;
        float snapped;
    } cases[] = {
        {-10.26f, -10.5f}, {-10.24f, -10.0f}, {-10.25f, -10.5f}, {0.25f, 0.5f},  {-0.25f, -0.5f}, {0.24f, 0.0f},
        {-60.0f, -60.0f},  {12.0f, 12.0f},    {-59.99f, -60.0f}, {11.76f, 12.0f}, {3.74f, 3.5f},   {0.0f, 0.0f},
    };
    // Exact comparison of floats works here because multiples of 0.5 in this range have an exact
    // binary form.
    for (const auto& c : cases) EXPECT_EQ(snapToHalfDb(c.raw), c.snapped) << c.raw;
}

// Both level texts, run in the C locale and again under a decimal-comma locale.
void expectLevelTexts() {
    // The master's text carries the unit and the bus's text doesn't, except for "Muted", which is
    // the same for both. At -60 and below the infinity sign replaces the number; -59.5 is the
    // first step above it that shows digits.
    const struct {
        bool muted;
        float db;
        const char* master;
        const char* bus;
    } cases[] = {
        {true, 0.0f, "Muted", "Muted"},
        {true, -70.0f, "Muted", "Muted"},
        {true, 6.0f, "Muted", "Muted"},
        {false, -60.0f, "-\u221e dB", "-\u221e"},
        {false, -70.0f, "-\u221e dB", "-\u221e"},
        {false, -59.5f, "-59.5 dB", "-59.5"},
        {false, -12.5f, "-12.5 dB", "-12.5"},
        {false, 0.0f, "0.0 dB", "0.0"},
        {false, 12.0f, "12.0 dB", "12.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masterLevelText(c.muted, c.db), c.master) << c.db << (c.muted ? " muted" : "");
        EXPECT_EQ(busLevelText(c.muted, c.db), c.bus) << c.db << (c.muted ? " muted" : "");
    }
}

TEST(TrayPanelRulesTest, LevelTextsPutMuteFirstAndTheFloorBeforeTheNumber) { expectLevelTexts(); }

TEST(TrayPanelRulesTest, LevelTextsKeepTheDecimalPointUnderADecimalCommaLocale) {
    // The locale object has to stay alive while the texts are built, so it is a named local and
    // not a temporary. Where the locale isn't installed the test is skipped, since a pass would
    // prove nothing.
    const test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    expectLevelTexts();
}

TEST(TrayPanelRulesTest, ARowFollowsItsBusOnlyByMoreThanTheThreshold) {
    // A difference of 0.04 keeps the row's own level and one of 0.1 takes the bus's, in both
    // directions. The table leaves open where between the two the threshold lies.
    const struct {
        float row;
        float config;
        float kept;
    } cases[] = {
        {-10.0f, -10.04f, -10.0f}, {-10.0f, -10.1f, -10.1f}, {-10.0f, -9.96f, -10.0f}, {-10.0f, -9.9f, -9.9f},
        {0.0f, -20.0f, -20.0f},    {-10.0f, -10.0f, -10.0f}, {-60.0f, 12.0f, 12.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(followedRowLevel(c.row, c.config), c.kept) << c.row << " -> " << c.config;
}

TEST(TrayPanelRulesTest, SectionsFollowTheConditionsInTheirFixedOrder) {
    using S = Section;
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Built by a call rather than nested braces: g++ 12 at -O3 takes a braced vector inside an
    // array element for "maybe uninitialized".
    const auto when = [](bool stalled, bool hasError, bool processing, std::vector<Uuid> ids) {
        return PanelConditions{stalled, hasError, processing, std::move(ids)};
    };
    // Optional sections bring their own Divider, so leaving one out never puts two dividers side
    // by side. Only WebConsole and Footer follow each other without one. Between bus rows the line
    // is a RowDivider instead. Unlike the presenter's rows, the sections hold a BusRow for each id
    // given, repeated ones included: a, b, a gives three.
    const struct {
        const char* name;
        PanelConditions conditions;
        std::vector<Section> sections;
    } cases[] = {
        {"stopped, no buses",
         when(false, false, false, {}),
         {S::Header, S::Divider, S::Master, S::Divider, S::NoBuses, S::Divider, S::WebConsole, S::Footer}},
        {"stall and error",
         when(true, true, false, {a}),
         {S::Header, S::Divider, S::StallBanner, S::Divider, S::ErrorBanner, S::Divider, S::Master, S::Divider,
          S::BusRow, S::Divider, S::WebConsole, S::Footer}},
        {"error only",
         when(false, true, false, {}),
         {S::Header, S::Divider, S::ErrorBanner, S::Divider, S::Master, S::Divider, S::NoBuses, S::Divider,
          S::WebConsole, S::Footer}},
        {"processing, three buses",
         when(false, false, true, {a, b, c}),
         {S::Header, S::Divider, S::Master, S::Divider, S::Spectrum, S::Divider, S::BusRow, S::RowDivider, S::BusRow,
          S::RowDivider, S::BusRow, S::Divider, S::WebConsole, S::Footer}},
        {"unreadable working set and settings, error",
         PanelConditions{false, true, false, {a}, false, true, true},
         {S::Header, S::Divider, S::UnreadableWorkingSetBanner, S::Divider, S::UnreadableSettingsBanner, S::Divider,
          S::ErrorBanner, S::Divider, S::Master, S::Divider, S::BusRow, S::Divider, S::WebConsole, S::Footer}},
        {"simulated devices, stalled",
         PanelConditions{true, false, false, {a}, true},
         {S::Header, S::Divider, S::NoAudioSessionBanner, S::Divider, S::StallBanner, S::Divider, S::Master,
          S::Divider, S::BusRow, S::Divider, S::WebConsole, S::Footer}},
        {"panic with an error",
         PanelConditions{false, true, false, {a}, false, false, false, true},
         {S::Header, S::Divider, S::ErrorBanner, S::Divider, S::PanicBar, S::Divider, S::Master, S::Divider,
          S::BusRow, S::Divider, S::WebConsole, S::Footer}},
        // Every row whose id is the last one's goes without its line.
        {"last id repeated",
         when(false, false, false, {a, b, a}),
         {S::Header, S::Divider, S::Master, S::Divider, S::BusRow, S::BusRow, S::RowDivider, S::BusRow, S::Divider,
          S::WebConsole, S::Footer}},
    };
    for (const auto& t : cases) EXPECT_EQ(panelSections(t.conditions), t.sections) << t.name;
}

TEST(TrayPanelRulesTest, PickerListsPlaceholderFirstAndSelectsOnlyAListedName) {
    const std::vector<PickerItem> items = profilePickerItems({"Couch", "Desk"});
    EXPECT_EQ(items, (std::vector<PickerItem>{{"No profile", ""}, {"Couch", "Couch"}, {"Desk", "Desk"}}));
    // Without an active profile the placeholder at 0 is selected. An active name that isn't listed
    // gives nullopt instead, so the two cases stay distinct. Case counts: "desk" doesn't match
    // "Desk".
    EXPECT_EQ(profilePickerSelection(items, std::nullopt), 0u);
    EXPECT_EQ(profilePickerSelection(items, std::string("Desk")), 2u);
    EXPECT_EQ(profilePickerSelection(items, std::string("Garage")), std::nullopt);
    EXPECT_EQ(profilePickerSelection(items, std::string("desk")), std::nullopt);
    // The active name as another system spells it (decomposed) marks its row, and the tray takes
    // a choice of that row as the active profile already loaded.
    const std::vector<PickerItem> accented = profilePickerItems({"Caf\u00e9"});
    // The list holds one accented character, the active name an "e" followed by a combining
    // accent. They differ byte by byte, so a plain string comparison would miss the match.
    EXPECT_EQ(profilePickerSelection(accented, std::string("Cafe\u0301")), 1u);
    EXPECT_TRUE(isActiveTag("Caf\u00e9", std::string("Cafe\u0301")));
    // The empty tag belongs to the placeholder, and it is active only while no profile is.
    EXPECT_FALSE(isActiveTag("", std::string("Cafe\u0301")));
    EXPECT_TRUE(isActiveTag("", std::nullopt));
    EXPECT_EQ(profilePickerItems({}), (std::vector<PickerItem>{{"No profile", ""}}));
}

}  // namespace
}  // namespace veltro::traypanel
