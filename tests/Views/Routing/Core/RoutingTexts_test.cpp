/*
 * Checks the free functions that turn buses, devices and settings into what the routing views
 * show: the editor's target, the offered devices, and the texts for volume, delay, distance,
 * correction filter and enabled toggle. No controller runs here; small builders make the inputs
 * and most tests walk a table of input and exact expected text. Only the distance line reads a
 * setting, which comes from an in-memory store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Models/UserPreferences.hpp"
#include "Platform/Files/Settings.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"

namespace veltro::routing {
namespace {

AudioOutputDevice device(AudioObjectID id, std::string uid, std::string name, std::uint32_t channels = 2,
                         double rate = 48000.0) {
    return AudioOutputDevice{.id = id, .uid = std::move(uid), .name = std::move(name), .channelCount = channels, .sampleRate = rate};
}

// The device id defaults to a nonzero value; the disconnected case passes 0 instead.
OutputBusConfig bus(std::string name, std::string uid, AudioObjectID deviceID = 1) {
    OutputBusConfig b(std::move(name), std::move(uid));
    b.deviceID = deviceID;
    return b;
}

std::vector<std::string> labels(const std::vector<OfferedDevice>& offered) {
    std::vector<std::string> out;
    for (const auto& o : offered) out.push_back(o.label);
    return out;
}

TEST(RoutingTextsTest, TheEditorPaneEditsTheSelectedBusAtItsFirstPosition) {
    const std::vector<OutputBusConfig> buses = {bus("Mains", "a"), bus("Sub", "b"), bus("Rear", "c")};
    EXPECT_EQ(editorTarget(buses, std::nullopt), std::nullopt) << "nothing selected";
    EXPECT_EQ(editorTarget({}, buses[0].id), std::nullopt) << "empty list";
    EXPECT_EQ(editorTarget(buses, Uuid::random()), std::nullopt) << "a selection naming no bus";
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(editorTarget(buses, buses[0].id), (EditorTarget{buses[0].id, 0}));
    EXPECT_EQ(editorTarget(buses, buses[2].id), (EditorTarget{buses[2].id, 2}));

    // The list becomes Mains, Sub, Rear, Sub with one id at positions 1 and 3; the target must be
    // 1.
    std::vector<OutputBusConfig> repeated = buses;
    repeated.push_back(buses[1]);
    EXPECT_EQ(editorTarget(repeated, buses[1].id), (EditorTarget{buses[1].id, 1})) << "the first of a repeated id";
}

TEST(RoutingTextsTest, OfferedDevicesAreTheOnesNoBusClaims) {
    const std::vector<AudioOutputDevice> devices = {
        device(11, "alsa:usb:AB12CD34:0", "Speaker"), device(12, "alsa:hdmi", "HDMI Out", 8, 44100.0),
        device(13, "alsa:usb:EF56GH78:0", "Speaker"), device(14, "alsa:spdif", "S/PDIF")};

    struct Case {
        const char* what;
        std::vector<OutputBusConfig> buses;
        std::vector<AudioObjectID> offered;
    };
    // Id 0 and disabled, yet its UID still equals that of device 12, so 12 drops out of the offer:
    // a claim rests on the UID, not on the bus being live.
    OutputBusConfig disconnected = bus("Gone", "alsa:hdmi", 0);
    disconnected.isEnabled = false;
    // An offset of 2 moves the bus to a later channel pair, but the whole device still counts as
    // taken.
    OutputBusConfig secondPair = bus("Rear", "alsa:spdif");
    secondPair.deviceChannelOffset = 2;
    const Case cases[] = {
        {"no buses", {}, {11, 12, 13, 14}},
        {"a disconnected, disabled bus still claims its device", {disconnected}, {11, 13, 14}},
        {"one bus per device, whatever its pair", {secondPair}, {11, 12, 13}},
        {"exact comparison", {bus("Case", "ALSA:HDMI"), bus("Space", "alsa:hdmi ")}, {11, 12, 13, 14}},
        {"everything used",
         {bus("A", "alsa:usb:AB12CD34:0"), bus("B", "alsa:hdmi"), bus("C", "alsa:usb:EF56GH78:0"), bus("D", "alsa:spdif")},
         {}},
    };
    for (const Case& c : cases) {
        // Collected in offer order, so each case also checks that the devices keep the order of
        // the input list.
        std::vector<AudioObjectID> ids;
        for (const auto& o : offeredDevices(c.buses, devices)) ids.push_back(o.device.id);
        EXPECT_EQ(ids, c.offered) << c.what;
    }
    EXPECT_TRUE(offeredDevices({bus("A", "x")}, {}).empty()) << "no devices";

    // Equal names are told apart against the whole list, also when only one of them is offered.
    const auto one = offeredDevices({bus("Left", "alsa:usb:AB12CD34:0")}, devices);
    // The bus claims the first Speaker, leaving device 13 as the only one offered by that name. It
    // still carries GH78, the end of its UID's serial part before the final ":0", while the unique
    // names stay bare.
    EXPECT_EQ(labels(one), (std::vector<std::string>{"HDMI Out", "Speaker \u2026GH78", "S/PDIF"}));
    EXPECT_EQ(one[0].detail, "8ch @ 44100Hz");
}

TEST(RoutingTextsTest, TheDeviceLineHasNoSpacesAndTheRatesWholeNumber) {
    struct Case {
        std::uint32_t channels;
        double rate;
        const char* text;
    };
    // The fraction is cut, not rounded: 88200.9 gives 88200. Rates that are not finite show a
    // dash, and the last row needs more than 32 bits for its rate.
    const Case cases[] = {
        {2, 48000.0, "2ch @ 48000Hz"},
        {8, 44100.0, "8ch @ 44100Hz"},
        {2, 88200.9, "2ch @ 88200Hz"},
        {2, std::nan(""), "2ch @ \u2014Hz"},
        {1, std::numeric_limits<double>::infinity(), "1ch @ \u2014Hz"},
        {4294967295u, 1e12, "4294967295ch @ 1000000000000Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(deviceLine(device(1, "u", "n", c.channels, c.rate)), c.text) << c.text;
}

TEST(RoutingTextsTest, VolumeTextShowsMinusInfinityAtTheSlidersFloorAndASignAboveIt) {
    struct Case {
        float db;
        const char* text;
    };
    // The floor is -60, so -80 and -60 read alike while -59.5 is a number. The sign follows the
    // value before rounding: -0.04 keeps its minus as -0.0, and 0 gets a plus. 20 is shown as
    // given, not clamped.
    const Case cases[] = {
        {-80.0f, "-\u221E dB"}, {-60.0f, "-\u221E dB"}, {-59.5f, "-59.5 dB"}, {-6.3f, "-6.3 dB"},
        {-0.04f, "-0.0 dB"},    {0.0f, "+0.0 dB"},      {0.26f, "+0.3 dB"},   {12.0f, "+12.0 dB"},
        {20.0f, "+20.0 dB"},
    };
    for (const Case& c : cases) EXPECT_EQ(volumeText(c.db), c.text) << c.db;
}

TEST(RoutingTextsTest, DelayTextAndDistanceLine) {
    InMemorySettings settings;
    struct Case {
        std::optional<double> ms;
        bool imperial;
        const char* delay;
        std::optional<std::string> distance;
    };
    // The distances fit 343 m per second: 3 ms is 1.029 m, shown as 1.03 m or 3.4 ft, and 0.4 ms
    // is 13.7 cm, or 5.4 in. Short distances use cm or inches, longer ones m or feet. A delay of
    // zero or none has no distance line, though its delay text still reads 0.00 ms.
    const Case cases[] = {
        {std::nullopt, false, "0.00 ms", std::nullopt},
        {0.0, false, "0.00 ms", std::nullopt},
        {0.05, false, "0.05 ms", "\u2248 2 cm physical distance"},
        {1.0, false, "1.00 ms", "\u2248 34 cm physical distance"},
        {3.0, false, "3.00 ms", "\u2248 1.03 m physical distance"},
        {7.5, false, "7.50 ms", "\u2248 2.57 m physical distance"},
        {10.0, false, "10.00 ms", "\u2248 3.43 m physical distance"},
        {100.0, false, "100.00 ms", "\u2248 34.30 m physical distance"},
        {0.4, true, "0.40 ms", "\u2248 5.4 in physical distance"},
        {3.0, true, "3.00 ms", "\u2248 3.4 ft physical distance"},
        {std::nullopt, true, "0.00 ms", std::nullopt},
    };
    for (const Case& c : cases) {
        // Written for each row because the store is shared and would otherwise keep the previous
        // row's units.
        settings.setBool(UserPreferences::Key::useImperialUnits, c.imperial);
        EXPECT_EQ(delayText(c.ms), c.delay);
        EXPECT_EQ(distanceLine(c.ms, settings), c.distance) << c.delay << " imperial " << c.imperial;
    }
    // The last row left the key set to true, so it has to be removed to test the default.
    settings.remove(UserPreferences::Key::useImperialUnits);
    EXPECT_EQ(distanceLine(1.0, settings), "\u2248 34 cm physical distance") << "absent reads metric";
}

// The bus editor reports a correction filter as playing only while it does; one that did not load
// is marked missing with why.
TEST(RoutingTextsTest, TheCorrectionFilterLineSaysWhetherItPlays) {
    // 53.3 ms is 2560 samples at 48000 Hz, less than the 85.3 ms that 4096 taps span, so the delay
    // shown is not simply the filter's length.
    const BusCorrectionFIR filter{"Room correction wizard", 4096, 48000.0, "taps.wav"};
    EXPECT_EQ(correctionFilterState(filter, true, std::nullopt), "4096 taps at 48000 Hz, delays every output 53.3 ms");
    EXPECT_EQ(correctionFilterState(filter, false, std::nullopt), "4096 taps at 48000 Hz, delays every output 53.3 ms (not playing)");
    // A load error replaces the whole line, taps and delay included, instead of being added to it.
    EXPECT_EQ(correctionFilterState(filter, false, std::string("cannot open taps.wav: No such file or directory")),
              "Missing: cannot open taps.wav: No such file or directory");
}

// The argument says whether enabling is allowed. It decides both the lock and the tooltip, so the
// two must change together; the tooltips are C strings, compared by content.
TEST(RoutingTextsTest, TheEnabledToggleIsLockedWithItsReasonWhenTheControllerWouldRefuse) {
    const EnabledToggle open = enabledToggle(true);
    EXPECT_TRUE(open.enabled);
    EXPECT_STREQ(open.toolTip, "Enable or silence this output");
    const EnabledToggle locked = enabledToggle(false);
    EXPECT_FALSE(locked.enabled);
    EXPECT_STREQ(locked.toolTip, "Stop processing to enable this output");
}

}  // namespace
}  // namespace veltro::routing
