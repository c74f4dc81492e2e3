/*
 * Drives the simulated audio machine through its public interface and checks what callbacks,
 * listeners and recordings report. Most tests run in virtual time: a fixture joins a clock, a
 * manual executor and the hardware, and advancing the executor runs the device cycles that fall
 * due, so times and counts can be computed exactly. Two tests use the real-time mode, with device
 * threads and bounded waits. The rest cover the signal generators and the JSON description, from
 * parsing to applying it to the hardware and the microphone input. A callback has to be created
 * and started before it runs, and stopped before it is destroyed.
 */
#include "Platform/Realtime/RealtimeThread.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedHardwareDescription.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ThreadExecutor.hpp"
#include "support/SourceTree.hpp"

using namespace veltro;
using namespace std::chrono_literals;

namespace {

// Gives a device a unique uid and a name derived from it, and leaves the other fields at their
// defaults, which tests change where they need to.
SimulatedDeviceSpec device(std::string uid, double ppm = 0.0, std::uint32_t frames = 512) {
    SimulatedDeviceSpec s;
    s.uid = uid;
    s.name = "Speaker " + uid;
    s.driftPpm = ppm;
    s.bufferFrames = frames;
    return s;
}

// The executor refers to the clock and the hardware to the executor, so the order of the members
// matters. Time starts at 1 s, not 0, which is why expected host times below begin at 1.0.
struct Fixture {
    VirtualClock clock{1'000'000'000};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hw{executor};
};

// Writes `value` (then value + 1 per frame) to every channel it is given.
AudioIOBlock writer(float value, std::atomic<int>* calls = nullptr) {
    // Every sample of a block gets the same constant. `calls` is optional and must outlive the
    // callback when given.
    return [value, calls](const AudioIOCycle& cycle) {
        if (calls) calls->fetch_add(1);
        for (auto& b : cycle.output) {
            // Samples are four-byte floats: a stereo buffer of 512 frames holds 4096 bytes, and
            // 4096 / (4 × 2) gives 512 again.
            const std::uint32_t frames = b.dataByteSize / (4 * b.numberChannels);
            for (std::uint32_t i = 0; i < frames; ++i)
                for (std::uint32_t c = 0; c < b.numberChannels; ++c) b.data[i * b.numberChannels + c] = value;
        }
    };
}

}  // namespace

TEST(SimulatedAudioHardware, DriftedDevicesKeepTheirOwnClocksOverSixtyVirtualSeconds) {
    Fixture f;
    const double ppms[] = {-120.0, 0.0, 150.0};
    std::vector<AudioObjectID> ids;
    std::vector<AudioTimeStamp> first(3), last(3);
    for (std::size_t i = 0; i < 3; ++i) {
        const AudioObjectID id = f.hw.addDevice(device("dev" + std::to_string(i), ppms[i]));
        auto proc = f.hw.createIOProc(id, [&, i](const AudioIOCycle& c) {
            // Sample time 0 marks the first cycle, so `first` is written once while `last` follows
            // along.
            if (c.outputTime->mSampleTime == 0) first[i] = *c.outputTime;
            last[i] = *c.outputTime;
        });
        ASSERT_TRUE(proc.ok());
        ASSERT_EQ(f.hw.startDevice(id, proc.value), 0);
        ids.push_back(id);
    }
    f.executor.advance(60s);

    for (std::size_t i = 0; i < ids.size(); ++i) {
        // For 0 ppm, 60 × 48000 / 512 is exactly 5625, and the callback at time 0 makes 5626. At
        // -120 ppm the quotient is 5624.325, giving 5625 callbacks. The small 1e-9 keeps rounding
        // from pushing an exact quotient below its whole number.
        const double rate = 48000.0 * (1.0 + ppms[i] * 1e-6);
        // Callbacks at k × 512 / rate for k = 0, 1, … up to and including 60 s.
        const auto expected = static_cast<std::uint64_t>(std::floor(60.0 * rate / 512.0 + 1e-9)) + 1;
        EXPECT_EQ(f.hw.callbackCount(ids[i]), expected) << ppms[i];
        EXPECT_EQ(f.hw.lastSampleTime(ids[i]), static_cast<double>((expected - 1) * 512)) << ppms[i];
        EXPECT_EQ(last[i].mSampleTime, static_cast<double>((expected - 1) * 512)) << ppms[i];
        // Frames passed divided by host seconds passed, so the drift must be visible in the time
        // stamps alone and not just in the reported scalar.
        const double measured = (last[i].mSampleTime - first[i].mSampleTime) /
                                (static_cast<double>(last[i].mHostTime - first[i].mHostTime) * 1e-9);
        EXPECT_NEAR(measured, rate, 0.001) << ppms[i];
        EXPECT_DOUBLE_EQ(last[i].mRateScalar, 1.0 + ppms[i] * 1e-6);
    }
}

TEST(SimulatedAudioHardware, TimeStampsCarryTheDriftAndLeadTheCallback) {
    Fixture f;
    SimulatedDeviceSpec spec = device("a", 100.0, 256);
    // The safety offset is added to the block length in the lead: (256 + 32) frames at 48004.8 Hz
    // is about 6.0 ms between the callback and the time its output plays.
    spec.safetyOffsetFrames = 32;
    const AudioObjectID id = f.hw.addDevice(spec);
    std::vector<AudioTimeStamp> now, out;
    auto proc = f.hw.createIOProc(id, [&](const AudioIOCycle& c) {
        now.push_back(*c.now);
        out.push_back(*c.outputTime);
        EXPECT_TRUE(c.input.empty());
        EXPECT_EQ(c.inputTime, nullptr);
    });
    f.hw.startDevice(id, proc.value);
    f.executor.advance(20ms);
    // A cycle lasts about 5.33 ms, so 20 ms hold callbacks near 0, 5.33, 10.67 and 16 ms. The
    // assertion guards against a loop that checks nothing.
    ASSERT_GE(out.size(), 3u);
    const double rate = 48000.0 * 1.0001;
    for (std::size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].mFlags, 7u);
        EXPECT_DOUBLE_EQ(out[k].mRateScalar, 1.0001);
        // Sample times count whole blocks and carry no drift; the drift shows in the host times
        // and in the scalar.
        EXPECT_EQ(out[k].mSampleTime, 256.0 * static_cast<double>(k));
        const double lead = static_cast<double>(out[k].mHostTime - now[k].mHostTime) * 1e-9;
        EXPECT_NEAR(lead, (256 + 32) / rate, 1e-9);
    }
}

