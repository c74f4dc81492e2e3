/*
 * Drives the volume monitor against simulated audio devices, fake media keys and a virtual clock,
 * and compares what its callbacks report. The rig records every callback as a short text in one
 * list, so a test checks content, order and absence together. A test starts the monitor on a
 * chosen default device, changes the device, the key access or the processing state, runs the
 * executor and then takes the list. Keys are held only while processing runs, access is available
 * and the device has no settable volume of its own; a periodic check notices changes in those
 * conditions.
 */
#include "Controller/VolumeMonitor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Controller/KeyboardVolumeStatus.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Desktop/MediaKeys.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;
using namespace std::chrono_literals;

namespace {

// The expected texts come from the same function the program uses, so a change of wording does not
// break these tests. Read against the cases below, the flags are processing, key access, settable
// device volume and keys taken.
const std::string kInactive = KeyboardVolumeStatus::text(false, false, false, false);
const std::string kSystem = KeyboardVolumeStatus::text(true, true, true, false);
const std::string kActive = KeyboardVolumeStatus::text(true, true, false, true);
const std::string kUnavailable = KeyboardVolumeStatus::text(true, true, false, false);
const std::string kPermission = KeyboardVolumeStatus::text(true, false, false, false);

using Control = std::optional<SimulatedControl>;

// Simulated devices, fake volume keys and everything the monitor reports.
struct VolumeRig {
    // Order matters in this struct. The executor needs the clock, the hardware needs the executor,
    // and the two device members call addDevice, which needs the hardware. The monitor comes last
    // so that it is destroyed first, while the objects it refers to and the report list its
    // callbacks write to still exist.
    VirtualClock clock{1'000'000'000'000LL, 1'800'000'000.0};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    FakeMediaKeys keys;
    ScopedMemoryLog log;
    AudioObjectID settableDevice = addDevice("sim:settable", {SimulatedControl{true, 0.8f}, {}, {}});
    // Three empty controls mean no volume on any element, which is the condition for taking the
    // keys.
    AudioObjectID fixedDevice = addDevice("sim:multi-output", {Control{}, Control{}, Control{}});
    std::vector<std::string> reports;  // "volume 0.5", "mute 1", "status …", "key 0"
    std::optional<VolumeMonitor> monitor;

    // The array index is the element number. Unless told otherwise a device gets a settable mute
    // on element 0, initially off; a test that wants no mute must pass empty controls.
    AudioObjectID addDevice(const std::string& uid, std::array<Control, 3> volume,
                            std::array<Control, 3> mute = {SimulatedControl{true, 0.0f}, {}, {}}) {
        SimulatedDeviceSpec spec;
        spec.uid = uid;
        spec.name = uid;
        spec.volume = volume;
        spec.mute = mute;
        return hardware.addDevice(spec);
    }

    // The monitor on `defaultDevice`, its four callbacks recording.
    VolumeMonitor& start(AudioObjectID defaultDevice) {
        // The default device is set and its notification drained before the monitor exists, so the
        // monitor begins on that device and does not see the choice as a change.
        hardware.setDefaultOutputDevice(defaultDevice);
        executor.runPending();
        monitor.emplace(hardware, keys, executor);
        // Two fixed decimals keep the comparison independent of float digits: 0.5 is recorded as
        // "volume 0.50".
        monitor->onVolumeChanged = [this](float v) { reports.push_back("volume " + numtext::fixed(v, 2)); };
        monitor->onMuteChanged = [this](bool m) { reports.push_back(m ? "mute 1" : "mute 0"); };
        monitor->onKeyboardStatusChanged = [this](const std::string& s) { reports.push_back("status " + s); };
        // The key is recorded by its enum value; in the key event cases below 0 is up, 1 is down
        // and 2 is mute.
        monitor->onMediaKey = [this](MediaVolumeKey k) {
            reports.push_back("key " + numtext::integer(static_cast<int>(k)));
        };
        return *monitor;
    }
    // Runs the work that is already due, then hands over the list and leaves it empty, so the next
    // call returns only what came after this one. It does not call advance, so a test that wants a
    // timer tick must do that itself.
    std::vector<std::string> take() {
        executor.runPending();
        return std::exchange(reports, {});
    }
    // Built on take(), so volume, mute and key reports waiting in the list are discarded as well.
    // Use take() where those matter.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        // The prefix with its space is seven characters long, hence the cut at 7.
        for (const auto& r : take())
            if (r.rfind("status ", 0) == 0) out.push_back(r.substr(7));
        return out;
    }
};

using Reports = std::vector<std::string>;

}  // namespace

