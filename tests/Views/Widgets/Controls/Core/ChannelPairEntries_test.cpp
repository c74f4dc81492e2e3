/*
 * Tests the rows from which a bus picks its channel pair on a device. channelPairEntries finds the
 * device by the uid of the bus, lists its whole pairs, adds the current offset if it is not among
 * them and selects it. channelPairLabel writes the text of a row, counting channels from 1 where
 * offsets count from 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Views/Widgets/Controls/Core/ChannelPairEntries.hpp"

namespace veltro {
namespace {

std::vector<AudioOutputDevice> listing(std::uint32_t channels) {
    return {AudioOutputDevice{.id = 7, .uid = "dev", .name = "Device", .channelCount = channels, .sampleRate = 48000.0}};
}

// The default uid matches the device from listing(), so a case with an empty device list is what
// makes the bus's device absent.
OutputBusConfig busAt(std::int64_t offset, std::string uid = "dev") {
    OutputBusConfig bus("Bus", std::move(uid));
    bus.deviceChannelOffset = offset;
    return bus;
}

std::vector<std::string> texts(const ChannelPairEntries& e) {
    std::vector<std::string> out;
    for (const auto& entry : e.entries) out.push_back(entry.text);
    return out;
}

TEST(ChannelPairEntriesTest, OffersThePairsOfTheDeviceAndTheCurrentOffset) {
    const std::vector<AudioOutputDevice> none;
    struct Case {
        const char* what;
        std::vector<AudioOutputDevice> devices;
        std::int64_t offset;
        std::vector<std::string> rows;
        std::size_t selected;
        bool usable;
    };
    // An offset n reads as channels n+1 and n+2, so offset 2 is "3–4". An offset that starts no
    // regular pair is put in by order: 1 on three channels lands after 0, while -3 comes first and
    // is selected at 0. A device with no channels, or none at all, still gets the "1–2" row but is
    // not usable.
    const Case cases[] = {
        {"eight channels", listing(8), 2, {"1\u20132", "3\u20134", "5\u20136", "7\u20138"}, 1, true},
        {"five channels: an odd last channel starts no pair", listing(5), 0, {"1\u20132", "3\u20134"}, 0, true},
        {"three channels", listing(3), 0, {"1\u20132"}, 0, true},
        {"three channels, odd offset", listing(3), 1, {"1\u20132", "2\u20133"}, 1, true},
        {"one channel", listing(1), 0, {"1 (mono)"}, 0, true},
        {"one channel, offset beyond it", listing(1), 2, {"1 (mono)", "3\u20134"}, 1, true},
        {"zero channels", listing(0), 0, {"1\u20132"}, 0, false},
        {"zero channels, other offset", listing(0), 4, {"1\u20132", "5\u20136"}, 1, false},
        {"not listed", none, 4, {"1\u20132", "5\u20136"}, 1, false},
        {"not listed, offset 0 is never mono", none, 0, {"1\u20132"}, 0, false},
        {"offset beyond a device that shrank", listing(2), 6, {"1\u20132", "7\u20138"}, 1, true},
        {"a negative offset from a file", listing(2), -3, {"-2\u2013-1", "1\u20132"}, 0, true},
    };
    for (const Case& c : cases) {
        const auto entries = channelPairEntries(busAt(c.offset), c.devices);
        EXPECT_EQ(texts(entries), c.rows) << c.what;
        EXPECT_EQ(entries.selected, c.selected) << c.what;
        EXPECT_EQ(entries.entries[entries.selected].offset, c.offset) << c.what;
        EXPECT_EQ(entries.deviceUsable, c.usable) << c.what;
        // Passing true disables the choice even for a usable device; with false it depends on the
        // device alone.
        EXPECT_FALSE(entries.enabled(true)) << c.what;
        EXPECT_EQ(entries.enabled(false), c.usable) << c.what;
    }
}

// The matching device with 4 channels stands between two that have 1. Taking the first in the list
// or the last match would give a single mono row instead of two pairs.
TEST(ChannelPairEntriesTest, OnlyTheFirstDeviceWithTheUidCountsAndOthersAreIgnored) {
    std::vector<AudioOutputDevice> devices = listing(4);
    devices.insert(devices.begin(), AudioOutputDevice{.id = 1, .uid = "other", .name = "Other", .channelCount = 1, .sampleRate = 48000.0});
    devices.push_back(AudioOutputDevice{.id = 9, .uid = "dev", .name = "Twin", .channelCount = 1, .sampleRate = 48000.0});
    EXPECT_EQ(texts(channelPairEntries(busAt(0), devices)), (std::vector<std::string>{"1\u20132", "3\u20134"}));
}

// At the top offset both channel numbers exceed the signed 64-bit range, and one below it just the
// second does, so the labels cannot come from plain 64-bit addition.
TEST(ChannelPairEntriesTest, LabelsAreExactAtTheEndsOfTheOffsetRange) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(channelPairLabel(top, false), "9223372036854775808\u20139223372036854775809");
    EXPECT_EQ(channelPairLabel(top - 1, false), "9223372036854775807\u20139223372036854775808");
    EXPECT_EQ(channelPairLabel(bottom, false), "-9223372036854775807\u2013-9223372036854775806");
    EXPECT_EQ(channelPairLabel(-1, false), "0\u20131");
    EXPECT_EQ(channelPairLabel(0, true), "1 (mono)");

    const auto entries = channelPairEntries(busAt(top), listing(2));
    EXPECT_EQ(texts(entries), (std::vector<std::string>{"1\u20132", "9223372036854775808\u20139223372036854775809"}));
    // The row keeps the offset itself unchanged; only its label goes past the range.
    EXPECT_EQ(entries.entries[1].offset, top);
}

}  // namespace
}  // namespace veltro