TEST(SimulatedAudioHardware, StopIsFinalAndProcsOnOneDeviceAreMixedIntoTheRecording) {
    Fixture f;
    SimulatedDeviceSpec spec = device("multi", 0.0, 128);
    // Two stereo streams, the second with 40 frames of extra latency. In the recording they become
    // channels 0 and 1, then 2 and 3.
    spec.outputStreams = {{2, 0}, {2, 40}};
    const AudioObjectID id = f.hw.addDevice(spec);
    // Room for one second of frames, far more than the 20 ms played, so nothing is lost although
    // the recording does not wrap.
    f.hw.setRecording(id, 48000, /*ring=*/false);
    std::atomic<int> callsA{0}, callsB{0};
    // A writes stream 0, B writes stream 1: the device hears both.
    auto a = f.hw.createIOProc(id, [&](const AudioIOCycle& c) {
        ++callsA;
        auto& b = c.output[0];
        for (std::uint32_t i = 0; i < b.dataByteSize / 4; ++i) b.data[i] = 0.25f;
    });
    auto b = f.hw.createIOProc(id, [&](const AudioIOCycle& c) {
        ++callsB;
        auto& buf = c.output[1];
        for (std::uint32_t i = 0; i < buf.dataByteSize / 4; ++i) buf.data[i] = -0.5f;
    });
    f.hw.startDevice(id, a.value);
    f.hw.startDevice(id, b.value);
    f.executor.advance(10ms);
    ASSERT_EQ(f.hw.stopDevice(id, a.value), 0);
    // Read after stopDevice has returned: from then on the count must not change, while B carries
    // on with the same device.
    const int aAtStop = callsA.load();
    f.executor.advance(10ms);
    EXPECT_EQ(callsA.load(), aAtStop);
    EXPECT_GT(callsB.load(), aAtStop);
    EXPECT_TRUE(f.hw.isDeviceRunning(id));
    f.hw.stopDevice(id, b.value);
    EXPECT_FALSE(f.hw.isDeviceRunning(id));
    // A device with no running callback leaves no timer behind in the executor.
    EXPECT_EQ(f.executor.pendingCount(), 0u);

    const SimulatedRecording rec = f.hw.recording(id);
    ASSERT_EQ(rec.channels, 4u);
    // Frame 130 is the third frame of the second block: output time of that block
    // (one block and the safety offset after its callback at 128/48000 s) plus two frames.
    EXPECT_NEAR(*rec.presentationSeconds(130, 0), 1.0 + (128.0 + 128.0 + 2.0) / 48000.0, 1e-9);
    // Channel 2 belongs to the delayed stream: 298 frames after the start against 258 for channel
    // 0, about 6.21 ms against 5.38 ms.
    EXPECT_NEAR(*rec.presentationSeconds(130, 2), 1.0 + (128.0 + 128.0 + 2.0 + 40.0) / 48000.0, 1e-9);
    // The vector counts samples, four to a frame, so its size used as a frame index lies far past
    // the end and yields no time.
    EXPECT_FALSE(rec.presentationSeconds(rec.samples.size(), 0).has_value());
    const std::vector<float> firstFrame(rec.samples.begin(), rec.samples.begin() + 4);
    EXPECT_EQ(firstFrame, (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));
    // Samples are interleaved, so the last frame starts at 4 × lastFrame. Only A's channels have
    // gone silent there.
    const std::size_t lastFrame = rec.samples.size() / 4 - 1;
    EXPECT_EQ(rec.samples[lastFrame * 4], 0.0f);  // after A stopped
    EXPECT_EQ(rec.samples[lastFrame * 4 + 2], -0.5f);

    EXPECT_EQ(f.hw.destroyIOProc(id, a.value), 0);
    EXPECT_EQ(f.hw.destroyIOProc(id, b.value), 0);
    EXPECT_EQ(f.hw.liveIOProcCount(), 0u);
}