TEST(VolumeMonitor, TakeOverFollowsProcessingAccessAndTheDevice) {
    struct Case {
        const char* name;
        bool processing, available, armSucceeds, settableDevice;
        // A reference, so a row must name one of the constants above, which outlive the table; a
        // temporary text would not be a sound choice here.
        const std::string& status;
        bool armed;
    };
    // The rows also show which condition wins. With a settable device the keys stay free although
    // access and arming would both succeed, and with access but a failed arming the status is the
    // unavailable one, not the permission one.
    const Case cases[] = {
        {"stopped", false, true, true, false, kInactive, false},
        {"device volume", true, true, true, true, kSystem, false},
        {"keys taken", true, true, true, false, kActive, true},
        {"another program holds them", true, true, false, false, kUnavailable, false},
        {"no X11 session", true, false, true, false, kPermission, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeRig rig;
        rig.keys.availableValue = c.available;
        rig.keys.armResult = c.armSucceeds;
        VolumeMonitor& m = rig.start(c.settableDevice ? rig.settableDevice : rig.fixedDevice);
        EXPECT_EQ(rig.keys.armCalls, 0);  // nothing is taken before processing
        m.setProcessing(c.processing);
        // Exactly one status is expected, so starting the monitor must not add a report of its own
        // before processing is switched.
        EXPECT_EQ(rig.statuses(), std::vector<std::string>{c.status});
        EXPECT_EQ(m.isTapArmed(), c.armed);
        // The monitor's own flag and the state of the fake keys are checked separately, since one
        // could change without the other.
        EXPECT_EQ(rig.keys.isArmed(), c.armed);
    }
}

TEST(VolumeMonitor, SettableTestLooksAtElementsZeroToTwo) {
    const SimulatedControl settable{true, 0.5f};
    const SimulatedControl readOnly{false, 0.5f};
    struct Case {
        std::array<Control, 3> volume;
        bool writable;
    };
    // One settable element among the three is enough, wherever it stands. A control that exists
    // but is read-only counts the same as none: three read-only elements give false.
    const Case cases[] = {
        {{settable, {}, {}}, true},
        {{Control{}, settable, {}}, true},
        {{readOnly, readOnly, settable}, true},
        {{readOnly, readOnly, readOnly}, false},
        {{Control{}, Control{}, Control{}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        VolumeRig rig;
        const AudioObjectID device = rig.addDevice("sim:case", cases[i].volume);
        rig.start(device).setProcessing(true);
        // The status stands in for the test result. The fake keys can be armed here, so a device
        // without settable volume leads to the active text and one with it to the system text.
        EXPECT_EQ(rig.statuses(), std::vector<std::string>{cases[i].writable ? kSystem : kActive});
    }
}

TEST(VolumeMonitor, BindingDeliversNothingAndFollowsOnlyTheCurrentDevice) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.settableDevice);
    EXPECT_EQ(m.currentDeviceID(), rig.settableDevice);
    EXPECT_TRUE(rig.log.sink().contains("VolumeMonitor", "Volume monitoring active on device " +
                                                              numtext::integer(rig.settableDevice)));

    // The same device again: nothing at all, not even a status.
    rig.hardware.setDefaultOutputDevice(rig.settableDevice);
    EXPECT_EQ(rig.take(), Reports{});

    // Another device: a refresh, no value; a change queued on the old device before
    // the monitor re-bound is not delivered, nor any change after.
    rig.hardware.setDefaultOutputDevice(rig.fixedDevice);
    rig.hardware.setVolume(rig.settableDevice, 0, 0.3f);
    // The status is the inactive one because this test never starts processing.
    EXPECT_EQ(rig.take(), Reports{"status " + kInactive});
    rig.hardware.setMute(rig.settableDevice, 0, 1);
    EXPECT_EQ(rig.take(), Reports{});
    EXPECT_EQ(m.currentDeviceID(), rig.fixedDevice);

    // No default device: currentVolume and isMuted fall back.
    rig.hardware.setDefaultOutputDevice(0);
    // Device 0 stands for having no default output, and the notification must run before the
    // monitor lets go of the old device.
    rig.executor.runPending();
    EXPECT_EQ(m.currentDeviceID(), 0u);
    EXPECT_EQ(m.currentVolume(), 1.0f);
    EXPECT_FALSE(m.isMuted());
}

TEST(VolumeMonitor, EitherChangeDeliversVolumeThenMute) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.settableDevice);
    rig.hardware.setVolume(rig.settableDevice, 0, 0.5f);
    // A change of either control reports both values, volume first, so the unchanged mute state
    // appears here too.
    EXPECT_EQ(rig.take(), (Reports{"volume 0.50", "mute 0"}));
    rig.hardware.setMute(rig.settableDevice, 0, 1);
    EXPECT_EQ(rig.take(), (Reports{"volume 0.50", "mute 1"}));
    EXPECT_EQ(m.currentVolume(), 0.5f);
    EXPECT_TRUE(m.isMuted());

    // Volume only on element 1 and no mute: element 1 is read, the mute skipped.
    const AudioObjectID channelOnly =
        rig.addDevice("sim:channel-only", {Control{}, SimulatedControl{false, 0.25f}, {}}, {Control{}, {}, {}});
    rig.hardware.setDefaultOutputDevice(channelOnly);
    // Drops the status caused by the device switch, so the comparison below sees only the control
    // change.
    rig.take();
    EXPECT_EQ(m.currentVolume(), 0.25f);
    EXPECT_FALSE(m.isMuted());
    // Replacing the control on element 1 counts as a change even though it is not settable:
    // reading and reporting a volume do not depend on being able to write it.
    rig.hardware.setVolumeControl(channelOnly, 1, SimulatedControl{false, 0.75f});
    EXPECT_EQ(rig.take(), Reports{"volume 0.75"});
}

