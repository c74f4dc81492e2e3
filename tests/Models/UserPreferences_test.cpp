/*
 * Checks the texts and stored values behind the user's preferences: delay shown as distance,
 * setting keys and font scale. In-memory settings stand in for the store, so each test starts from
 * an empty one. The last test repeats formatting, writing and parsing under a decimal comma
 * locale, where any locale-dependent conversion would change the result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


#include "Models/CrossoverConfig.hpp"
#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/FontScale.hpp"
#include "Models/JsonObjectReader.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/UserPreferences.hpp"
#include "support/DecimalCommaLocale.hpp"

using namespace veltro;
using UserPreferences::formatDelayDistance;

TEST(UserPreferences, DelayDistanceTexts) {
    const std::tuple<double, bool, const char*> cases[] = {
        {1.0, false, "\u2248 34 cm"},   {3.0, false, "\u2248 1.03 m"},  {0.0, false, "\u2248 0 cm"},
        {0.0, true, "\u2248 0.0 in"},   {0.4, true, "\u2248 5.4 in"},   {1.0, true, "\u2248 1.1 ft"},
        {7.0, true, "\u2248 7.9 ft"},   {7.0, false, "\u2248 2.40 m"},  {-1.0, false, "\u2248 -34 cm"},
        {-3.0, false, "\u2248 -1.03 m"}, {-0.4, true, "\u2248 -5.4 in"}, {-7.0, true, "\u2248 -7.9 ft"},
    };
    for (const auto& [ms, imperial, text] : cases) EXPECT_EQ(formatDelayDistance(ms, imperial), text) << ms;
}

// Switching the setting on and off again shows that no call keeps the unit of an earlier one. The
// first call also shows that an empty store means metric.
TEST(UserPreferences, DelayDistanceFollowsTheSettingAtEachCall) {
    InMemorySettings settings;
    EXPECT_EQ(formatDelayDistance(1.0, settings), "\u2248 34 cm");
    settings.setBool(UserPreferences::Key::useImperialUnits, true);
    EXPECT_EQ(formatDelayDistance(1.0, settings), "\u2248 1.1 ft");
    settings.setBool(UserPreferences::Key::useImperialUnits, false);
    EXPECT_EQ(formatDelayDistance(1.0, settings), "\u2248 34 cm");
}

TEST(UserPreferences, KeyTextsEqualTheirNames) {
    namespace K = UserPreferences::Key;
    // Runs parallel to names below, so a new key goes into both arrays at the same position. The
    // loop counts by this array.
    const std::string_view keys[] = {K::peakHoldSeconds,        K::clipLatchSeconds,    K::spectrumSmoothingAlpha,
                                     K::eqShowSpectrum,         K::useImperialUnits,    K::fontScale,
                                     K::adaptiveDspEnabled,     K::autoStartOnLaunch,   K::lastMasterVolumeDb,
                                     K::lastMasterVolumeIsSet,  K::processingWasRunning, K::didCleanTerminate,
                                     K::didOfferProfileFolderImport};
    const char* names[] = {"peakHoldSeconds",       "clipLatchSeconds",    "spectrumSmoothingAlpha", "eqShowSpectrum",
                           "useImperialUnits",      "fontScale",           "adaptiveDspEnabled",     "autoStartOnLaunch",
                           "lastMasterVolumeDb",    "lastMasterVolumeIsSet", "processingWasRunning", "didCleanTerminate",
                           "didOfferProfileFolderImport"};
    for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(keys[i], names[i]);
}

TEST(FontScale, CasesAndCurrent) {
    const std::tuple<FontScale, const char*, const char*, double> cases[] = {
        {FontScale::compact, "compact", "Compact", 0.9},
        {FontScale::normal, "normal", "Normal", 1.0},
        {FontScale::large, "large", "Large", 1.15},
    };
    // The table must stay in the order of kAllFontScales, as the same index is used for both.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [scale, raw, display, factor] = cases[i];
        EXPECT_EQ(kAllFontScales[i], scale);
        EXPECT_EQ(rawValue(scale), raw);
        EXPECT_EQ(displayName(scale), display);
        EXPECT_EQ(multiplier(scale), factor);
        EXPECT_EQ(fontScaleFromRawValue(raw), scale);
    }
    InMemorySettings settings;
    EXPECT_EQ(currentFontScale(settings), FontScale::normal);
    settings.setString(UserPreferences::Key::fontScale, "large");
    EXPECT_EQ(currentFontScale(settings), FontScale::large);
    // Matching is case-sensitive: "Large" is the display name, not the stored value, so it falls
    // back to normal.
    settings.setString(UserPreferences::Key::fontScale, "Large");
    EXPECT_EQ(currentFontScale(settings), FontScale::normal);
    // A value of the wrong type under the key also falls back to normal.
    settings.setBool(UserPreferences::Key::fontScale, true);
    EXPECT_EQ(currentFontScale(settings), FontScale::normal);
}

// The process locale (Qt sets it in the application) must not leak into texts.
TEST(UserPreferences, TextsIgnoreADecimalCommaLocale) {
    // Created before anything is formatted or parsed, and kept alive to the end of the test so
    // that every check runs under it.
    const veltro::test::DecimalCommaLocale decimalComma;
    // Stops the test if the locale is not in force, since the checks below would then pass without
    // proving anything.
    ASSERT_TRUE(decimalComma.active()) << "de_DE.UTF-8 is not generated";

    EXPECT_EQ(formatDelayDistance(3.0, false), "\u2248 1.03 m");
    EXPECT_EQ(formatDelayDistance(0.4, true), "\u2248 5.4 in");
    EXPECT_EQ((CrossoverConfig{CrossoverConfig::FilterType::highPass, 87.5f, 2}.toPEQJSON()),
              R"([{"type":"high_pass","freq":87.5,"q":0.707,"gain":0.0}])");
    EXPECT_EQ(peqtext::write(EQBands{makeEQBand(EQBandType::Peaking, 1000.0f, 0.707f, -3.0f)}),
              R"([{"type":"peaking","freq":1000.0,"q":0.707,"gain":-3.0}])");
    // The reading direction: a parser that followed the locale could stop at the point and return
    // 1234 for 1234.5.
    const auto bands = peqtext::readLenient(R"([{"type":"peaking","freq":1234.5,"q":0.707,"gain":-3.25}])");
    // An ASSERT, because the lines below index the first band.
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].frequency, 1234.5f);
    EXPECT_EQ(bands[0].gain, -3.25f);

    OutputBusConfig bus("B", "d");
    // This and the delay have fractions that binary floating point holds exactly, so the checks
    // after the trip through JSON text can demand equality.
    bus.volumeDb = -3.5f;
    bus.delayMs = 1.25;
    const auto back = OutputBusConfig::fromJSON(*jsoncoding::parse(jsoncoding::dump(bus.toJSON())));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->volumeDb, -3.5f);
    EXPECT_EQ(back->delayMs, 1.25);
}