// Sets up output, recording, jitter, noise and a tapped capture device together, so that the
// cycles measured go through these paths as well.
TEST(SimulatedAudioHardware, DeviceCyclesAllocateNothing) {
    Fixture f;
    SimulatedDeviceSpec spec = device("a", 30.0, 256);
    spec.outputStreams = {{2, 0}, {1, 0}};
    spec.jitterSeconds = 20e-6;
    const AudioObjectID out = f.hw.addDevice(spec);
    f.hw.setDefaultOutputDevice(out);
    f.hw.setRecording(out, 4096, /*ring=*/true);
    SimulatedSignalSpec noise;
    noise.kind = SimulatedSignalSpec::Kind::Noise;
    f.hw.setCaptureSignal(SimulatedSignal::make(noise));
    auto tap = f.hw.createSystemTap({{}, true});
    CaptureDeviceDescription desc;
    desc.uid = "cap";
    desc.clockDeviceUID = "a";
    // A capture device names its taps by uid, so the tap has to exist before the description can
    // be filled in.
    desc.taps = {{f.hw.tapUID(tap.value).value, true}};
    const AudioObjectID cap = f.hw.createCaptureDevice(desc).value;
    f.hw.startDevice(out, f.hw.createIOProc(out, writer(0.5f)).value);
    f.hw.startDevice(cap, f.hw.createIOProc(cap, [](const AudioIOCycle&) {}).value);
    // Without the trap the counter would never move and the comparison below would pass without
    // proving anything.
    ASSERT_TRUE(realtime::allocationTrapInstalled());
    // Taken after the setup, which may allocate; only the cycles run by the advance are measured.
    const auto before = realtime::realtimeAllocationCount();
    f.executor.advance(200ms);
    EXPECT_EQ(realtime::realtimeAllocationCount(), before);
    // 256 frames take about 5.33 ms, so 200 ms hold about 38 cycles; the bound of 30 leaves room
    // for jitter.
    EXPECT_GT(f.hw.callbackCount(cap), 30u);
    const SimulatedRecording rec = f.hw.recording(out);
    // 4096 frames of three channels, two from the first stream and one from the second. Some 9700
    // frames were played, so the ring is full and older ones were dropped.
    EXPECT_EQ(rec.samples.size(), 4096u * 3);
    EXPECT_GT(rec.droppedFrames, 0u);
    ASSERT_FALSE(rec.blocks.empty());
    EXPECT_EQ(rec.blocks.back().frame + rec.blocks.back().frames, 4096u);  // ring keeps the latest frames
}

