/*
 * Checks how output devices are labelled, listed and kept up to date. The OutputDeviceManager
 * reads the device list when constructed and on refresh, and it installs listeners for the list
 * and for each listed device. Simulated events wait on the executor until runPending; they then
 * either refresh the manager or, if onDevicesChanged is set, only call that. Tests therefore have
 * to run pending events before looking at their effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;

namespace {

// The default is one stream with two channels. Passing an empty list makes a device without
// output, like the microphone below.
SimulatedDeviceSpec spec(std::string uid, std::string name, std::vector<SimulatedStreamSpec> streams = {{2, 0}}) {
    SimulatedDeviceSpec s;
    s.uid = std::move(uid);
    s.name = std::move(name);
    s.outputStreams = std::move(streams);
    return s;
}

struct DeviceManagerRig {
    VirtualClock clock{0};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hw{executor};
};

std::vector<std::string> uids(const std::vector<AudioOutputDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.uid);
    return out;
}

}  // namespace

// A label gains the last four characters of the serial only when another device in the list has
// the same name but a different uid.
TEST(AudioOutputDevice, LabelsTellApartDevicesThatShareAName) {
    const AudioOutputDevice a{1, "USBAudioEngine:Maker:USB Audio:AB12CD34:1", "USB Audio", 2, 48000};
    const AudioOutputDevice b{2, "USBAudioEngine:Maker:USB Audio:EF56GH78:1", "USB Audio", 2, 48000};
    const AudioOutputDevice c{3, "BuiltInSpeakerDevice", "Speakers", 2, 48000};
    const std::vector<AudioOutputDevice> list{a, b, c};
    EXPECT_EQ(a.label(list), "USB Audio \u2026CD34");
    EXPECT_EQ(b.label(list), "USB Audio \u2026GH78");
    EXPECT_EQ(c.label(list), "Speakers");
    EXPECT_EQ(a.label({a, a}), "USB Audio");  // listed twice with the same UID

    const struct {
        // With at least four non-empty fields between colons, the next-to-last field supplies the
        // suffix, as z does in x:y:z:w. Otherwise the whole uid does: a::b:c has only three such
        // fields and gives ":b:c". Four characters are kept, not four bytes, so the two-byte é
        // stays whole.
        const char* uid;
        const char* suffix;
    } suffixes[] = {
        {"BuiltInSpeakerDevice", "vice"},
        {"a::b:c", ":b:c"},
        {"x:y:z:w", "z"},
        {"abc", "abc"},
        {"", ""},
        {"p:q:r:caf\u00e9s:1", "af\u00e9s"},
    };
    for (const auto& s : suffixes) EXPECT_EQ((AudioOutputDevice{0, s.uid, "", 0, 0}.serialSuffix()), s.suffix) << s.uid;

    // Identity rests on the uid alone, and the hash must agree with that or equal devices would be
    // lost in hashed containers.
    EXPECT_EQ(a, (AudioOutputDevice{99, a.uid, "Other", 8, 96000}));
    EXPECT_EQ(AudioOutputDeviceHash{}(a), AudioOutputDeviceHash{}(AudioOutputDevice{99, a.uid, "", 0, 0}));
}

TEST(OutputDeviceManager, ListsOnlyLiveOutputDevicesOfOtherPrograms) {
    DeviceManagerRig rig;
    const AudioObjectID speakers = rig.hw.addDevice(spec("spk", "Studio Speakers Output"));
    rig.hw.addDevice(spec("mic", "Microphone", {}));
    rig.hw.addDevice(spec("zero", "Null", {{0, 0}}));
    const AudioObjectID dead = rig.hw.addDevice(spec("dead", "Dead"));
    rig.hw.setAlive(dead, false);
    // Channels are summed over the streams: 2 + 6 = 8.
    const AudioObjectID noName = rig.hw.addDevice(spec("noname", "X", {{2, 0}, {6, 0}}));
    rig.hw.injectFault(SimulatedFault::DeviceName, audiostatus::kNoData, noName);
    rig.hw.injectFault(SimulatedFault::NominalSampleRate, audiostatus::kIO, noName);
    // An unreadable uid does not hide a device; it is listed with an empty one.
    const AudioObjectID noUid = rig.hw.addDevice(spec("hidden-uid", "Headphones"));
    rig.hw.injectFault(SimulatedFault::DeviceUID, audiostatus::kNoData, noUid);
    // Without a readable buffer layout the channel count is unknown, and the device is left out.
    const AudioObjectID layoutFails = rig.hw.addDevice(spec("layout", "Layout"));
    rig.hw.injectFault(SimulatedFault::BufferLayout, audiostatus::kIO, layoutFails);
    rig.hw.setDefaultOutputDevice(speakers);

    // This program's own capture device is listed by the hardware but hidden here.
    const auto tap = rig.hw.createSystemTap({{}, true});
    CaptureDeviceDescription capture;
    capture.uid = "ai.brindlecrest.veltro.dsp.aggregate.0F0F0F0F-0000-4000-8000-000000000000";
    capture.clockDeviceUID = "spk";
    capture.taps = {{rig.hw.tapUID(tap.value).value, false}};
    ASSERT_TRUE(rig.hw.createCaptureDevice(capture).ok());

    // Must come before the manager, whose constructor already logs the devices it finds.
    ScopedMemoryLog log;
    OutputDeviceManager manager(rig.hw);
    EXPECT_EQ(uids(manager.devices()), (std::vector<std::string>{"spk", "noname", ""}));
    const auto& d = manager.devices();
    // The trailing " Output" of the hardware's name is dropped.
    EXPECT_EQ(d[0].name, "Studio Speakers");
    EXPECT_EQ(d[0].id, speakers);
    EXPECT_EQ(d[1].name, "Unknown Device");
    EXPECT_EQ(d[1].channelCount, 8u);
    EXPECT_EQ(d[1].sampleRate, 48000.0);
    EXPECT_EQ(d[2].name, "Headphones");
    EXPECT_EQ(manager.defaultDevice()->uid, "spk");

    EXPECT_TRUE(log.sink().contains("OutputDeviceManager", "Found 3 output device(s)"));
    EXPECT_TRUE(log.sink().contains("OutputDeviceManager", "  Studio Speakers [spk] 2ch @ 48000.000000Hz"));
    EXPECT_TRUE(log.sink().contains("OutputDeviceManager", "  Unknown Device [noname] 8ch @ 48000.000000Hz"));

    // A failed listing empties the result, default device included, so that no outdated devices
    // remain.
    rig.hw.injectFault(SimulatedFault::DeviceList, audiostatus::kIO);
    manager.refresh();
    EXPECT_TRUE(manager.devices().empty());
    EXPECT_FALSE(manager.defaultDevice().has_value());
}

TEST(OutputDeviceManager, RefreshesItselfOnlyWhileNoCallbackIsInstalled) {
    DeviceManagerRig rig;
    const AudioObjectID a = rig.hw.addDevice(spec("a", "A"));
    OutputDeviceManager manager(rig.hw);
    ASSERT_EQ(uids(manager.devices()), (std::vector<std::string>{"a"}));

    // A device appears: the manager refreshes itself on the main executor.
    const AudioObjectID b = rig.hw.addDevice(spec("b", "B"));
    // The event is still queued, so the list has not changed yet.
    EXPECT_EQ(manager.devices().size(), 1u);
    rig.executor.runPending();
    EXPECT_EQ(uids(manager.devices()), (std::vector<std::string>{"a", "b"}));

    // With a callback installed, only the callback runs.
    int changes = 0;
    manager.onDevicesChanged = [&] { ++changes; };
    rig.hw.unplug(a);
    rig.executor.runPending();
    EXPECT_EQ(changes, 2);  // its alive listener and the device-list listener
    // The list stays as it was: whoever installs the callback has to call refresh.
    EXPECT_EQ(uids(manager.devices()), (std::vector<std::string>{"a", "b"}));
    rig.hw.setAlive(b, false);
    rig.executor.runPending();
    EXPECT_EQ(changes, 3);
    manager.refresh();
    EXPECT_TRUE(manager.devices().empty());
}

TEST(OutputDeviceManager, AliveListenersFollowTheDeviceSet) {
    DeviceManagerRig rig;
    const AudioObjectID a = rig.hw.addDevice(spec("a", "A"));
    rig.hw.addDevice(spec("b", "B"));
    // A baseline taken before the manager exists, so the checks count only its own listeners.
    const std::size_t before = rig.hw.listenerCount();
    {
        OutputDeviceManager manager(rig.hw);
        EXPECT_EQ(rig.hw.listenerCount(), before + 3);  // list + two alive
        // An installed callback stops the manager from refreshing itself, so the listeners change
        // only at the explicit refresh calls below.
        manager.onDevicesChanged = [] {};
        rig.hw.unplug(a);
        manager.refresh();
        // The list listener and the one on b remain.
        EXPECT_EQ(rig.hw.listenerCount(), before + 2);

        // A failed installation is retried at the next refresh.
        rig.hw.injectFault(SimulatedFault::AddAliveListener, audiostatus::kIO);
        const AudioObjectID c = rig.hw.addDevice(spec("c", "C"));
        manager.refresh();
        // The listener on c could not be added, which leaves the count as it was.
        EXPECT_EQ(rig.hw.listenerCount(), before + 2);
        rig.hw.clearFaults();
        manager.refresh();
        EXPECT_EQ(rig.hw.listenerCount(), before + 3);

        rig.executor.runPending();  // the list events of the unplug and the new device
        int changes = 0;
        manager.onDevicesChanged = [&] { ++changes; };
        rig.hw.setAlive(c, false);
        rig.executor.runPending();
        // The single call proves that the listener installed on the retry really works.
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(rig.hw.listenerCount(), before);  // all removed with the manager
}
