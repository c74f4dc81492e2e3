/*
 * Pins the texts and starting values of the bus detail sheet: device line, band list, readouts,
 * delay distance and crossover defaults. The functions take plain values, a bus or a settings
 * store and return text or small records, so no window is needed. In the device line and the
 * readouts a number that is not finite becomes a dash with its unit kept, and stored values are
 * shown as they are rather than pulled into a control's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"

namespace veltro::mixerpages {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

AudioOutputDevice device(const std::string& uid, const std::string& name) {
    AudioOutputDevice d;
    d.uid = uid;
    d.name = name;
    return d;
}

// The rate is cut to whole hertz, not rounded: 44100.9 reads 44100. The 1e20 row is beyond any
// 64-bit integer, so converting the rate through one would break it.
TEST(BusDetailRulesTest, DeviceLineSpacesOnlyAroundTheDash) {
    const struct {
        std::uint32_t channels;
        double rate;
        const char* line;
    } cases[] = {
        {2, 48000.0, "Desk \u2014 2ch @ 48000Hz"},
        {8, 44100.9, "Desk \u2014 8ch @ 44100Hz"},
        {0, 0.0, "Desk \u2014 0ch @ 0Hz"},
        {4294967295u, 1e20, "Desk \u2014 4294967295ch @ 100000000000000000000Hz"},
        {2, kNaN, "Desk \u2014 2ch @ \u2014Hz"},
        {2, kInf, "Desk \u2014 2ch @ \u2014Hz"},
    };
    for (const auto& c : cases) EXPECT_EQ(detailDeviceLine("Desk", c.channels, c.rate), c.line) << c.rate;
}

// Uids are compared exactly, case included. Of two devices sharing a uid the earlier wins, and no
// match or an empty list gives a null pointer.
TEST(BusDetailRulesTest, TheListedDeviceIsTheFirstWithTheBusUID) {
    const std::vector<AudioOutputDevice> devices{device("a", "First"), device("b", "Second"), device("b", "Third")};
    OutputBusConfig bus("Sub", "b");
    ASSERT_NE(listedDevice(bus, devices), nullptr);
    EXPECT_EQ(listedDevice(bus, devices)->name, "Second");
    bus.deviceUID = "B";
    EXPECT_EQ(listedDevice(bus, devices), nullptr);
    EXPECT_EQ(listedDevice(bus, {}), nullptr);
}

TEST(BusDetailRulesTest, BandSummariesReadTheBusTextLeniently) {
    const auto bands = bandSummaries(PEQBandText(
        R"([{"type":"low_shelf","freq":120.7,"q":0.7071,"gain":-3},{"type":"peaking","freq":1000,"q":1.0,"gain":0},)"
        R"({"type":"tilt","freq":19999.99,"q":12.345,"gain":0.04},{"freq":50},{"type":"notch","freq":-50.5,"q":2,"gain":-0.04}])"));
    // The last member is true for a gain of zero or more and follows the number, not the text:
    // 0.04 and -0.04 both show 0.0 but differ in sign and flag. Halves go away from zero, so -50.5
    // reads -51.
    const std::vector<BandSummary> expected{
        {"1", "Low Shelf", "121 Hz", "Q 0.71", "-3.0 dB", false},
        {"2", "Peaking", "1000 Hz", "Q 1.00", "+0.0 dB", true},
        // A type no picker offers is kept in its place and shown as a dash.
        {"3", "\u2014", "20000 Hz", "Q 12.35", "+0.0 dB", true},
        // The object without a type is skipped; positions count the bands shown.
        {"4", "Notch", "-51 Hz", "Q 2.00", "-0.0 dB", false},
    };
    EXPECT_EQ(bands, expected);

    for (const std::optional<PEQBandText>& none :
         {std::optional<PEQBandText>(), std::optional<PEQBandText>("[]"), std::optional<PEQBandText>("not bands"),
          std::optional<PEQBandText>("{\"type\":\"peaking\"}"), std::optional<PEQBandText>("")})
        EXPECT_TRUE(bandSummaries(none).empty()) << (none ? none->text() : "none");
}

TEST(BusDetailRulesTest, ReadoutsShowStoredValuesUnclamped) {
    EXPECT_EQ(frequencyReadout(80.0f), "80 Hz");
    EXPECT_EQ(frequencyReadout(1200.0f), "1200 Hz");
    EXPECT_EQ(frequencyReadout(std::numeric_limits<float>::infinity()), "\u2014 Hz");
    EXPECT_EQ(frequencyReadout(std::numeric_limits<float>::quiet_NaN()), "\u2014 Hz");

    EXPECT_EQ(delayReadout(0.0), "0.00 ms");
    EXPECT_EQ(delayReadout(1.5), "1.50 ms");
    EXPECT_EQ(delayReadout(45.0), "45.00 ms");

    EXPECT_EQ(thresholdReadout(-3.0f), "-3.0 dB");
    EXPECT_EQ(thresholdReadout(-20.0f), "-20.0 dB");
    EXPECT_EQ(thresholdReadout(-0.1f), "-0.1 dB");

    // Whole decibels with halves away from zero: -6.5 gives -7, -6.4 gives -6 and -0.5 gives -1.
    EXPECT_EQ(capReadout(-6.5f), "-7 dB");
    EXPECT_EQ(capReadout(-6.4f), "-6 dB");
    EXPECT_EQ(capReadout(-0.5f), "-1 dB");
    EXPECT_EQ(capReadout(0.0f), "0 dB");
    EXPECT_EQ(capReadout(-70.0f), "-70 dB");
    EXPECT_EQ(capReadout(-std::numeric_limits<float>::infinity()), "\u2014 dB");
}

TEST(BusDetailRulesTest, DistanceOnlyForADelayAboveZeroInTheChosenUnits) {
    InMemorySettings settings;
    OutputBusConfig bus("Sub", "b");
    EXPECT_EQ(shownDelay(bus), 0.0);
    EXPECT_FALSE(delayDistance(shownDelay(bus), settings));
    EXPECT_FALSE(delayDistance(0.0, settings));
    EXPECT_FALSE(delayDistance(-1.0, settings));
    EXPECT_FALSE(delayDistance(kNaN, settings));
    bus.delayMs = 1.5;
    // Sound covers about 343 m in a second, so 1.5 ms is 0.0015 × 343 = 0.51 m, shown as 51 cm.
    EXPECT_EQ(delayDistance(shownDelay(bus), settings), std::optional<std::string>("\u2248 51 cm"));
    // The units are looked up at the call, so the same delay changes its text as soon as the
    // setting does.
    settings.set(UserPreferences::Key::useImperialUnits, true);
    EXPECT_EQ(delayDistance(1.5, settings), UserPreferences::formatDelayDistance(1.5, true));
}

TEST(BusDetailRulesTest, SwitchOnValuesAndSegmentTables) {
    const CrossoverConfig on = switchedOnCrossover();
    EXPECT_EQ(on.type, CrossoverConfig::FilterType::lowPass);
    EXPECT_EQ(on.frequency, 80.0f);
    EXPECT_EQ(on.order, 4);
    EXPECT_EQ(slopeSegments()[1].text, "24 dB");
    // A segment pairs a text with a filter order. One order is worth 6 dB per octave, so order 4
    // belongs to 24 dB.
    EXPECT_EQ(slopeSegments()[1].order, on.order);
    EXPECT_STREQ(enabledHelp(true), "Enable or silence this output");
    EXPECT_STREQ(enabledHelp(false), "Stop processing to enable this output");
}

}  // namespace
}  // namespace veltro::mixerpages