TEST(SimulatedAudioHardware, MainThreadSleepLetsDevicesRun) {
    Fixture f;
    // 480 frames at 48000 Hz make cycles of exactly 10 ms.
    const AudioObjectID id = f.hw.addDevice(device("a", 0.0, 480));
    std::atomic<int> calls{0};
    auto proc = f.hw.createIOProc(id, writer(0.1f, &calls));
    f.hw.startDevice(id, proc.value);
    bool mainWorkRan = false;
    // Queued before the sleep, so it would be due at once if sleeping ran ordinary executor work.
    f.executor.post([&] { mainWorkRan = true; });
    f.clock.sleepFor(15ms);  // callbacks at 0, 10 ms
    EXPECT_EQ(calls.load(), 2);
    EXPECT_FALSE(mainWorkRan);  // a sleep runs only device work
    // The sleep ends at its own deadline, 15 ms after the start at 1 s, and not at the last
    // callback.
    EXPECT_EQ(f.clock.monotonicNanos(), 1'015'000'000);
}

TEST(SimulatedAudioHardware, ListenersFireOnTheMainExecutorAndUnplugReplugChangesTheList) {
    Fixture f;
    const AudioObjectID a = f.hw.addDevice(device("a"));
    const AudioObjectID b = f.hw.addDevice(device("b"));
    f.hw.setDefaultOutputDevice(a);
    int listFired = 0, aliveFired = 0, removedFired = 0;
    ASSERT_TRUE(f.hw.addDeviceListListener([&] { ++listFired; }).ok());
    ASSERT_TRUE(f.hw.addAliveListener(a, [&] { ++aliveFired; }).ok());
    // Registered only to be removed between the unplug and the delivery of its notice.
    const auto removed = f.hw.addDeviceListListener([&] { ++removedFired; });

    std::atomic<int> calls{0};
    auto proc = f.hw.createIOProc(a, writer(0.1f, &calls));
    f.hw.startDevice(a, proc.value);
    f.executor.advance(5ms);

    f.hw.unplug(a);
    EXPECT_EQ(listFired + aliveFired, 0);  // delivered later, on the main executor
    // The notice is already queued here, so removal has to suppress notices in flight and not just
    // later ones.
    f.hw.removeListener(removed.value);
    const int callsAtUnplug = calls.load();
    f.executor.advance(50ms);
    EXPECT_EQ(listFired, 1);
    EXPECT_EQ(aliveFired, 1);
    EXPECT_EQ(removedFired, 0);
    EXPECT_EQ(calls.load(), callsAtUnplug);
    EXPECT_EQ(f.hw.devices().value, (std::vector<AudioObjectID>{b}));
    EXPECT_EQ(f.hw.readUInt(a, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_FALSE(f.hw.deviceUID(a).ok());
    // The default moves on to a device that is still present, without a call from the program.
    EXPECT_EQ(f.hw.defaultOutputDevice().value, b);
    EXPECT_NE(f.hw.stopDevice(a, proc.value), 0);  // the device is gone
    // Stopping fails once the device has gone, but its callback can still be destroyed, so an
    // owner can clean up in the usual way after an unplug.
    EXPECT_EQ(f.hw.destroyIOProc(a, proc.value), 0);

    const AudioObjectID back = f.hw.replug(a);
    // A device that comes back has a new id and its old uid. Code that wants to find it again must
    // keep the uid, since the old id stays dead.
    EXPECT_NE(back, a);
    f.executor.runPending();
    EXPECT_EQ(listFired, 2);
    EXPECT_EQ(f.hw.devices().value, (std::vector<AudioObjectID>{b, back}));
    EXPECT_EQ(f.hw.deviceUID(back).value, "a");
}

TEST(SimulatedAudioHardware, DefaultDeviceAndVolumeListenersFollowEveryChange) {
    Fixture f;
    const AudioObjectID a = f.hw.addDevice(device("a"));
    const AudioObjectID b = f.hw.addDevice(device("b"));
    f.hw.setDefaultOutputDevice(a);
    // Delivers what the setup queued, so that the counters start from a quiet state.
    f.executor.runPending();
    int defaults = 0, volumesA = 0, volumesB = 0;
    ASSERT_TRUE(f.hw.addDefaultDeviceListener([&] { ++defaults; }).ok());
    ASSERT_TRUE(f.hw.addVolumeListener(a, [&] { ++volumesA; }).ok());
    const auto onB = f.hw.addVolumeListener(b, [&] { ++volumesB; });
    ASSERT_TRUE(onB.ok());
    // No device has this id, and the failure comes back as a status at registration.
    EXPECT_EQ(f.hw.addVolumeListener(999, [] {}).status, audiostatus::kNoDevice);

    f.hw.setDefaultOutputDevice(b);
    EXPECT_EQ(defaults, 0);  // delivered later, on the main executor
    f.executor.runPending();
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(f.hw.defaultVolumeDevice().value, b);

    EXPECT_EQ(f.hw.setVolume(a, 0, 0.5f), audiostatus::kOK);
    // A mute change reaches the volume listener too, and the two changes are delivered as two
    // notices rather than merged into one.
    EXPECT_EQ(f.hw.setMute(a, 0, 1), audiostatus::kOK);
    f.executor.runPending();
    EXPECT_EQ(volumesA, 2);
    EXPECT_EQ(volumesB, 0);

    // A notice queued before the removal is not delivered after it.
    EXPECT_EQ(f.hw.setVolume(b, 0, 0.25f), audiostatus::kOK);
    EXPECT_EQ(f.hw.removeListener(onB.value), audiostatus::kOK);
    f.executor.runPending();
    EXPECT_EQ(volumesB, 0);

    // Unplugging the default picks another and says so.
    f.hw.unplug(b);
    f.executor.runPending();
    // One for the explicit change to b and one for the unplug.
    EXPECT_EQ(defaults, 2);
    EXPECT_EQ(f.hw.defaultVolumeDevice().value, a);
}

TEST(SimulatedAudioHardware, StalledDeviceSkipsCallbacksAndWakesOnRateChange) {
    Fixture f;
    SimulatedDeviceSpec spec = device("a", 0.0, 480);
    // 100 ms between accepting a new rate and using it.
    spec.rateChangeDelayNanos = 100'000'000;
    const AudioObjectID id = f.hw.addDevice(spec);
    std::vector<double> sampleTimes;
    auto proc = f.hw.createIOProc(id, [&](const AudioIOCycle& c) { sampleTimes.push_back(c.outputTime->mSampleTime); });
    f.hw.startDevice(id, proc.value);
    f.executor.advance(25ms);  // 0, 10, 20 ms
    // A stalled device still counts as started, but its callback is not run: the count stays at 3
    // through the next second.
    f.hw.stall(id);
    f.executor.advance(1s);
    EXPECT_EQ(sampleTimes.size(), 3u);

    // A rate the device cannot run is refused with a status. An accepted rate returns 0 at once,
    // yet reads back as 48000 until the delay has passed.
    EXPECT_EQ(f.hw.setNominalSampleRate(id, 12345.0), audiostatus::kInvalid);
    EXPECT_EQ(f.hw.setNominalSampleRate(id, 44100.0), 0);
    EXPECT_EQ(f.hw.nominalSampleRate(id).value, 48000.0);  // not yet
    f.executor.advance(100ms);
    EXPECT_EQ(f.hw.nominalSampleRate(id).value, 44100.0);
    f.executor.advance(30ms);
    ASSERT_GT(sampleTimes.size(), 3u);
    // The callbacks before the stall had sample times 0, 480 and 960. A clock that had paused
    // would continue at 1440, so a larger value shows that it kept counting.
    EXPECT_GT(sampleTimes[3], 960.0 + 480.0);  // the device clock ran on while stalled

    f.hw.setRateChangeBehaviour(id, SimulatedDeviceSpec::RateChange::Refuse);
    EXPECT_NE(f.hw.setNominalSampleRate(id, 48000.0), 0);
    // Refuse reports an error, whereas AcceptIgnore reports success and changes nothing. A caller
    // therefore has to read the rate back instead of relying on the status.
    f.hw.setRateChangeBehaviour(id, SimulatedDeviceSpec::RateChange::AcceptIgnore);
    EXPECT_EQ(f.hw.setNominalSampleRate(id, 48000.0), 0);
    f.executor.advance(1s);
    EXPECT_EQ(f.hw.nominalSampleRate(id).value, 44100.0);
}

TEST(SimulatedAudioHardware, CaptureDeviceDeliversTheSignalClockedByItsDevice) {
    Fixture f;
    const AudioObjectID out = f.hw.addDevice(device("out", 50.0, 256));
    f.hw.setDefaultOutputDevice(out);
    SimulatedSignalSpec sine;
    sine.kind = SimulatedSignalSpec::Kind::Sine;
    sine.frequency = 1000.0;
    // Different tones left and right, so swapped channels would not go unnoticed.
    sine.rightFrequency = 500.0;
    const auto signal = SimulatedSignal::make(sine);
    f.hw.setCaptureSignal(signal);

    // Normal output is muted for as long as this tap exists; destroying it at the end lifts the
    // mute.
    auto tap = f.hw.createSystemTap({{f.hw.ownProcessObject()}, true});
    ASSERT_TRUE(tap.ok());
    EXPECT_TRUE(f.hw.isNormalOutputMuted());
    CaptureDeviceDescription desc;
    desc.uid = "capture-1";
    desc.name = "Tap";
    // The capture device has no clock of its own: it runs at the pace of "out", including its 50
    // ppm.
    desc.clockDeviceUID = "out";
    desc.taps = {{f.hw.tapUID(tap.value).value, false}};
    auto cap = f.hw.createCaptureDevice(desc);
    ASSERT_TRUE(cap.ok());
    EXPECT_EQ(f.hw.inputStreamFormat(cap.value).value.channelsPerFrame, 2u);

    std::vector<float> got;
    std::vector<AudioTimeStamp> times;
    auto proc = f.hw.createIOProc(cap.value, [&](const AudioIOCycle& c) {
        // ASSERT inside a lambda returns from the callback alone, so the test itself carries on
        // after such a failure.
        ASSERT_EQ(c.input.size(), 1u);
        const auto& b = c.input[0];
        got.insert(got.end(), b.data, b.data + b.dataByteSize / 4);
        times.push_back(*c.inputTime);
    });
    f.hw.startDevice(cap.value, proc.value);
    f.executor.advance(20ms);
    ASSERT_GE(times.size(), 2u);
    for (std::size_t i = 0; i < got.size() / 2; ++i) {
        // Compared exactly: the signal is a function of the frame index at the nominal 48000 Hz,
        // and the drift changes when a frame arrives, not its value.
        ASSERT_EQ(got[2 * i], signal->sample(static_cast<std::int64_t>(i), 0, 48000.0));
        ASSERT_EQ(got[2 * i + 1], signal->sample(static_cast<std::int64_t>(i), 1, 48000.0));
    }
    // One block takes 256 / 48002.4 s, about 5.3331 ms, where an undrifted clock would need 5.3333
    // ms.
    EXPECT_NEAR(static_cast<double>(times[1].mHostTime - times[0].mHostTime) * 1e-9, 256 / (48000 * 1.00005), 1e-9);
    EXPECT_NEAR(times[0].mRateScalar, 1.00005, 1e-12);

    // Taken down in reverse order of creation: callback, capture device, then the tap it was
    // reading.
    f.hw.stopDevice(cap.value, proc.value);
    f.hw.destroyIOProc(cap.value, proc.value);
    EXPECT_EQ(f.hw.destroyCaptureDevice(cap.value), 0);
    EXPECT_EQ(f.hw.destroySystemTap(tap.value), 0);
    EXPECT_FALSE(f.hw.isNormalOutputMuted());
    EXPECT_EQ(f.hw.liveCaptureDeviceCount(), 0u);
}

TEST(SimulatedAudioHardware, InjectedFaultsReturnTheirStatus) {
    Fixture f;
    const AudioObjectID a = f.hw.addDevice(device("a"));
    const AudioObjectID b = f.hw.addDevice(device("b"));
    // Bound to one device, so b still answers normally.
    f.hw.injectFault(SimulatedFault::NominalSampleRate, -5, a);
    // An injected status of 0 makes creation look successful while giving the id 0. Callers that
    // look only at ok() would go on with a callback that does not exist.
    f.hw.injectFault(SimulatedFault::CreateIOProc, 0);  // every device: accepted without an id
    EXPECT_EQ(f.hw.nominalSampleRate(a).status, -5);
    EXPECT_TRUE(f.hw.nominalSampleRate(b).ok());
    const auto proc = f.hw.createIOProc(b, writer(0));
    EXPECT_TRUE(proc.ok());
    EXPECT_EQ(proc.value, 0u);
    f.hw.clearFaults();
    EXPECT_TRUE(f.hw.nominalSampleRate(a).ok());
}

TEST(SimulatedAudioHardware, ADeviceClockThatCannotSleepStopsAndJoins) {
    // A device rate without a usable period gives its clock thread an invalid
    // deadline after the first cycle: the failure is logged and the thread ends,
    // so stopping returns.
    ScopedMemoryLog logs;
    ThreadExecutor main;
    // The RealTime tag selects device threads that sleep on the real clock instead of cycles run
    // by an executor.
    SimulatedAudioHardware hw(main, SimulatedAudioHardware::RealTime{});
    auto spec = device("nan-rate", 0.0, 64);
    spec.nominalRate = std::nan("");
    const AudioObjectID id = hw.addDevice(spec);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> calls{0};
    auto proc = hw.createIOProc(id, [&](const AudioIOCycle&) {
        ++calls;
        cv.notify_all();
    });
    ASSERT_EQ(hw.startDevice(id, proc.value), 0);
    {
        std::unique_lock lock(m);
        // The first cycle runs before the thread works out its next deadline, so one call is
        // certain to arrive despite the unusable rate.
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return calls.load() >= 1; }));
    }
    std::atomic<bool> stopped{false};
    // Stopping happens on a second thread, so that a stop that hangs can be noticed after 10 s
    // instead of blocking the whole test run.
    std::thread stopper([&] {
        hw.stopDevice(id, proc.value);
        stopped = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 10s, [&] { return stopped.load(); })) {
            ADD_FAILURE() << "stopping the device never returned";
            // _Exit skips flushing the C streams, so the failure message has to be flushed by
            // hand.
            std::fflush(stdout);
            std::_Exit(1);  // the clock thread spins for good: nothing can be torn down
        }
    }
    stopper.join();
    // Just the first cycle ran: the thread ended at the failed sleep instead of spinning on.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(logs.sink().containsSubstring("clock stopped: cannot sleep until its next cycle"));
}

