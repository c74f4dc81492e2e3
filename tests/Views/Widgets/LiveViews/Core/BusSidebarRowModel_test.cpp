/*
 * Checks the texts of the bus meter and the row model that a sidebar shows for an output bus. Each
 * test takes a plain bus configuration, changes one aspect of it, passes it through
 * BusSidebarRowModel::make() and compares the resulting badge, dot colour or flag. An absent badge
 * is an empty optional, not an empty string. The band count is worked out beforehand by
 * sidebarBandCount() and handed to make() as a number, so the two steps are checked together.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "Views/Widgets/LiveViews/Core/BusMeterTexts.hpp"
#include "Views/Widgets/LiveViews/Core/BusSidebarRowModel.hpp"

namespace veltro {
namespace {

// The adjacent raw strings join into one JSON array of three bands. The last band lists its keys
// in another order, so reading must go by key and not by position.
constexpr const char* kThreeBands =
    R"([{"type":"peaking","freq":100,"q":1,"gain":2},{"type":"low_shelf","freq":80,"q":0.7,"gain":-3},)"
    R"({"gain":1,"q":2,"freq":4000,"type":"high_shelf"}])";

// Returns a new configuration on each call, so a change made for one table row cannot leak into
// the next.
OutputBusConfig bus() { return OutputBusConfig("Mains", "sink.mains"); }

CrossoverConfig crossover(CrossoverConfig::FilterType type, float frequency) {
    CrossoverConfig c;
    c.type = type;
    c.frequency = frequency;
    c.order = 4;
    return c;
}

TEST(BusMeterTextsTest, HelpFollowsBusAndRenderingCharacterByCharacter) {
    const std::string noOutput = "No output \u2014 device IO has delivered no frames in the last 500 ms";
    const std::string samplePeak = "Sample peak \u2022 \u221260 to 0 dBFS \u2022 30 Hz display";
    struct Row {
        const char* what;
        bool hasBus;
        bool rendering;
        const std::string& help;
    };
    // The rendering flag matters only when there is a bus: the master keeps the sample peak text
    // in both states.
    const Row rows[] = {
        {"master, rendering set empty", false, false, samplePeak},
        {"master, rendering", false, true, samplePeak},
        {"bus rendering", true, true, samplePeak},
        {"bus not rendering", true, false, noOutput},
    };
    for (const Row& row : rows) EXPECT_EQ(widgets::meterHelpText(row.hasBus, row.rendering), row.help) << row.what;
    EXPECT_EQ(widgets::kMeterAccessibleName, "Stereo sample peak meter, \u221260 to 0 dBFS");
    // No ASCII look-alikes slipped in.
    for (const std::string_view text : {widgets::kNoOutputHelp, widgets::kSamplePeakHelp, widgets::kMeterAccessibleName}) {
        // Searching for the single byte is enough in UTF-8, because the bytes of a multi-byte
        // character are all 0x80 or above and cannot match an ASCII hyphen.
        EXPECT_EQ(text.find('-'), std::string_view::npos) << text;
    }
}

TEST(BusSidebarRowModelTest, CrossoverBadge) {
    struct Row {
        CrossoverConfig::FilterType type;
        float frequency;
        const char* badge;
    };
    // Frequencies round to whole hertz with halves going up: 178.5 is exact in a float and gives
    // 179, where rounding to even would give 178. NaN and infinity have no number to show, so a
    // dash takes its place after the filter prefix.
    const Row rows[] = {
        {CrossoverConfig::FilterType::highPass, 80.6f, "HP 81"},
        {CrossoverConfig::FilterType::lowPass, 178.5f, "LP 179"},
        {CrossoverConfig::FilterType::lowPass, 120.0f, "LP 120"},
        {CrossoverConfig::FilterType::highPass, std::numeric_limits<float>::quiet_NaN(), "HP \u2014"},
        {CrossoverConfig::FilterType::lowPass, std::numeric_limits<float>::infinity(), "LP \u2014"},
    };
    for (const Row& row : rows) {
        OutputBusConfig b = bus();
        b.crossover = crossover(row.type, row.frequency);
        EXPECT_EQ(BusSidebarRowModel::make(b, 0).crossoverBadge, std::optional<std::string>(row.badge));
    }
    // Without a crossover there is no badge at all, unlike the dash shown for an unusable
    // frequency.
    EXPECT_EQ(BusSidebarRowModel::make(bus(), 0).crossoverBadge, std::nullopt);
}

TEST(BusSidebarRowModelTest, BandCountPrecedenceAndEqBadge) {
    OutputBusConfig withBands = bus();
    withBands.userBands = PEQBandText(kThreeBands);
    // Answers for this one bus id and no other, so the expected 5 also proves that the lookup is
    // asked with the id of the right bus.
    const BandCountOverride five = [id = withBands.id](const Uuid& asked) -> std::optional<int> {
        return asked == id ? std::optional(5) : std::nullopt;
    };
    // An override that is asked but has no answer. The count then falls back to the bands in the
    // text, 3 for the bus above.
    const BandCountOverride silent = [](const Uuid&) -> std::optional<int> { return std::nullopt; };
    struct Row {
        const char* what;
        const OutputBusConfig& config;
        const BandCountOverride& override;
        std::optional<std::string> badge;
    };
    const OutputBusConfig plain = bus();
    const BandCountOverride none;
    const Row rows[] = {
        {"three bands in the text", withBands, none, "EQ\u00B73"},
        {"an override of 5", withBands, five, "EQ\u00B75"},
        {"an override without answer", withBands, silent, "EQ\u00B73"},
        {"no text, no override", plain, none, std::nullopt},
        {"no text, override without answer", plain, silent, std::nullopt},
    };
    for (const Row& row : rows) {
        const int count = sidebarBandCount(row.config, row.override);
        EXPECT_EQ(BusSidebarRowModel::make(row.config, count).eqBadge, row.badge) << row.what;
    }
    OutputBusConfig unreadable = bus();
    unreadable.userBands = PEQBandText("not bands");
    // Text that cannot be read as bands counts as zero instead of failing, and a count of zero
    // gives no badge.
    EXPECT_EQ(sidebarBandCount(unreadable, none), 0);
    EXPECT_EQ(BusSidebarRowModel::make(plain, 0).eqBadge, std::nullopt);
}

TEST(BusSidebarRowModelTest, DelayBadge) {
    struct Row {
        std::optional<double> delayMs;
        std::optional<std::string> badge;
    };
    // No delay and a delay of 0 both leave the badge out. The nearest double to 1.255 lies
    // slightly below it, so plain two-digit formatting would give 1.25; the expected 1.26 needs
    // rounding by the decimal value as written.
    const Row rows[] = {
        {std::nullopt, std::nullopt},
        {0.0, std::nullopt},
        {2.5, "\u0394" "2.50ms"},
        {1.25, "\u0394" "1.25ms"},
        {1.255, "\u0394" "1.26ms"},
    };
    for (const Row& row : rows) {
        OutputBusConfig b = bus();
        b.delayMs = row.delayMs;
        // The -1 only labels the row without a delay in a failure message; it is not passed to the
        // model.
        EXPECT_EQ(BusSidebarRowModel::make(b, 0).delayBadge, row.badge) << row.delayMs.value_or(-1.0);
    }
}

TEST(BusSidebarRowModelTest, StatusDotNamePolarityAndMute) {
    struct Row {
        bool enabled;
        std::uint32_t deviceID;
        bool waiting;
        ColorRole dot;
    };
    // Green needs an enabled bus with a nonzero device ID: with ID 0 the dot stays grey even when
    // the bus is enabled. Waiting turns the dot orange for a bus that would otherwise be green.
    const Row rows[] = {
        {true, 0, false, ColorRole::Grey},
        {true, 42, false, ColorRole::Green},
        {false, 0, false, ColorRole::Grey},
        {false, 42, false, ColorRole::Grey},
        // Processing runs without it: never green.
        {true, 42, true, ColorRole::Orange},
    };
    for (const Row& row : rows) {
        OutputBusConfig b = bus();
        b.isEnabled = row.enabled;
        b.deviceID = row.deviceID;
        const BusSidebarRowModel model = BusSidebarRowModel::make(b, 0, row.waiting);
        EXPECT_EQ(model.dotColor, row.dot) << row.enabled << " " << row.deviceID << " " << row.waiting;
        EXPECT_EQ(model.waiting, row.waiting);
    }
    OutputBusConfig b = bus();
    b.polarityInverted = true;
    b.isMuted = true;
    // Leaves out the waiting argument, which the calls above pass explicitly.
    const BusSidebarRowModel model = BusSidebarRowModel::make(b, 0);
    EXPECT_EQ(model.id, b.id);
    EXPECT_EQ(model.name, "Mains");
    // The model carries only a flag for polarity; the character to draw is the separate constant
    // checked below.
    EXPECT_TRUE(model.polarityBadge);
    EXPECT_TRUE(model.muted);
    EXPECT_EQ(widgets::kPolarityBadge, "\u00F8");
    EXPECT_FALSE(BusSidebarRowModel::make(bus(), 0).polarityBadge);
}

}  // namespace
}  // namespace veltro
