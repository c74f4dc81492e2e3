/*
 * Checks the texts and colour roles of the hardware page as plain functions of buses and devices.
 * A bus belongs to a device only if their UIDs are equal. From that follow whether it is
 * connected, the names listed beside a device and how strongly the device is drawn. The device
 * line, the lock row and the list title are compared as whole strings.
 */
#include "Views/MixerPages/Hardware/Core/HardwareTexts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltro::mixerpages {
namespace {

// Channel count and rate are fixed because the tests that use this only depend on which device a
// UID finds.
AudioOutputDevice detectedDevice(std::uint32_t id, const std::string& uid, const std::string& name) {
    AudioOutputDevice d;
    d.id = id;
    d.uid = uid;
    d.name = name;
    d.channelCount = 2;
    d.sampleRate = 48000.0;
    return d;
}

TEST(HardwareTexts, ConnectedMeansAnExactUidMatchAmongTheDetectedDevices) {
    const std::vector<AudioOutputDevice> devices{detectedDevice(7, "usb:Desk", "Desk"), detectedDevice(9, "usb:sub", "Sub")};
    OutputBusConfig stale("Stale number", "usb:Desk");
    stale.deviceID = 1234;  // not the device's number: the UID alone decides
    // The failing cases differ from a real UID by one capital letter, by a missing last letter or
    // by being empty, so a match that ignores case or accepts a prefix would be caught.
    const struct {
        OutputBusConfig bus;
        bool connected;
    } cases[] = {
        {stale, true},
        {OutputBusConfig("Sub", "usb:sub"), true},
        {OutputBusConfig("Lower case", "usb:desk"), false},
        {OutputBusConfig("Prefix", "usb:Des"), false},
        {OutputBusConfig("Empty", ""), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isConnected(c.bus, devices), c.connected) << c.bus.name;
    EXPECT_FALSE(isConnected(OutputBusConfig("Any", "usb:sub"), {}));
}

TEST(HardwareTexts, UsersJoinTheBusNamesOnADeviceInListOrder) {
    const std::vector<OutputBusConfig> buses{OutputBusConfig("A", "usb:desk"), OutputBusConfig("Sub", "usb:sub"),
                                             OutputBusConfig("B", "usb:desk"), OutputBusConfig("Other", "usb:Desk")};
    // "Sub" stands between A and B in the list and is skipped. "Other" is left out because its UID
    // has a capital D.
    EXPECT_EQ(deviceUsers("usb:desk", buses), (DeviceUsers{"A, B", ColorRole::Secondary}));
    EXPECT_EQ(deviceUsers("usb:sub", buses), (DeviceUsers{"Sub", ColorRole::Secondary}));
    EXPECT_EQ(deviceUsers("usb:none", buses), (DeviceUsers{"unused", ColorRole::Tertiary}));
    EXPECT_EQ(deviceUsers("usb:desk", {}), (DeviceUsers{"unused", ColorRole::Tertiary}));
    // Only the colour is checked, since a lone unnamed bus has no name to show and the colour is
    // what still marks the device as used.
    EXPECT_EQ(deviceUsers("usb:x", {OutputBusConfig("", "usb:x")}).color, ColorRole::Secondary) << "an unnamed bus is a user";
}

// A used device stands out: its name at full contrast, an unused one's a step fainter.
TEST(HardwareTexts, UsedDevicesAreEmphasisedOverUnusedOnes) {
    const DeviceRoles used{ColorRole::Primary, ColorRole::Secondary}, unused{ColorRole::Secondary, ColorRole::Tertiary};
    const std::vector<OutputBusConfig> buses{OutputBusConfig("Mains", "usb:desk"), OutputBusConfig("unused", "usb:odd"),
                                             OutputBusConfig("", "usb:blank")};
    EXPECT_EQ(deviceRoles(deviceUsers("usb:desk", buses)), used);
    EXPECT_EQ(deviceRoles(deviceUsers("usb:none", buses)), unused);
    // The users text is the same word as for a device without buses, so the roles have to come
    // from the colour and not from the text.
    EXPECT_EQ(deviceRoles(deviceUsers("usb:odd", buses)), used) << "a bus named \"unused\" still uses it";
    EXPECT_EQ(deviceRoles(deviceUsers("usb:blank", buses)), used);
}

TEST(HardwareTexts, DeviceLineTruncatesTheRateTowardZero) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 47999.9 must give 47999 and not round up to 48000. 1e20 is larger than a 64-bit integer can
    // hold, so converting the rate to one would overflow. NaN and the infinities have no whole
    // part to print and become a dash.
    const struct {
        std::uint32_t channels;
        double rate;
        const char* text;
    } cases[] = {
        {2, 48000.0, "2 ch \u00b7 48000 Hz"},
        {2, 44100.0, "2 ch \u00b7 44100 Hz"},
        {8, 47999.9, "8 ch \u00b7 47999 Hz"},
        {4294967295u, 1e20, "4294967295 ch \u00b7 100000000000000000000 Hz"},
        {0, 0.0, "0 ch \u00b7 0 Hz"},
        {2, std::numeric_limits<double>::quiet_NaN(), "2 ch \u00b7 \u2014 Hz"},
        {2, kInf, "2 ch \u00b7 \u2014 Hz"},
        {2, -kInf, "2 ch \u00b7 \u2014 Hz"},
    };
    for (const auto& c : cases) EXPECT_EQ(hardwareDeviceLine(c.channels, c.rate), c.text) << c.rate;
}

TEST(HardwareTexts, LockRowFollowsProcessing) {
    // The button names what a press will do, so it reads Start while stopped and Stop while
    // running.
    EXPECT_EQ(lockRow(false), (LockRow{"lock.open", "Processing stopped \u2014 devices can be changed", ColorRole::Secondary,
                                       "Start processing"}));
    EXPECT_EQ(lockRow(true), (LockRow{"lock.fill", "Processing is running \u2014 stop it to change devices", ColorRole::Orange,
                                      "Stop processing"}));
    EXPECT_EQ(detectedTitle(0), "Detected output devices (0)");
    EXPECT_EQ(detectedTitle(12), "Detected output devices (12)");
}

}  // namespace
}  // namespace veltro::mixerpages