TEST(SimulatedAudioHardware, RealTimeModeRunsOneThreadPerDeviceAndStopsSynchronously) {
    ThreadExecutor main;
    SimulatedAudioHardware hw(main, SimulatedAudioHardware::RealTime{});
    // 64 frames take about 1.3 ms, so five calls arrive quickly in real time.
    const AudioObjectID id = hw.addDevice(device("rt", 0.0, 64));
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> callsA{0}, callsB{0};
    std::atomic<bool> aStopped{false}, aCalledAfterStop{false}, bStopped{false}, bCalledAfterStop{false};
    auto a = hw.createIOProc(id, [&](const AudioIOCycle&) {
        // The flag is raised only after stopDevice has returned, so a call that sees it set ran
        // after a stop that should have waited for the last call.
        if (aStopped.load()) aCalledAfterStop = true;
        ++callsA;
        cv.notify_all();
    });
    auto b = hw.createIOProc(id, [&](const AudioIOCycle&) {
        if (bStopped.load()) bCalledAfterStop = true;
        ++callsB;
        cv.notify_all();
    });
    // Waits until the counter reaches `n` and gives up after 10 s, so a dead device thread fails
    // the test instead of hanging it.
    const auto waitFor = [&](std::atomic<int>& calls, int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return calls.load() >= n; });
    };
    ASSERT_EQ(hw.startDevice(id, a.value), 0);
    ASSERT_EQ(hw.startDevice(id, b.value), 0);
    ASSERT_TRUE(waitFor(callsA, 5));

    // Stopping one callback while the device keeps running for the other.
    ASSERT_EQ(hw.stopDevice(id, a.value), 0);
    aStopped = true;
    // Counting on from the present value proves that B is still being called after A was stopped,
    // not merely that it had been called before.
    const int bNow = callsB.load();
    ASSERT_TRUE(waitFor(callsB, bNow + 5));
    EXPECT_TRUE(hw.isDeviceRunning(id));

    ASSERT_EQ(hw.stopDevice(id, b.value), 0);
    bStopped = true;
    EXPECT_FALSE(hw.isDeviceRunning(id));
    EXPECT_FALSE(aCalledAfterStop.load());
    EXPECT_FALSE(bCalledAfterStop.load());
}

