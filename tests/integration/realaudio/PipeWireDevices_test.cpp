// The PipeWire hardware against a private headless session: device list,
// listeners, properties, the capture sink and the default it stands in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Audio/Capture/SystemAudioCapture.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Audio/AudioBackend.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Drives one PipeWireAudioHardware and the live session from both ends: a test changes something
// through the hardware or a capture and reads it back with pw-cli or pw-metadata, or changes it
// with those tools and watches the hardware report it. Listener callbacks arrive while the
// executor is pumped, so tests that expect a change pump until a flag or the default says so.
// Crash repair happens while connecting; its tests therefore drop hw, plant a record or a
// configured default, and connect again with prepared settings.
class PipeWireDevices : public PipeWireHardwareTest {
protected:
    // Returns a pointer into the manager's own list, or null when the UID is not listed. Copy what
    // is needed before the next refresh() rather than keeping the pointer across it.
    const AudioOutputDevice* listed(const OutputDeviceManager& manager, const std::string& uid) {
        for (const auto& d : manager.devices())
            if (d.uid == uid) return &d;
        return nullptr;
    }

    std::optional<std::string> defaultName() { return hw->currentDefaultSinkName(); }

    // Waits until the session manager's default is one `wanted` takes, looking again each time its
    // change reaches the main executor, until the session counts as never answering.
    ::testing::AssertionResult defaultBecomes(const std::function<bool(const std::optional<std::string>&)>& wanted) {
        bool changed = true;  // the default may already be the one wanted
        const auto listener = hw->addDefaultDeviceListener([&] { changed = true; });
        if (!listener.ok()) return ::testing::AssertionFailure() << "no listener for the default sink";
        // std::exchange clears the flag before the default is read, so a change that arrives
        // afterwards sets it again and causes another look. Without a change, `wanted` is not
        // asked again.
        const bool reached = pumpUntil(executor, [&] { return std::exchange(changed, false) && wanted(defaultName()); },
                                       kSessionManagerDeadline);
        // The callback holds a reference to the local `changed`, so it has to be gone before this
        // method returns, whether the wait succeeded or not.
        EXPECT_EQ(hw->removeListener(listener.value), audiostatus::kOK);
        if (reached) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the default sink is " << defaultName().value_or("none") << " after "
                                             << kSessionManagerDeadline.count() << " s; configured: "
                                             << configuredDefaultSink();
    }
    ::testing::AssertionResult defaultBecomes(const std::string& name) {
        // An empty optional compares unequal to any string, so having no default at all keeps the
        // wait going.
        return defaultBecomes([&](const std::optional<std::string>& now) { return now == name; });
    }
};

// Six channels at 44100 Hz differ from the speakers' two at 48000 Hz, so a test sees whether the
// values come from this very node. object.linger=true keeps the node after pw-cli exits; without
// it the sink would vanish with the tool. `extra` lands inside the property braces.
std::string createSinkCommand(const std::string& name, const std::string& extra = "") {
    return "pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
           " node.description=\"Plugged " + name + "\" media.class=Audio/Sink audio.position=[FL FR FC LFE RL RR]" +
           " audio.rate=44100 object.linger=true " + extra + " }'";
}

std::string destroyCommand(const std::string& name) {
    return "pw-cli destroy " + name;
}

}  // namespace

TEST_F(PipeWireDevices, ManagerListsNullSinksWithChannelsRatesAndNames) {
    OutputDeviceManager manager(*hw);
    for (const char* uid : {kLeftSpeaker, kRightSpeaker}) {
        const AudioOutputDevice* d = listed(manager, uid);
        ASSERT_NE(d, nullptr) << uid;
        EXPECT_EQ(d->channelCount, 2u);
        EXPECT_EQ(d->sampleRate, 48000.0);
        // The UID is the node name, while the name shown to the user is a separate text.
        EXPECT_EQ(d->name, std::string(uid) == kLeftSpeaker ? "Test speaker-left" : "Test speaker-right");
        EXPECT_EQ(hw->readUInt(d->id, AudioUIntProperty::IsAlive, AudioScope::Global).value, 1u);
    }
    // WirePlumber picks the first null sink as the default.
    ASSERT_TRUE(manager.defaultDevice().has_value());
    EXPECT_EQ(manager.defaultDevice()->uid, kLeftSpeaker);
}

