/*
 * Tests the plain data behind the device list of a bus: busDeviceEntries turns the bus and the
 * listed devices into ordered rows of text and uid, and says which row is selected.
 * deviceEntryText writes one such text and takes the device list too, since a name shared within
 * it needs a suffix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Views/Widgets/Controls/Core/BusDeviceEntries.hpp"
#include "Views/Support/Core/ViewTexts.hpp"

namespace veltro {
namespace {

// All devices get id 0, so the tests tell them apart by uid.
AudioOutputDevice device(std::string uid, std::string name, std::uint32_t channels = 2, double rate = 48000.0) {
    return AudioOutputDevice{.id = 0, .uid = std::move(uid), .name = std::move(name), .channelCount = channels, .sampleRate = rate};
}

std::vector<std::string> texts(const BusDeviceEntries& e) {
    std::vector<std::string> out;
    for (const auto& entry : e.entries) out.push_back(entry.text);
    return out;
}

const std::vector<AudioOutputDevice> kDesk = {device("usb:desk", "Desk Monitor"), device("usb:sub", "Sub", 8, 96000.0)};

TEST(BusDeviceEntriesTest, APresentDeviceIsSelectedWithoutADisconnectedEntry) {
    const OutputBusConfig bus("Living", "usb:sub");
    const auto entries = busDeviceEntries(bus, kDesk);
    EXPECT_EQ(texts(entries), (std::vector<std::string>{"Desk Monitor \u2022 48000 Hz \u2022 2 ch", "Sub \u2022 96000 Hz \u2022 8 ch"}));
    EXPECT_EQ(entries.entries[0].uid, "usb:desk");
    EXPECT_EQ(entries.entries[1].uid, "usb:sub");
    EXPECT_EQ(entries.selected, 1u);
}

TEST(BusDeviceEntriesTest, AnAbsentDeviceGetsAFirstDisconnectedEntryCarryingItsUid) {
    const OutputBusConfig bus("Kitchen & Bar", "usb:gone");
    struct Case {
        std::vector<AudioOutputDevice> devices;
        std::size_t count;
    };
    // The count is the number of devices plus one: 2 + 1, 0 + 1 and 1 + 1. In the last case
    // USB:GONE must not match usb:gone, so uids are compared with regard to case.
    for (const Case& c : {Case{kDesk, 3}, Case{{}, 1}, Case{{device("USB:GONE", "Other")}, 2}}) {
        const auto entries = busDeviceEntries(bus, c.devices);
        ASSERT_EQ(entries.entries.size(), c.count);
        EXPECT_EQ(entries.entries[0], (BusDeviceEntry{"Disconnected \u2022 Kitchen & Bar", "usb:gone"}));
        EXPECT_EQ(entries.selected, 0u);
    }
}

// The suffix is the last four characters of the uid part before the final ":0", so AB12CD34 gives
// CD34. The bus sits on the listed HDMI device, which keeps a disconnected row out of the three.
TEST(BusDeviceEntriesTest, SharedNamesAreToldApartByTheSerialSuffixUniqueNamesStayPlain) {
    const std::vector<AudioOutputDevice> devices = {device("alsa:usb:AB12CD34:0", "Speaker"),
                                                    device("alsa:usb:EF56GH78:0", "Speaker"),
                                                    device("alsa:hdmi", "HDMI Out")};
    const auto entries = busDeviceEntries(OutputBusConfig("A", "alsa:hdmi"), devices);
    EXPECT_EQ(texts(entries), (std::vector<std::string>{"Speaker \u2026CD34 \u2022 48000 Hz \u2022 2 ch",
                                                        "Speaker \u2026GH78 \u2022 48000 Hz \u2022 2 ch",
                                                        "HDMI Out \u2022 48000 Hz \u2022 2 ch"}));
}

// The fraction is cut, not rounded: 48000.7 gives 48000. NaN and the infinities have no whole part
// and show a dash.
TEST(BusDeviceEntriesTest, TheRateShowsItsWholePartAndNeverConvertsOutOfRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double rate;
        std::string text;
    };
    for (const Row& row : {Row{44100.0, "44100"}, Row{48000.7, "48000"}, Row{0.4, "0"},
                           Row{std::nan(""), "\u2014"}, Row{inf, "\u2014"}, Row{-inf, "\u2014"}}) {
        const AudioOutputDevice d = device("u", "D", 2, row.rate);
        EXPECT_EQ(deviceEntryText(d, {d}), "D \u2022 " + row.text + " Hz \u2022 2 ch") << row.rate;
    }
    // A rate beyond every integer type is written with its exact digits.
    const AudioOutputDevice huge = device("u", "D", 4294967295u, 1e300);
    const std::string text = deviceEntryText(huge, {huge});
    EXPECT_EQ(text, "D \u2022 " + support::wholeNumber(1e300) + " Hz \u2022 4294967295 ch");
    EXPECT_EQ(support::wholeNumber(1e300).size(), 301u);
    // The double nearest to 1e300 is not a round number; its own digits are expected, not a 1
    // padded with zeros.
    EXPECT_EQ(support::wholeNumber(1e300).rfind("10000000000000000525", 0), 0u);
}

}  // namespace
}  // namespace veltro
