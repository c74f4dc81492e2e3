/*
 * Checks the page's text helpers on fixed inputs: file sizes, bus counts, ages, and the looks of
 * the save and rename sheets. Tables hold inputs beside expected results, and a failing input is
 * printed with the failure. The size table runs a second time under a decimal comma locale,
 * because its texts must not follow the locale.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "support/DecimalCommaLocale.hpp"

namespace veltro::profiles {
namespace {

// Only the names are filled in; the other fields keep their defaults.
std::vector<ProfileManager::ProfileSummary> listedAs(std::vector<std::string> names) {
    std::vector<ProfileManager::ProfileSummary> out(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) out[i].name = names[i];
    return out;
}

void expectSizes() {
    // The unit follows the byte count and not the rounded text: 1048575 / 1024 is 1023.999, which
    // prints as "1024.0 KB", and one byte more gives "1.0 MB". The last case is 20 MB plus 104857
    // / 1048576, about 0.1.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},     {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {20 * 1048576 + 104857, "20.1 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatFileSize(c.bytes), c.text) << c.bytes;
}

TEST(ProfilesTextsTest, SizesSwitchUnitOnTheExactByteCount) { expectSizes(); }

TEST(ProfilesTextsTest, SizesKeepTheDecimalPointUnderADecimalCommaLocale) {
    // The object has to live until expectSizes() returns; where the locale is not installed the
    // test is skipped.
    const test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    expectSizes();
}

TEST(ProfilesTextsTest, BusCountsAndAges) {
    EXPECT_EQ(busCountText(0), "0 buses");
    EXPECT_EQ(busCountText(1), "1 bus");
    EXPECT_EQ(busCountText(2), "2 buses");

    // A fixed present keeps the ages independent of the machine's clock.
    const double now = 1'800'000'000.0;
    const auto at = [](double seconds) {
        return ProfileManager::TimePoint(std::chrono::duration_cast<ProfileManager::TimePoint::duration>(
            std::chrono::duration<double>(seconds)));
    };
    const struct {
        double age;
        const char* text;
    } cases[] = {
        {30, "30 sec ago"}, {300, "5 min ago"}, {3 * 3600, "3 hr ago"}, {2 * 86400, "2 days ago"},
        {21 * 86400, "3 wk ago"}, {-60, "0 sec ago"},
    };
    // 21 * 86400 seconds make three whole weeks. An age of -60 lies in the future and reads as
    // zero seconds.
    for (const auto& c : cases) EXPECT_EQ(ageText(at(now - c.age), now), c.text) << c.age;
    // An unknown time reads as very old, not as a failure.
    EXPECT_TRUE(ageText(ProfileManager::kDistantPast, now).ends_with(" yr ago"));
}

TEST(ProfilesTextsTest, TheSaveSheetWarnsForAnExactlyListedName) {
    const auto listed = listedAs({"Desk", "  "});
    const struct {
        const char* name;
        bool warning;
        const char* confirm;
        ColorRole tint;
        bool enabled;
    } cases[] = {
        {"", false, kProfilesTexts.save, ColorRole::Accent, false},
        {"Desk", true, kProfilesTexts.overwrite, ColorRole::Orange, true},
        {"desk", false, kProfilesTexts.save, ColorRole::Accent, true},   // letter case counts
        {"Desk ", false, kProfilesTexts.save, ColorRole::Accent, true},  // nothing trimmed
        {"  ", true, kProfilesTexts.overwrite, ColorRole::Orange, true},
        {"New", false, kProfilesTexts.save, ColorRole::Accent, true},
    };
    // A listed name changes the button to an orange overwrite but leaves it enabled; only the
    // empty name disables it.
    for (const auto& c : cases) {
        const SaveSheetLook look = saveSheetLook(listed, c.name);
        EXPECT_EQ(look.warning, c.warning) << c.name;
        EXPECT_STREQ(look.confirm, c.confirm) << c.name;
        EXPECT_EQ(look.tint, c.tint) << c.name;
        EXPECT_EQ(look.confirmEnabled, c.enabled) << c.name;
    }
    EXPECT_EQ(saveSheetLook(listed, "Desk").warningText,
              "A profile named 'Desk' already exists. Saving will overwrite it.");
}

TEST(ProfilesTextsTest, TheRenameSheetRefusesUnchangedEmptyAndListedNames) {
    const auto listed = listedAs({"Desk", "Club"});
    const struct {
        const char* target;
        bool warning;
        bool enabled;
    } cases[] = {
        {"Desk", false, false},  // unchanged
        {"", false, false},
        {"Club", true, false},
        {"club", false, true},
        {"Lounge", false, true},
    };
    // Here a taken name disables the button, unlike in the save sheet. "Desk" is listed too, yet
    // gives no warning because it is the profile's own name.
    for (const auto& c : cases) {
        const RenameSheetLook look = renameSheetLook(listed, "Desk", c.target);
        EXPECT_EQ(look.warning, c.warning) << c.target;
        EXPECT_EQ(look.confirmEnabled, c.enabled) << c.target;
    }
    EXPECT_EQ(renameSheetLook(listed, "Desk", "Club").warningText, "A profile named 'Club' already exists.");
}

}  // namespace
}  // namespace veltro::profiles