TEST_F(PipeWireDevices, PlugAndUnplugReachListenersOnTheMainExecutor) {
    OutputDeviceManager manager(*hw);
    int changes = 0;
    manager.onDevicesChanged = [&] { ++changes; };
    const std::string name = "veltro-test-plugged";

    runTool(createSinkCommand(name));
    // The callback just counts; the test refreshes the list itself before it looks for the new
    // sink.
    ASSERT_TRUE(pumpUntil(executor, [&] { return changes > 0; }, kSessionManagerDeadline));
    manager.refresh();
    const AudioOutputDevice* plugged = listed(manager, name);
    ASSERT_NE(plugged, nullptr);
    EXPECT_EQ(plugged->channelCount, 6u);
    EXPECT_EQ(plugged->sampleRate, 44100.0);
    EXPECT_EQ(plugged->name, "Plugged " + name);
    // Kept by value because the sink's entry leaves the list below, while the id is still asked
    // about afterwards.
    const AudioObjectID id = plugged->id;

    bool aliveFired = false;
    const auto alive = hw->addAliveListener(id, [&] { aliveFired = true; });
    ASSERT_TRUE(alive.ok());
    // Plugging in already raised the count. Starting again from zero makes the wait below depend
    // on a list change reported after this point.
    changes = 0;
    runTool(destroyCommand(name));
    // Both notices must arrive, in whichever order they come.
    ASSERT_TRUE(pumpUntil(executor, [&] { return aliveFired && changes > 0; }, kSessionManagerDeadline));
    // The id of a removed device can still be asked whether it is alive and answers 0.
    EXPECT_EQ(hw->readUInt(id, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    manager.refresh();
    EXPECT_EQ(listed(manager, name), nullptr);
    // Removing the listener succeeds although its device is already gone.
    EXPECT_EQ(hw->removeListener(alive.value), audiostatus::kOK);
}

TEST_F(PipeWireDevices, PropertiesAsFarAsPipeWireOffersThem) {
    const AudioObjectID left = *hw->deviceWithUID(kLeftSpeaker);

    // Buffer size: kept as the node latency of our streams, within the graph's quantum limits.
    const auto granted = DeviceTiming::setBufferFrameSize(*hw, left, 256);
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(*granted, 256);
    // 1 << 20 is 1048576 frames, more than the range allows, so the request is cut to the range's
    // maximum instead of being refused.
    EXPECT_EQ(DeviceTiming::setBufferFrameSize(*hw, left, 1 << 20), hw->bufferFrameSizeRange(left, AudioScope::Global).value.maximum);

    // Latencies are inside the time stamps; no safety offset.
    EXPECT_EQ(DeviceTiming::outputLatency(*hw, left, 0, 2, 48000.0), 0.0);
    EXPECT_EQ(DeviceTiming::uint(*hw, left, AudioUIntProperty::SafetyOffset), 0u);

    // The graph picks the rate: a change is refused; the allowed rates are offered.
    EXPECT_EQ(DeviceTiming::rate(*hw, left), 48000.0);
    EXPECT_FALSE(DeviceTiming::setRate(*hw, left, 44100.0));
    EXPECT_EQ(hw->setNominalSampleRate(left, 44100.0), audiostatus::kUnsupported);
    EXPECT_EQ(DeviceTiming::alternateRate(*hw, left, 48000.0), std::nullopt);  // the session allows 48000 only

    // Volume and mute are the node's Props; raising the gain reaches the daemon.
    ASSERT_TRUE(hw->hasVolume(left, 0));
    // Half volume and mute give maximizeOutputGain() two things to change. Its notes list the
    // changes it made: 0.5 becomes "50% -> 100%", and the mute gets a line of its own.
    ASSERT_EQ(hw->setVolume(left, 0, 0.5f), audiostatus::kOK);
    ASSERT_EQ(hw->setMute(left, 0, 1), audiostatus::kOK);
    const auto notes = DeviceTiming::maximizeOutputGain(*hw, left);
    EXPECT_EQ(notes, (std::vector<std::string>{"volume element 0 50% -> 100%", "unmuted element 0"}));
    // Read by a separate client, so the values come from the daemon and not from anything our
    // connection remembers.
    const std::string props = runTool("pw-cli enum-params " + std::string(kLeftSpeaker) + " Props");
    // pw-cli prints a property's value on the line after its key, so this finds the key's line and
    // returns the next one without its indentation: "      Float 1.000000" gives "Float 1.000000".
    // The space after the key keeps "volume" from matching a longer key that starts the same way.
    // A missing key gives an empty text, which fails both comparisons.
    const auto valueAfter = [&](const std::string& key) {
        const auto at = props.find("Props:" + key + " ");
        if (at == std::string::npos) return std::string();
        const auto line = props.find('\n', at) + 1;
        const auto end = props.find('\n', line);
        auto text = props.substr(line, end - line);
        text.erase(0, text.find_first_not_of(' '));
        return text;
    };
    EXPECT_EQ(valueAfter("volume"), "Float 1.000000");
    EXPECT_EQ(valueAfter("mute"), "Bool false");
}

TEST_F(PipeWireDevices, SystemCaptureSinkIsHiddenDefaultWhileRunningAndGoneAfterStop) {
    OutputDeviceManager manager(*hw);
    // A copy taken before the capture exists, to compare with the refreshed list while its sink is
    // there.
    const auto before = manager.devices();
    {
        SystemAudioCapture capture(*hw);
        capture.onAudioCaptured = [](float*, std::uint32_t, std::uint32_t, const AudioTimeStamp&,
                                     const CaptureChunkTiming&) {};
        capture.start(true, 256, false);
        ASSERT_TRUE(capture.isActive());
        EXPECT_EQ(capture.captureChannelCount(), 2u);
        EXPECT_EQ(capture.captureSampleRate(), 48000.0);

        const auto sinkName = settings.getString(PipeWireAudioHardware::kCaptureSinkKey);
        ASSERT_TRUE(sinkName.has_value());
        // rfind() with position 0 can match at the start alone, so this tests for the prefix.
        EXPECT_EQ(sinkName->rfind(PipeWireAudioHardware::kOwnSinkPrefix, 0), 0u);
        EXPECT_EQ(defaultName(), sinkName);  // every other application now plays into it
        EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));  // none was configured

        manager.refresh();
        EXPECT_EQ(manager.devices(), before);  // listed by the hardware, hidden by the manager
        EXPECT_TRUE(hw->deviceWithUID(*sinkName).has_value());
        ASSERT_TRUE(manager.defaultDevice().has_value());
        EXPECT_EQ(manager.defaultDevice()->uid, kLeftSpeaker);  // the real output it stands in for
        capture.stop();
        // Checked without pumping: the sink is gone by the time stop() returns.
        EXPECT_FALSE(hw->deviceWithUID(*sinkName).has_value());
    }
    EXPECT_EQ(defaultName(), kLeftSpeaker);
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
    // pw-metadata prints "value:" for a key that is set, so its absence means no configured
    // default was left behind.
    EXPECT_EQ(runTool("pw-metadata -n default 0 default.configured.audio.sink").find("value:"), std::string::npos);
}