TEST(SimulatedSignal, GeneratorsAreFunctionsOfTheFrameIndex) {
    using K = SimulatedSignalSpec::Kind;
    // Counts sign changes between neighbouring samples in the half-open range [from, to), with
    // zero counted as positive.
    const auto crossings = [](const SimulatedSignal& s, std::uint32_t channel, std::int64_t from, std::int64_t to) {
        int n = 0;
        for (std::int64_t i = from + 1; i < to; ++i)
            n += (s.sample(i - 1, channel, 48000.0) < 0) != (s.sample(i, channel, 48000.0) < 0);
        return n;
    };
    SimulatedSignalSpec spec;
    spec.kind = K::Sine;
    spec.frequency = 1000;
    spec.rightFrequency = 250;
    const auto sine = SimulatedSignal::make(spec);
    // A sine changes sign twice per period, so 1000 Hz gives 2000 changes in one second and the
    // right channel's 250 Hz gives 500. One may fall on the edge of the range.
    EXPECT_NEAR(crossings(*sine, 0, 0, 48000), 2000, 1);
    EXPECT_NEAR(crossings(*sine, 1, 0, 48000), 500, 1);
    // Far from the origin the phase is still exact.
    EXPECT_NEAR(sine->sample(48'000'000'000 + 12, 0, 48000.0), sine->sample(12, 0, 48000.0), 1e-4);

    spec.kind = K::Sweep;
    spec.frequency = 100;
    spec.endFrequency = 10000;
    // The sweep lasts 48000 frames at this rate and then starts over, so frame 48077 equals frame
    // 77.
    spec.durationSeconds = 1.0;
    const auto sweep = SimulatedSignal::make(spec);
    EXPECT_EQ(sweep->sample(0, 0, 48000.0), 0.0f);
    EXPECT_EQ(sweep->sample(48000 + 77, 0, 48000.0), sweep->sample(77, 0, 48000.0));  // repeats
    // Compares the first and the last tenth of the sweep, 4800 frames each.
    EXPECT_LT(crossings(*sweep, 0, 0, 4800), crossings(*sweep, 0, 43200, 48000));  // rising

    spec.kind = K::Noise;
    const auto noise = SimulatedSignal::make(spec);
    // A second generator made from the same spec gives the same value for the same frame, so noise
    // can be checked without having been played from the start. The two channels still differ.
    EXPECT_EQ(noise->sample(5, 0, 48000.0), SimulatedSignal::make(spec)->sample(5, 0, 48000.0));
    EXPECT_NE(noise->sample(5, 0, 48000.0), noise->sample(5, 1, 48000.0));
    for (std::int64_t i = 0; i < 1000; ++i) ASSERT_LE(std::fabs(noise->sample(i, 0, 48000.0)), 0.5f);

    spec.kind = K::Silence;
    EXPECT_EQ(SimulatedSignal::make(spec)->sample(123, 0, 48000.0), 0.0f);
}

TEST(SimulatedSignal, WavFileIsPlayedByFrameIndexAndLoops) {
    TemporaryDirectory dir;
    const auto path = (dir.path() / "tone.wav").string();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    // Float samples are stored without rounding to integers, which allows the exact comparison
    // below.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const float frames[] = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
    // The count is in frames, not samples: three frames of two channels use the six floats.
    sf_writef_float(file, frames, 3);
    // Closing completes the file, so it has to come before the signal reads it.
    sf_close(file);

    SimulatedSignalSpec spec;
    spec.kind = SimulatedSignalSpec::Kind::Wav;
    spec.path = path;
    // Full amplitude leaves the values from the file unscaled.
    spec.amplitude = 1.0;
    const auto signal = SimulatedSignal::make(spec);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->fileChannels(), 2u);
    float out[8];
    // Renders four frames from frame 2 of a file of three. Frames 2, 3, 4 and 5 wrap to 2, 0, 1
    // and 2, which gives the order expected below.
    signal->render(2, out, 4, 2, 48000.0);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{0.3f, -0.3f, 0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f}));

    spec.path = (dir.path() / "missing.wav").string();
    std::string error;
    // A file that cannot be read gives no signal, and the message names the path.
    EXPECT_EQ(SimulatedSignal::make(spec, &error), nullptr);
    EXPECT_NE(error.find("missing.wav"), std::string::npos);
}