TEST(VolumeMonitor, AnArmedTakeOverIsKeptWhileNothingChanges) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    rig.take();
    m.refreshKeyboardControl();
    rig.executor.advance(VolumeMonitor::kPermissionInterval);
    // One status comes from the explicit refresh and one from the timer tick. The single arm call
    // is the one made when processing started, so neither evaluation took the keys again.
    EXPECT_EQ(rig.statuses(), (std::vector<std::string>{kActive, kActive}));  // every evaluation publishes
    EXPECT_EQ(rig.keys.armCalls, 1);
    EXPECT_EQ(rig.keys.disarmCalls, 0);
}

TEST(VolumeMonitor, TimerArmsOnceAccessIsGrantedAndGivesTheKeysBack) {
    VolumeRig rig;
    rig.keys.availableValue = false;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kPermission});

    // Still no access: the tick only publishes.
    rig.executor.advance(VolumeMonitor::kPermissionInterval);
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kPermission});
    // Without access the monitor must not even try to arm, so the count stays at zero and not just
    // the armed flag at false.
    EXPECT_EQ(rig.keys.armCalls, 0);

    // Access granted: armed at the next tick, not before.
    rig.keys.availableValue = true;
    // The previous advance ended exactly on a tick, so stopping 1 ms short of the next one and
    // then adding that millisecond pins the moment of arming to the tick.
    rig.executor.advance(VolumeMonitor::kPermissionInterval - 1ms);
    EXPECT_EQ(rig.keys.armCalls, 0);
    rig.executor.advance(1ms);
    EXPECT_TRUE(m.isTapArmed());
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kActive});

    // The device gains a settable volume: the keys go back within one tick.
    rig.hardware.setVolumeControl(rig.fixedDevice, 0, SimulatedControl{true, 1.0f});
    rig.executor.advance(VolumeMonitor::kPermissionInterval);
    EXPECT_FALSE(m.isTapArmed());
    EXPECT_FALSE(rig.keys.isArmed());
    // A volume report caused by the new control would be filtered out by statuses(), so what is
    // compared is the outcome of the evaluation alone.
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kSystem});

    // Access withdrawn while armed: given back at the next tick.
    rig.hardware.setVolumeControl(rig.fixedDevice, 0, Control{});
    // Removing the control makes the device fixed again, and the tick takes the keys back. This is
    // the armed state that the loss of access below needs as its start.
    rig.executor.advance(VolumeMonitor::kPermissionInterval);
    EXPECT_TRUE(m.isTapArmed());
    rig.take();
    rig.keys.availableValue = false;
    rig.executor.advance(VolumeMonitor::kPermissionInterval);
    EXPECT_FALSE(m.isTapArmed());
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kPermission});
}

TEST(VolumeMonitor, SwitchingToADeviceWithVolumeGivesTheKeysBackAtOnce) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    rig.take();
    rig.hardware.setDefaultOutputDevice(rig.settableDevice);
    // The clock is not advanced, so the keys must go back as part of the device change itself and
    // not at the next tick.
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kSystem});
    EXPECT_FALSE(rig.keys.isArmed());
}

TEST(VolumeMonitor, StoppingGivesTheKeysBackAndEndsTheTimer) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    rig.take();
    m.setProcessing(false);
    EXPECT_FALSE(rig.keys.isArmed());
    // Exactly one release: the stop must not give back the keys twice.
    EXPECT_EQ(rig.keys.disarmCalls, 1);
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kInactive});
    // Four intervals with no report show that the check no longer runs. The pending count below is
    // stricter, as it would also catch a job that runs and reports nothing.
    rig.executor.advance(4 * VolumeMonitor::kPermissionInterval);
    EXPECT_EQ(rig.take(), Reports{});
    EXPECT_EQ(rig.executor.pendingCount(), 0u);
}