TEST_F(PipeWireDevices, ConfiguredDefaultIsRestoredExactly) {
    runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + std::string(kRightSpeaker) +
            "\"}' Spa:String:JSON");
    // The metadata write is a request to the session manager. Waiting until it has acted makes
    // sure the capture starts with the right speaker as the effective default.
    ASSERT_TRUE(defaultBecomes(kRightSpeaker));
    {
        SystemAudioCapture capture(*hw);
        capture.start(true, 256, false);
        // The metadata holds a JSON object, but the record keeps the bare sink name taken from it.
        EXPECT_EQ(settings.getString(PipeWireAudioHardware::kPreviousDefaultKey), std::string(kRightSpeaker));
    }
    // There is no stop() above; leaving the scope ends the capture, and the default is already
    // back when the destructor has run.
    EXPECT_EQ(defaultName(), kRightSpeaker);
}

TEST_F(PipeWireDevices, CrashRepairRemovesTheSinkAndWritesBackOnlyAValidPreviousDefault) {
    // Repair happens while connecting, so no connection may exist while the leftovers are planted.
    hw.reset();
    const std::string leftover = std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "0C0FFEE0-0000-4000-8000-000000000000";
    const std::string right = kRightSpeaker;
    struct Case {
        std::string stored;
        bool restored;  // else cleared, and the session manager chooses
    };
    const Case cases[] = {
        {right, true},
        {"{\"name\":\"" + right + "\"}", true},  // as earlier versions kept it
        {"not json {", false},
        {"{\"name\": 5}", false},
        {"{\"name\":\"" + leftover + "\"}", false},  // one of ours
        {std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "other", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // What a crashed run leaves: its sink (lingering here, its owner gone) as the configured default, and its record.
        runTool(createSinkCommand(leftover));
        runTool("pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + leftover + "\"}' Spa:String:JSON");
        settings.setString(PipeWireAudioHardware::kCaptureSinkKey, leftover);
        settings.setString(PipeWireAudioHardware::kPreviousDefaultKey, c.stored);

        // The checks on the sink and the configured value follow directly, without pumping, so the
        // repair has to be complete when the connection is handed over.
        hw = connectToSession(executor, settings);
        ASSERT_NE(hw, nullptr);
        EXPECT_FALSE(hw->deviceWithUID(leftover).has_value());
        // This is the configured value, which the repair itself writes or clears. The effective
        // default is the session manager's answer to it and may come later, so it is waited for
        // separately below.
        const auto configured = runTool("pw-metadata -n default 0 default.configured.audio.sink");
        if (c.restored) {
            // Both accepted forms end up as the same compact JSON: a stored bare name is wrapped
            // again, and a stored object comes back as it was.
            EXPECT_NE(configured.find("value:'{\"name\":\"" + right + "\"}'"), std::string::npos) << configured;
        } else {
            EXPECT_EQ(configured.find("value:"), std::string::npos) << configured;
        }
        // Cleared: the session manager chooses one of the speakers.
        EXPECT_TRUE(defaultBecomes([&](const std::optional<std::string>& now) {
            return c.restored ? now == right : (now == right || now == kLeftSpeaker);
        }));
        // The record goes even when its previous default was rejected, so the next connection does
        // not find it again.
        EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
        EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));
        // Disconnect before the next round plants its leftovers, for the same reason as before the
        // loop.
        hw.reset();
    }
    // -d deletes the key, so the tests that follow in this session start without a configured
    // default.
    runTool("pw-metadata -n default -d 0 default.configured.audio.sink");
}