TEST(SimulatedHardwareDescription, ReadsDevicesAndSignalStrictly) {
    const auto d = SimulatedHardwareDescription::parse(R"({
        "devices": [
            {"uid": "left", "name": "Left Speaker", "driftPpm": -120, "bufferFrames": 256,
             "streams": [{"channels": 2, "latency": 24}], "rates": [44100, [48000, 96000]],
             "volume": [{"settable": true, "value": 0.5}, null, null], "rateChange": "refuse"},
            {"uid": "right", "name": "Right Speaker", "latency": 12, "safetyOffset": 8}
        ],
        "defaultOutput": "right",
        "capture": {"kind": "sweep", "frequency": 20, "endFrequency": 20000, "durationSeconds": 2}
    })", nullptr);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->devices.size(), 2u);
    EXPECT_EQ(d->devices[0].driftPpm, -120.0);
    EXPECT_EQ(d->devices[0].outputStreams[0].latencyFrames, 24u);
    // A rate is either a single number or a [minimum, maximum] pair; the list mixes both, and each
    // becomes one range.
    EXPECT_EQ(d->devices[0].availableRates.size(), 2u);
    EXPECT_EQ(d->devices[0].availableRates[1].maximum, 96000.0);
    // A null in the volume list stands for a control that is absent, so the entries are optional
    // and have to be tested before use.
    EXPECT_EQ(d->devices[0].volume[0]->value, 0.5f);
    EXPECT_FALSE(d->devices[0].mute[0].has_value() && d->devices[0].volume[1].has_value());
    EXPECT_EQ(d->devices[0].rateChange, SimulatedDeviceSpec::RateChange::Refuse);
    EXPECT_EQ(d->devices[1].safetyOffsetFrames, 8u);
    ASSERT_TRUE(d->capture.has_value());
    EXPECT_EQ(d->capture->kind, SimulatedSignalSpec::Kind::Sweep);

    VirtualClock clock(0);
    ManualExecutor executor(clock);
    SimulatedAudioHardware hw(executor);
    // Parsing only yields plain data; the devices come into being here, and the default output is
    // looked up by its uid.
    ASSERT_TRUE(d->applyTo(hw, nullptr));
    EXPECT_EQ(hw.deviceUID(hw.defaultOutputDevice().value).value, "right");

    // Each description breaks one rule. The expected text includes the path to the offending
    // field, so a message that blames the wrong place fails too.
    const struct {
        const char* json;
        const char* error;
    } bad[] = {
        {"{", "not valid JSON"},
        {R"({"devices": []})", "description.devices must be a non-empty list"},
        {R"({"devices": [{"uid": "a", "name": "A", "colour": 1}]})", "devices[0].colour is not a known field"},
        {R"({"devices": [{"uid": "a", "name": 5}]})", "devices[0].name must be a string"},
        {R"({"devices": [{"name": "A"}]})", "devices[0].uid is required"},
        {R"({"devices": [{"uid": "a", "name": "A", "bufferFrames": 1.5}]})", "devices[0].bufferFrames must be a whole number"},
        {R"({"devices": [{"uid": "a", "name": "A", "rateChange": "maybe"}]})", "devices[0].rateChange must be"},
        {R"({"devices": [{"uid": "a", "name": "A"}, {"uid": "a", "name": "B"}]})", "devices[1].uid repeats"},
        {R"({"devices": [{"uid": "a", "name": "A"}], "capture": {"kind": "wav"}})", "capture.path is required"},
    };
    for (const auto& c : bad) {
        // Fresh for each case, so a message left over from an earlier one cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(SimulatedHardwareDescription::parse(c.json, &error).has_value()) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << " gave: " << error;
    }
}

// Level in dB of a response at `hz` (a plain DFT at `rate`).
double levelOf(const std::vector<float>& h, double hz, double rate) {
    // Sums the response against a cosine and a sine at `hz`. The squared magnitude goes into 10 ×
    // log10, so a lone 1.0 at frame 0 gives 0 dB at any frequency.
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        const double phase = 2.0 * 3.141592653589793 * hz * static_cast<double>(n) / rate;
        re += static_cast<double>(h[n]) * std::cos(phase);
        im -= static_cast<double>(h[n]) * std::sin(phase);
    }
    return 10.0 * std::log10(re * re + im * im);
}

