/*
 * Checks the free functions that turn a bus configuration or a level into what a strip shows: its
 * badges, whether it is silenced, and the limiter, clip and master readout texts. The inputs are
 * plain values built here, with no controller or window, and most tests walk a table whose rows
 * sit on the edges of a rule.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"

namespace veltro::mixerpages {
namespace {

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

OutputBusConfig plainBus() { return OutputBusConfig("Bus", "uid"); }

// Keeps only the texts, in the order returned, so that one comparison covers both which badges
// appear and their order.
std::vector<std::string> texts(const OutputBusConfig& bus) {
    std::vector<std::string> out;
    for (const auto& badge : badges(bus)) out.emplace_back(badge.text);
    return out;
}

TEST(ChannelStripRulesTest, BadgesFollowTheStagesInFixedOrder) {
    auto all = plainBus();
    all.crossover = CrossoverConfig{};
    // The trailing character makes this unreadable rather than an empty list, and unreadable text
    // still earns the EQ badge.
    all.userBands = PEQBandText("[]x");
    all.delayMs = 0.1;
    all.polarityInverted = true;
    // A cap of 0 dB still counts as a cap and shows CL, unlike the untouched bus in the first row
    // of the table below.
    all.outputCapDb = 0.0f;
    EXPECT_EQ(texts(all), (std::vector<std::string>{"XO", "EQ", "Δ", "ø", "CL"}));
    EXPECT_EQ(badges(all).front().color, ColorRole::Blue);
    EXPECT_EQ(badges(all)[1].color, ColorRole::Purple);
    EXPECT_EQ(badges(all)[2].color, ColorRole::Cyan);
    EXPECT_EQ(badges(all)[3].color, ColorRole::Orange);
    EXPECT_EQ(badges(all)[4].color, ColorRole::Orange);

    const struct {
        std::optional<std::string> peq;
        std::optional<double> delay;
        std::vector<std::string> shown;
    } cases[] = {
        {std::nullopt, std::nullopt, {}},
        {"[]", 0.0, {}},
        {"[ ]", -1.0, {}},  // text that reads as no bands, however it is spelt
        {"", 0.01, {"EQ", "Δ"}},  // unreadable text
        {R"([{"type":"peaking","freq":1000}])", 0.01, {"EQ", "Δ"}},
    };
    // The delay badge needs a delay above zero: 0.01 ms shows it, while 0, -1 and no delay at all
    // do not.
    for (const auto& row : cases) {
        auto bus = plainBus();
        bus.userBands = row.peq ? std::optional<PEQBandText>(PEQBandText(*row.peq)) : std::nullopt;
        bus.delayMs = row.delay;
        EXPECT_EQ(texts(bus), row.shown) << row.peq.value_or("none");
    }
}

TEST(ChannelStripRulesTest, SilencedByMuteOrAnotherSoloNeverByTheEnabledFlag) {
    const struct {
        bool muted, soloed, soloActive, enabled, silenced;
    } cases[] = {
        {false, false, false, true, false}, {false, false, true, true, true},  {false, true, true, true, false},
        {true, true, true, true, true},     {true, false, false, true, true},  {false, false, false, false, false},
    };
    // A bus's own mute wins even over its own solo, as the fourth row shows. A solo elsewhere
    // silences just the buses that are not soloed themselves, and a disabled bus with neither is
    // not silenced.
    for (const auto& row : cases) {
        auto bus = plainBus();
        bus.isMuted = row.muted;
        bus.isSoloed = row.soloed;
        bus.isEnabled = row.enabled;
        EXPECT_EQ(isSilenced(bus, row.soloActive), row.silenced)
            << row.muted << row.soloed << row.soloActive << row.enabled;
    }
    auto soloed = plainBus();
    soloed.isSoloed = true;
    EXPECT_FALSE(isSoloActive({plainBus(), plainBus()}));
    EXPECT_TRUE(isSoloActive({plainBus(), soloed}));
    EXPECT_FALSE(isSoloActive({}));
}

TEST(ChannelStripRulesTest, LimiterAndClipTexts) {
    EXPECT_EQ(limiterText(-0.1f), "Lim -0.1");
    EXPECT_EQ(limiterText(-24.0f), "Lim -24.0");
    const struct {
        float cap;
        const char* text;
    } cases[] = {
        // Whole decibels rounded as every level is shown, halves away from zero.
        {-6.9f, "Clip: -7 dBFS"}, {-6.4f, "Clip: -6 dBFS"}, {-0.5f, "Clip: -1 dBFS"}, {0.0f, "Clip: 0 dBFS"}, {3.99f, "Clip: 4 dBFS"},
        {kFloatNaN, "Clip: — dBFS"},   {kFloatInf, "Clip: — dBFS"},  {-kFloatInf, "Clip: — dBFS"},
    };
    // The sign does not change the rounding: -0.5 becomes -1 and -6.4 becomes -6. A cap that is
    // not finite shows a dash in place of the number.
    for (const auto& row : cases) EXPECT_EQ(clipText(row.cap), row.text) << row.cap;
    const std::string huge = clipText(3e38f);  // beyond any integer type: still the float as written
    // Only the leading digits are compared, because a float cannot hold 3e38 exactly. The length
    // is exact: 3e38 has 39 digits, added to the fixed text around them.
    EXPECT_EQ(huge.rfind("Clip: 3000000000", 0), 0u) << huge;
    EXPECT_EQ(huge.size(), std::string("Clip:  dBFS").size() + 39) << huge;
}

TEST(ChannelStripRulesTest, MasterReadoutSaysMutedWhateverTheLevel) {
    const struct {
        float db;
        bool muted;
        MasterReadout shown;
    } cases[] = {
        {-60.0f, false, {"-∞", false}},   {-59.96f, false, {"-60.0", false}}, {-0.04f, false, {"-0.0", false}},
        {-80.0f, false, {"-∞", false}},   {-12.5f, false, {"-12.5", false}},  {6.0f, false, {"6.0", false}},
        {-12.5f, true, {"MUTED", true}},  {-80.0f, true, {"MUTED", true}},
    };
    // The cut-off applies to the level before rounding: -60 shows as minus infinity, yet -59.96
    // rounds to "-60.0". Likewise -0.04 keeps its sign as "-0.0".
    for (const auto& row : cases) EXPECT_EQ(masterReadout(row.db, row.muted), row.shown) << row.db << row.muted;
}

}  // namespace
}  // namespace veltro::mixerpages