TEST_F(PipeWireDevices, ConfiguredDefaultOnAGoneSinkOfOursIsNeitherKeptNorPutBack) {
    const std::string gone = std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "DEAD0000-0000-4000-8000-000000000000";
    const std::string setGone =
        "pw-metadata -n default 0 default.configured.audio.sink '{\"name\":\"" + gone + "\"}' Spa:String:JSON";
    // Left by a crash that wrote no record: the capture does not take it for the user's default.
    runTool(setGone);
    {
        SystemAudioCapture capture(*hw);
        capture.start(true, 256, false);
        ASSERT_TRUE(capture.isActive());
        EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));
    }
    // Stopping would normally put the earlier default back. Here that named a sink with our own
    // prefix, so the key is left unset and not pointed at a sink that does not exist.
    EXPECT_EQ(runTool("pw-metadata -n default 0 default.configured.audio.sink").find("value:"), std::string::npos);
    EXPECT_TRUE(defaultBecomes(kLeftSpeaker));

    // Found at the next start, it is cleared.
    hw.reset();
    // No crash record is planted this time: the prefix in the configured name is all that marks it
    // as ours.
    runTool(setGone);
    hw = connectToSession(executor, settings);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(runTool("pw-metadata -n default 0 default.configured.audio.sink").find("value:"), std::string::npos);
}