TEST(VolumeMonitor, KeyEventsWhileArmed) {
    using E = MediaKeyEvent;
    const auto word = [](std::uint32_t code, bool pressed, bool repeat) { return E::dataWord(code, pressed, repeat); };
    struct Case {
        const char* name;
        E event;
        bool swallowed;
        const char* key;  // what reaches onMediaKey, or null
    };
    // Being swallowed and being acted on are separate results. Releases of the volume keys and
    // repeats of mute are swallowed but deliver nothing; a repeated mute would otherwise flip the
    // state back and forth while the key is held. Other key codes and other subtypes are not
    // swallowed. Codes 0, 1 and 7 arrive as keys 0, 1 and 2.
    const Case cases[] = {
        {"up", {E::Kind::Key, 8, word(0, true, false)}, true, "key 0"},
        {"down", {E::Kind::Key, 8, word(1, true, false)}, true, "key 1"},
        {"mute", {E::Kind::Key, 8, word(7, true, false)}, true, "key 2"},
        {"held up repeats", {E::Kind::Key, 8, word(0, true, true)}, true, "key 0"},
        {"held down repeats", {E::Kind::Key, 8, word(1, true, true)}, true, "key 1"},
        {"held mute toggles once", {E::Kind::Key, 8, word(7, true, true)}, true, nullptr},
        {"release", {E::Kind::Key, 8, word(0, false, false)}, true, nullptr},
        {"mute release", {E::Kind::Key, 8, word(7, false, false)}, true, nullptr},
        {"another key", {E::Kind::Key, 8, word(16, true, false)}, false, nullptr},
        {"another subtype", {E::Kind::Key, 7, word(0, true, false)}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each event, so no key state or report carries over from the case before.
        VolumeRig rig;
        rig.start(rig.fixedDevice).setProcessing(true);
        rig.take();
        EXPECT_EQ(rig.keys.inject(c.event), c.swallowed);
        EXPECT_EQ(rig.take(), c.key ? Reports{c.key} : Reports{});
    }
}

TEST(VolumeMonitor, DisabledNoticesReenableOnlyWhileArmedAndProcessing) {
    VolumeRig rig;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    for (auto kind : {MediaKeyEvent::Kind::DisabledByTimeout, MediaKeyEvent::Kind::DisabledByUserInput})
        EXPECT_FALSE(rig.keys.inject(MediaKeyEvent{kind, 0, 0}));
    // One re-enable for each of the two notices. The notices themselves are not swallowed, as the
    // loop above expects.
    EXPECT_EQ(rig.keys.reenableCalls, 2);
    EXPECT_EQ(rig.take().size(), 1u);  // only the status of the start
}

TEST(VolumeMonitor, TeardownGivesEverythingBack) {
    VolumeRig rig;
    // Counted before the monitor exists, so the later checks measure only the listeners it adds
    // and removes.
    const std::size_t listenersBefore = rig.hardware.listenerCount();
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    EXPECT_EQ(rig.hardware.listenerCount(), listenersBefore + 2);
    // Processing is still on, so the destructor alone has to release the keys, remove the
    // listeners and cancel the periodic check. A listener or job left behind could call into a
    // monitor that no longer exists.
    rig.monitor.reset();
    EXPECT_FALSE(rig.keys.isArmed());
    EXPECT_EQ(rig.hardware.listenerCount(), listenersBefore);
    EXPECT_EQ(rig.executor.pendingCount(), 0u);
}

TEST(VolumeMonitor, RequestAndSettingsGoToTheKeys) {
    VolumeRig rig;
    rig.keys.availableValue = false;
    VolumeMonitor& m = rig.start(rig.fixedDevice);
    m.setProcessing(true);
    rig.take();
    // Access appears just before the request, and the clock is not advanced afterwards, so the
    // active status must come from the request itself and not from a timer tick.
    rig.keys.availableValue = true;
    m.requestKeyboardControl();
    EXPECT_EQ(rig.keys.accessRequests, 1);
    EXPECT_EQ(rig.statuses(), std::vector<std::string>{kActive});
    // The fake says it has no settings page, yet the call to open one is still passed on and
    // counted, so a caller that wants to hide the action has to ask first.
    EXPECT_FALSE(m.hasAccessibilitySettings());
    m.openAccessibilitySettings();
    EXPECT_EQ(rig.keys.settingsOpened, 1);
}