TEST(SimulatedHardwareDescription, ARoomByItsPartsIsMadeAtTheHeardDevicesRate) {
    std::string error;
    // Describes paths by modes and by reflections instead of a ready impulse response. Device b
    // runs at 44100 Hz, so the same mode has to be worked out separately for each rate.
    const auto d = SimulatedHardwareDescription::parse(R"({
        "devices": [{"uid": "a", "name": "A"}, {"uid": "b", "name": "B", "rate": 44100}],
        "inputs": [{"uid": "mic", "name": "Mic", "room": [
            {"device": "a", "modes": [{"frequency": 100, "gainDb": 6, "q": 4}]},
            {"device": "b", "modes": [{"frequency": 100, "gainDb": 6, "q": 4}]},
            {"device": "a", "reflections": [{"delaySeconds": 0.001, "gain": 0.5}]}]}]
    })", &error);
    ASSERT_TRUE(d.has_value()) << error;
    const auto& room = d->inputs.at(0).spec.room;
    ASSERT_EQ(room.size(), 3u);
    // Pairs each path with the rate of the device it hears. A mode fades with a time constant of q
    // / (pi × frequency), and seven of them are about 60 dB. For q 4 at 100 Hz that is some 89 ms,
    // so the responses must exceed about 4278 frames at 48000 Hz and 3930 at 44100 Hz.
    for (const auto& [path, rate] : {std::pair{0, 48000.0}, std::pair{1, 44100.0}}) {
        SCOPED_TRACE(rate);
        const std::vector<float>& h = room[static_cast<std::size_t>(path)].impulseResponse;
        // The mode must give its full 6 dB at its own frequency and leave 1000 Hz, a decade
        // higher, almost untouched.
        EXPECT_NEAR(levelOf(h, 100.0, rate), 6.0, 0.05);
        EXPECT_NEAR(levelOf(h, 1000.0, rate), 0.0, 0.1);
        // Long enough for the mode to die away: 60 dB down by the end.
        EXPECT_GT(static_cast<double>(h.size()), 7.0 * 4.0 / (3.141592653589793 * 100.0) * rate);
    }
    // The direct sound arrives at frame 0 with gain 1. The reflection comes 0.001 s later, which
    // is frame 48 at 48000 Hz, with gain 0.5.
    const std::vector<float>& echo = room[2].impulseResponse;
    ASSERT_GT(echo.size(), 48u);
    EXPECT_EQ(echo[0], 1.0f);
    EXPECT_EQ(echo[48], 0.5f);

    // These faults sit deep in nested lists, so the expected messages check that each index on the
    // way to the field is reported.
    const struct {
        const char* json;
        const char* error;
    } bad[] = {
        {R"({"devices": [{"uid": "a", "name": "A"}], "inputs": [{"uid": "m", "name": "M", "room": [
            {"device": "a", "impulseResponse": [1], "modes": [{"frequency": 50, "gainDb": 3, "q": 2}]}]}]})",
         "inputs[0].room[0] gives either an impulseResponse or reflections and modes"},
        {R"({"devices": [{"uid": "a", "name": "A"}], "inputs": [{"uid": "m", "name": "M", "room": [
            {"device": "a", "modes": [{"frequency": 50, "gainDb": 3, "q": 0}]}]}]})",
         "inputs[0].room[0].modes[0].q is out of range"},
        {R"({"devices": [{"uid": "a", "name": "A"}], "inputs": [{"uid": "m", "name": "M", "room": [
            {"device": "a", "reflections": {"delaySeconds": 0.01}}]}]})",
         "inputs[0].room[0].reflections must be a list"},
        {R"({"devices": [{"uid": "a", "name": "A"}], "inputs": [{"uid": "m", "name": "M", "room": [
            {"device": "a", "reflections": [{"delay": 0.01}]}]}]})",
         "inputs[0].room[0].reflections[0].delay is not a known field"},
    };
    for (const auto& c : bad) {
        std::string why;
        EXPECT_FALSE(SimulatedHardwareDescription::parse(c.json, &why).has_value()) << c.json;
        EXPECT_NE(why.find(c.error), std::string::npos) << c.json << " gave: " << why;
    }
}

// Loads the description in the source tree through the same strict parser, so a mistyped field in
// that file fails here.
TEST(SimulatedHardwareDescription, TheShippedDescriptionLoads) {
    const auto path = veltro::test::sourceRoot() / "resources" / "simulated-devices.json";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto d = SimulatedHardwareDescription::parse(text.str(), &error);
    ASSERT_TRUE(d.has_value()) << error;
    VirtualClock clock(0);
    ManualExecutor executor(clock);
    SimulatedAudioHardware hw(executor);
    ASSERT_TRUE(d->applyTo(hw, &error)) << error;
    // The counts and the default uid mirror the JSON file and have to be changed together with it.
    EXPECT_EQ(hw.devices().value.size(), 4u);
    EXPECT_EQ(hw.deviceUID(hw.defaultOutputDevice().value).value, "sim:system-output");
    // The input is built on the same hardware, whose devices have been added by then, since the
    // room paths refer to them by uid.
    SimulatedAudioInput input(hw);
    ASSERT_TRUE(d->applyTo(input, &error)) << error;
    EXPECT_EQ(input.inputDevices().value.size(), 1u);
    // A room to correct: every speaker heard through modes and a reflection.
    for (const auto& heard : d->inputs.at(0).spec.room) {
        SCOPED_TRACE(heard.deviceUID);
        // 4800 frames are 0.1 s at 48000 Hz, much longer than a bare direct sound or a single
        // short echo would need.
        EXPECT_GT(heard.impulseResponse.size(), 4800u);
    }
}