TEST_F(PipeWireDevices, CrashRepairLeavesASinkWhoseOwnerStillRuns) {
    SystemAudioCapture capture(*hw);
    capture.start(true, 256, false);
    ASSERT_TRUE(capture.isActive());
    const auto sink = settings.getString(PipeWireAudioHardware::kCaptureSinkKey);
    ASSERT_TRUE(sink.has_value());

    // Another start that finds a record naming that sink (a shared settings file): its owner is alive.
    InMemorySettings shared;
    shared.setString(PipeWireAudioHardware::kCaptureSinkKey, *sink);
    // A previous default that differs from the real one makes a wrong repair visible: the default
    // would move to the right speaker, while the checks expect the capture's sink now and the left
    // speaker at the end.
    shared.setString(PipeWireAudioHardware::kPreviousDefaultKey, kRightSpeaker);
    // A second connection to the same daemon with settings of its own, standing in for another
    // start of the program while the first still captures.
    auto other = connectToSession(executor, shared);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->deviceWithUID(*sink).has_value());
    EXPECT_EQ(defaultName(), sink);
    // The record stays too, because the sink it names is still in use.
    EXPECT_EQ(shared.getString(PipeWireAudioHardware::kCaptureSinkKey), sink);
    // Gone before the capture stops, so the first connection alone puts the default back.
    other.reset();

    capture.stop();
    EXPECT_TRUE(defaultBecomes(kLeftSpeaker));
}

TEST_F(PipeWireDevices, CrashRecordNamingAForeignSinkLeavesThatSinkAndTheDefaultAlone) {
    hw.reset();
    // The tool's whole output is kept and compared as text later, which covers a configured value
    // as well as none.
    const auto defaultBefore = runTool("pw-metadata -n default 0 default.configured.audio.sink");
    // This name lacks our prefix, so the sink must not be destroyed although the record names it.
    // Writing back the left speaker from the next line would change the output compared below.
    settings.setString(PipeWireAudioHardware::kCaptureSinkKey, kRightSpeaker);
    settings.setString(PipeWireAudioHardware::kPreviousDefaultKey, "{\"name\":\"" + std::string(kLeftSpeaker) + "\"}");

    hw = connectToSession(executor, settings);
    ASSERT_NE(hw, nullptr);
    EXPECT_TRUE(hw->deviceWithUID(kRightSpeaker).has_value());
    EXPECT_EQ(runTool("pw-metadata -n default 0 default.configured.audio.sink"), defaultBefore);
    // The record is dropped although nothing was repaired from it.
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kCaptureSinkKey));
    EXPECT_FALSE(settings.contains(PipeWireAudioHardware::kPreviousDefaultKey));
}

TEST_F(PipeWireDevices, CaptureDeviceOnAnUnknownClockOrTapIsRefusedAndLeavesNothing) {
    const auto defaultBefore = defaultName();
    const auto tap = hw->createSystemTap(SystemTapDescription{});
    ASSERT_TRUE(tap.ok());
    CaptureDeviceDescription d;
    d.uid = std::string(PipeWireAudioHardware::kOwnSinkPrefix) + "x";
    d.clockDeviceUID = "no-such-sink";
    // The tap is valid here and the clock is not; below it is the other way round. With one wrong
    // field at a time, the two statuses show which one was refused: kNoDevice for the clock,
    // kInvalid for the tap.
    d.taps = {{hw->tapUID(tap.value).value, false}};
    EXPECT_EQ(hw->createCaptureDevice(d).status, audiostatus::kNoDevice);
    d.clockDeviceUID = kLeftSpeaker;
    d.taps = {{"unknown tap", false}};
    EXPECT_EQ(hw->createCaptureDevice(d).status, audiostatus::kInvalid);
    // Neither refusal may leave a half-made sink under this UID or a moved default.
    EXPECT_FALSE(hw->deviceWithUID(d.uid).has_value());
    EXPECT_EQ(defaultName(), defaultBefore);
}

TEST_F(PipeWireDevices, BackendChoosesPipeWireWhenTheDaemonAnswers) {
    ::unsetenv(kAudioBackendVariable);
    // The environment variable was cleared just before, so it cannot dictate the backend and the
    // choice has to come from the running daemon.
    const auto backend = makeAudioBackend(executor, &settings, "");
    ASSERT_NE(backend.hardware, nullptr);
    EXPECT_EQ(backend.choice.kind, AudioBackendKind::PipeWire);
    // The simulated backend is not created beside the real one.
    EXPECT_EQ(backend.simulated, nullptr);
    const auto devices = backend.hardware->devices();
    ASSERT_TRUE(devices.ok());
    // At least the two speakers; the session may hold further sinks, so the exact number is left
    // open.
    EXPECT_GE(devices.value.size(), 2u);
}
