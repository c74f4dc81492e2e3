/*
 * Checks the value type that describes an input device: the label shown for it, whether it counts
 * as a Continuity microphone, its equality and hash, and the fixed warning text. The device helper
 * fills in the same identity for each test and leaves the rate and transport open, so a difference
 * in a result comes from those two or from a field the test changes itself.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Measurement/Recording/AudioInputDevice.hpp"

using namespace veltro;

namespace {

AudioInputDevice device(double rate, std::uint32_t transport) {
    return AudioInputDevice{73, "usb-mic-1", "Measurement Mic", 2, rate, transport};
}

}  // namespace

TEST(AudioInputDevice, PickerLabelTruncatesTheRateAndMarksContinuity) {
    const struct {
        double rate;
        std::uint32_t transport;
        const char* label;
        bool continuity;
    } cases[] = {
        {44100.0, 0, "Measurement Mic \u2022 44100 Hz", false},
        {48000.9, 0x75736220 /* 'usb ' */, "Measurement Mic \u2022 48000 Hz", false},
        {44100.0, 0x6363776C /* 'ccwl' */, "Measurement Mic \u2022 44100 Hz \u2022 Continuity", true},
        {96000.0, 0x6363616D /* 'ccam' */, "Measurement Mic \u2022 96000 Hz \u2022 Continuity", true},
        {48000.0, 0x6363776D, "Measurement Mic \u2022 48000 Hz", false},
    };
    // 48000.9 must read 48000, so the rate is cut, not rounded. The last row's transport is one
    // above the 'ccwl' code and must not match.
    for (const auto& c : cases) {
        const AudioInputDevice d = device(c.rate, c.transport);
        EXPECT_EQ(d.pickerLabel(), c.label);
        EXPECT_EQ(d.isContinuityMicrophone(), c.continuity) << c.label;
    }
}

TEST(AudioInputDevice, EqualityAndHashOverAllSixFields) {
    const AudioInputDevice base = device(48000.0, 0);
    EXPECT_EQ(base, device(48000.0, 0));
    EXPECT_EQ(std::hash<AudioInputDevice>{}(base), std::hash<AudioInputDevice>{}(device(48000.0, 0)));

    std::vector<AudioInputDevice> variants(6, base);
    variants[0].id = 74;
    variants[1].uid = "";
    variants[2].name = "Unknown";
    variants[3].channelCount = 1;
    variants[4].sampleRate = 44100.0;
    variants[5].transport = 0x6363776C;
    std::unordered_set<AudioInputDevice> set{base};
    for (const auto& v : variants) {
        EXPECT_NE(v, base);
        set.insert(v);
    }
    // Base plus six variants, each differing in one field. A field left out of equality would
    // merge a variant into base and give 6.
    EXPECT_EQ(set.size(), 7u);
}

TEST(AudioInputDevice, ContinuityWarningIsExact) {
    const std::string_view warning = AudioInputDevice::continuityWarning;
    // The size is in bytes: each typographic mark takes three in UTF-8. The literal is split
    // before 55 because the hex escape would otherwise swallow those digits.
    EXPECT_EQ(warning.size(), 316u);
    EXPECT_EQ(warning,
              "Continuity mics enumerate under the phone\xE2\x80\x99s name (not \xE2\x80\x9CiPhone\xE2\x80\x9D). "
              "They sit near \xE2\x88\x92" "55 dBFS until the phone is the Mac\xE2\x80\x99s input and shows the "
              "Continuity screen. iOS Standard voice processing (even with Voice Isolation off) high-passes below "
              "~500 Hz and rolls off above ~7 kHz \xE2\x80\x94 unfit for absolute measurement.");
}
