/*
 * Runs SystemAudioCapture against simulated audio hardware on a virtual clock, so that starts,
 * delivered samples, timing figures and teardown can be checked without a real device. A test
 * builds a Rig, shapes the device or injects faults, calls start, and then advances the executor
 * so that capture callbacks run. Delivered chunks arrive through onAudioCaptured and are compared
 * with the signal handed to the hardware. Timing summaries are read after refreshTimingMetrics,
 * and stop or a failed start must return both the capture object and the hardware to their idle
 * state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

using namespace veltro;
using namespace std::chrono_literals;

namespace {

// One callback's arguments, kept for later checks. The samples are copied because the capture
// reuses its buffers; the raw pointer is there only to compare addresses, as its contents change
// with later callbacks.
struct Chunk {
    const float* buffer;
    std::vector<float> samples;
    std::uint32_t frames;
    std::uint32_t channels;
    AudioTimeStamp timestamp;
    CaptureChunkTiming timing;
};

// Declaration order matters: the clock is needed to build the executor, the executor to build the
// hardware, and the hardware and clock to build the capture. Moving a member above one it is built
// from would use it before it is constructed.
struct Rig {
    VirtualClock clock{1'000'000'000};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hw{executor};
    AudioObjectID speaker = 0;
    std::shared_ptr<const SimulatedSignal> signal;
    SystemAudioCapture capture{hw, clock};
    std::vector<Chunk> chunks;

    // The default output has to be set here because start fails with "No default output device
    // found" without one. Noise is used as the signal so that shifted frames or swapped channels
    // show up in the sample comparisons.
    explicit Rig(SimulatedDeviceSpec spec = {}) {
        if (spec.uid.empty()) spec.uid = "speaker";
        speaker = hw.addDevice(spec);
        hw.setDefaultOutputDevice(speaker);
        SimulatedSignalSpec noise;
        noise.kind = SimulatedSignalSpec::Kind::Noise;
        signal = SimulatedSignal::make(noise);
        hw.setCaptureSignal(signal);
    }
    // The callback holds this, so the Rig must stay where it was built. A stop clears
    // onAudioCaptured, so a test that wants chunks from a second run has to call this again.
    void listen() {
        capture.onAudioCaptured = [this](float* buffer, std::uint32_t frames, std::uint32_t channels,
                                         const AudioTimeStamp& ts, const CaptureChunkTiming& timing) {
            // The buffer is interleaved, so its length is frames times channels: 256 frames of 2
            // channels are 512 floats.
            chunks.push_back({buffer, std::vector<float>(buffer, buffer + frames * channels), frames, channels, ts, timing});
        };
    }
    // Checks both sides of the teardown: the capture's own ids and format are reset, and the
    // hardware counts no tap, device or I/O proc. Looking at the ids alone would miss an object
    // that was forgotten but never destroyed.
    void expectNothingLeft() {
        EXPECT_FALSE(capture.isActive());
        EXPECT_FALSE(capture.tapStreamFormat().has_value());
        EXPECT_EQ(capture.tapID(), 0u);
        EXPECT_EQ(capture.aggregateDeviceID(), 0u);
        EXPECT_EQ(hw.liveTapCount(), 0u);
        EXPECT_EQ(hw.liveCaptureDeviceCount(), 0u);
        EXPECT_EQ(hw.liveIOProcCount(), 0u);
        EXPECT_FALSE(hw.isNormalOutputMuted());
    }
};

// Turns the outcome into text for the case table. A start that wrongly succeeds yields
// "(started)", which matches no expected error. The arguments are muting, buffer size in frames
// and drift compensation.
std::string startError(Rig& rig) {
    try {
        rig.capture.start(true, 256, false);
    } catch (const DSPError& e) {
        return e.errorDescription();
    }
    return "(started)";
}

}  // namespace

TEST(SystemAudioCapture, FailedStartsLeaveNothingBehind) {
    // Faults hit successive stages of start, so each one has different things to undo.
    // CreateIOProc is also tried with status 0: the start must still fail, so the status alone
    // cannot decide success.
    const struct {
        // Runs after the Rig is complete and before start, so it can undo part of the usual setup,
        // such as the default output device.
        std::function<void(Rig&)> arrange;
        const char* error;
    } cases[] = {
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::CreateSystemTap, -1); },
         "Failed to set up system audio capture (status: -1)"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::TapUID, -5); }, "Could not read the system capture's id"},
        {[](Rig& r) { r.hw.setDefaultOutputDevice(0); }, "No default output device found"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::DeviceUID, -61, r.speaker); }, "No default output device found"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::CreateCaptureDevice, -2); },
         "Failed to create capture sink (status: -2)"},
        {[](Rig& r) {
             // Of the two faults, the failed read of the buffer size is the one reported, with -5.
             // The refused write with -16 does not appear in the error.
             r.hw.injectFault(SimulatedFault::SetBufferFrameSize, -16);
             r.hw.injectFault(SimulatedFault::BufferFrameSize, -5);
         },
         "Audio format error: Device timing query failed: -5"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::CreateIOProc, -3); }, "Failed to create audio stream (status: -3)"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::CreateIOProc, 0); }, "Failed to create audio stream (status: 0)"},
        {[](Rig& r) { r.hw.injectFault(SimulatedFault::StartDevice, -4); },
         "Failed to start audio device (status: -4)"},
        // A format without channels would divide by zero in the I/O block.
        {[](Rig& r) { r.hw.setTapFormat({48000, 0}); }, "Audio format error: Capture format has no channels"},
    };
    for (const auto& c : cases) {
        // A new Rig for each case keeps an injected fault or a cleared default device from leaking
        // into the next one.
        Rig rig;
        rig.listen();
        c.arrange(rig);
        EXPECT_EQ(startError(rig), c.error);
        rig.expectNothingLeft();
        // Nothing runs afterwards either.
        rig.executor.advance(100ms);
        EXPECT_TRUE(rig.chunks.empty());
    }
}

TEST(SystemAudioCapture, DeliversTheMachinesAudioWithItsTiming) {
    SimulatedDeviceSpec spec;
    // 100 ppm makes the device run at 48000 × 1.0001 = 48004.8 Hz, so a period taken from the
    // nominal rate can be told from the real one.
    spec.driftPpm = 100;
    Rig rig(spec);
    rig.listen();
    // 300 is snapped to 256, which is 44 frames away while 512 is 212 away.
    rig.capture.start(true, 300, true);
    ASSERT_TRUE(rig.capture.isActive());
    EXPECT_TRUE(rig.hw.isNormalOutputMuted());
    EXPECT_EQ(rig.capture.requestedBufferFrames(), 256);
    EXPECT_EQ(rig.capture.grantedBufferFrames(), 256);
    EXPECT_EQ(rig.capture.captureChannelCount(), 2u);
    EXPECT_EQ(rig.capture.captureSampleRate(), 48000.0);

    rig.executor.advance(100ms);
    // 100 ms holds about 4800 frames, or 18 full chunks of 256, so a minimum of 10 leaves room for
    // the start-up delay.
    ASSERT_GE(rig.chunks.size(), 10u);
    const double period = 1.0 / (48000.0 * 1.0001);
    for (std::size_t k = 0; k < rig.chunks.size(); ++k) {
        const Chunk& c = rig.chunks[k];
        ASSERT_EQ(c.frames, 256u);
        ASSERT_EQ(c.channels, 2u);
        // Sample times count frames without gap or overlap: chunk 3 must start at frame 768.
        const auto first = static_cast<std::int64_t>(c.timestamp.mSampleTime);
        EXPECT_EQ(first, static_cast<std::int64_t>(k) * 256);
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (std::uint32_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ(c.samples[i * 2 + ch], rig.signal->sample(first + i, ch, 48000.0));
        EXPECT_FALSE(c.timing.discontinuity) << k;
        // The nominal and real periods differ by about 2.1e-9 s, so this tolerance is tight enough
        // to reject the nominal one.
        EXPECT_NEAR(c.timing.period, period, 1e-12);
        // Host times count nanoseconds here, and the factor 1e-9 turns them into seconds.
        EXPECT_NEAR(c.timing.firstHostTime, static_cast<double>(c.timestamp.mHostTime) * 1e-9, 1e-9);
        // Alternating buffers: the third chunk reuses the first one's.
        if (k >= 2) {
            EXPECT_EQ(c.buffer, rig.chunks[k - 2].buffer);
        }
        if (k >= 1) {
            // With two buffers in turn, a chunk's data survives the next callback and is
            // overwritten by the one after it.
            EXPECT_NE(c.buffer, rig.chunks[k - 1].buffer);
        }
    }

    // Lag: from the capture of the chunk's last frame to the callback.
    rig.capture.refreshTimingMetrics(false);
    EXPECT_EQ(rig.capture.captureLag().count, static_cast<std::int64_t>(rig.chunks.size()));
    // A chunk is delivered 256 periods after its first frame, and its last frame lies 255 periods
    // after the first, which leaves one period of lag.
    EXPECT_NEAR(rig.capture.captureLag().mean, period, 2e-9);
    EXPECT_EQ(rig.capture.callbackDuration().count, static_cast<std::int64_t>(rig.chunks.size()));

    // A gap in the capture device's callbacks is reported as a discontinuity.
    const std::size_t before = rig.chunks.size();
    rig.hw.stall(rig.capture.aggregateDeviceID());
    rig.executor.advance(50ms);
    rig.hw.resume(rig.capture.aggregateDeviceID());
    rig.executor.advance(20ms);
    // The check needs two chunks after the gap, since the first must be flagged and the second
    // must not. 20 ms has room for three chunks of about 5.3 ms.
    ASSERT_GT(rig.chunks.size(), before + 1);
    EXPECT_TRUE(rig.chunks[before].timing.discontinuity);
    // Exact equality holds here, unlike the tolerance used above: after a discontinuity the first
    // host time comes straight from the chunk's own timestamp.
    EXPECT_EQ(rig.chunks[before].timing.firstHostTime, static_cast<double>(rig.chunks[before].timestamp.mHostTime) * 1e-9);
    EXPECT_FALSE(rig.chunks[before + 1].timing.discontinuity);

    rig.capture.stop();
    rig.expectNothingLeft();
    // The callback is dropped by stop, so it has to be installed again before another run.
    EXPECT_FALSE(static_cast<bool>(rig.capture.onAudioCaptured));
    EXPECT_EQ(rig.capture.captureLag(), RTMetricWindow::Summary::empty());
    EXPECT_EQ(rig.capture.grantedBufferFrames(), 256);  // kept after a stop
    // Time is advanced once more after the stop to show that no callback is still scheduled.
    const std::size_t atStop = rig.chunks.size();
    rig.executor.advance(100ms);
    EXPECT_EQ(rig.chunks.size(), atStop);
}

// Two adjustments follow each other: 600 is snapped to 512, the nearest size, and the device then
// grants 480. Both values stay readable, and the log shows the snapped request, not the 600 passed
// in.
TEST(SystemAudioCapture, BufferSizesAreSnappedAndTheGrantedSizeKept) {
    SimulatedDeviceSpec spec;
    spec.grantedBufferFrames = 480;
    Rig rig(spec);
    ScopedMemoryLog log;
    rig.capture.start(true, 600, false);
    EXPECT_EQ(rig.capture.requestedBufferFrames(), 512);
    EXPECT_EQ(rig.capture.grantedBufferFrames(), 480);
    EXPECT_TRUE(log.sink().contains("SystemAudioCapture", "Capture IO buffer requested 512 frames, granted 480"));
}

TEST(SystemAudioCapture, DefaultOutputRateOverridesTheFormatRate) {
    SimulatedDeviceSpec spec;
    // The tap's format says 48000 while the default output runs at 44100. The output's rate must
    // win, both in the stored format and in captureSampleRate.
    spec.nominalRate = 44100;
    Rig rig(spec);
    rig.hw.injectFault(SimulatedFault::InputStreamFormat, -5);  // falls back to the tap's 48 kHz format
    rig.capture.start(true, 256, false);
    ASSERT_TRUE(rig.capture.tapStreamFormat().has_value());
    EXPECT_EQ(rig.capture.tapStreamFormat()->sampleRate, 44100.0);
    EXPECT_EQ(rig.capture.captureSampleRate(), 44100.0);
}

// The buffers hold 8192 samples, which is 4096 frames of 2 channels. A chunk of 4097 frames needs
// 8194, so it is dropped whole instead of being cut short.
TEST(SystemAudioCapture, OversizeChunksAreDroppedButTimed) {
    SimulatedDeviceSpec spec;
    spec.bufferFrameRange = {14, 8192};
    spec.grantedBufferFrames = 4097;
    Rig rig(spec);
    rig.listen();
    rig.capture.start(true, 1024, false);
    rig.executor.advance(500ms);
    EXPECT_TRUE(rig.chunks.empty());
    rig.capture.refreshTimingMetrics(false);
    // 500 ms holds 24000 frames, enough for five callbacks of 4097. They are counted even though
    // none of them delivered audio.
    EXPECT_GT(rig.capture.callbackDuration().count, 3);
}

TEST(SystemAudioCapture, LagUsesTheRateScalarOnlyWhenValidAndInRange) {
    // The block spans 256 frames of the device's real clock; the lag subtracts
    // 255 frames at 1 / (scalar × rate), the scalar being 1 unless it is usable.
    const struct {
        double driftPpm;
        bool scalarValid;
        // The scalar the lag must be computed with, which falls back to 1.0 when the device's own
        // scalar is rejected.
        double scalarUsed;
    } cases[] = {
        {200000, true, 1.0},  // 1.2 is out of range
        {100, false, 1.0},    // not flagged valid
        {100, true, 1.0001},
    };
    for (const auto& c : cases) {
        SimulatedDeviceSpec spec;
        spec.driftPpm = c.driftPpm;
        spec.rateScalarValid = c.scalarValid;
        Rig rig(spec);
        rig.capture.start(true, 256, false);
        rig.executor.advance(50ms);
        rig.capture.refreshTimingMetrics(false);
        const double actualRate = 48000.0 * (1 + c.driftPpm * 1e-6);
        // At 200000 ppm the rate is 57600 Hz: 256 / 57600 − 255 / 48000 is about −0.87 ms, so a
        // negative lag is kept and not clamped. At 100 ppm the result is about 20.30 µs with
        // scalar 1 and 20.83 µs with 1.0001, which the 2 ns tolerance separates.
        const double expected = 256.0 / actualRate - 255.0 / (48000.0 * c.scalarUsed);
        EXPECT_NEAR(rig.capture.captureLag().mean, expected, 2e-9) << c.driftPpm << " " << c.scalarValid;
    }
}

TEST(SystemAudioCapture, CallbackDurationIsTheTickDifference) {
    Rig rig;
    // This is 1e8 seconds, where neighbouring doubles lie about 15 ns apart. Converting both times
    // to seconds before subtracting would therefore not give exactly one microsecond.
    rig.clock.setNanos(100'000'000'000'000'000);  // a long uptime: whole host seconds lose nanoseconds
    // The callback moves the clock itself, so its duration is exactly 1000 ns on every call.
    rig.capture.onAudioCaptured = [&](float*, std::uint32_t, std::uint32_t, const AudioTimeStamp&,
                                      const CaptureChunkTiming&) { rig.clock.advance(1000ns); };
    rig.capture.start(true, 256, false);
    rig.executor.advance(50ms);
    rig.capture.refreshTimingMetrics(false);
    ASSERT_GT(rig.capture.callbackDuration().count, 5);
    EXPECT_EQ(rig.capture.callbackDuration().minimum, 1e-6);
    EXPECT_EQ(rig.capture.callbackDuration().maximum, 1e-6);
}

TEST(SystemAudioCapture, EachStartMakesItsOwnPrivateDeviceOnTheDefaultOutput) {
    Rig rig;
    ScopedMemoryLog log;
    rig.capture.start(true, 256, true);
    // Read before the second start, because the hardware reports only the latest description.
    const auto first = rig.hw.lastCaptureDeviceDescription();
    const AudioObjectID firstID = rig.capture.aggregateDeviceID();
    rig.capture.start(true, 128, false);  // already active: nothing changes
    EXPECT_EQ(rig.capture.aggregateDeviceID(), firstID);
    EXPECT_EQ(rig.capture.requestedBufferFrames(), 256);
    rig.capture.stop();
    rig.capture.start(false, 256, false);
    const auto second = rig.hw.lastCaptureDeviceDescription();
    EXPECT_FALSE(rig.hw.isNormalOutputMuted());

    ASSERT_TRUE(first && second);
    // The device manager's tests use a uid with this same prefix and expect that device to be
    // hidden, so the two must change together.
    const std::string prefix = "ai.brindlecrest.veltro.dsp.aggregate.";
    EXPECT_EQ(first->uid.substr(0, prefix.size()), prefix);
    EXPECT_EQ(first->uid.size(), prefix.size() + 36);
    // A restart gets a new uid, so a new device never shares its identity with the one before it.
    EXPECT_NE(first->uid, second->uid);
    EXPECT_EQ(first->name, "Veltro DSP Tap");
    EXPECT_TRUE(first->isPrivate);
    EXPECT_FALSE(first->stacked);
    EXPECT_TRUE(first->tapAutoStart);
    // The default output is both the clock source and the only sub-device.
    EXPECT_EQ(first->clockDeviceUID, "speaker");
    EXPECT_EQ(first->subDeviceUIDs, std::vector<std::string>{"speaker"});
    ASSERT_EQ(first->taps.size(), 1u);
    // Drift compensation follows the third argument of start: true for the first run, false for
    // the second.
    EXPECT_TRUE(first->taps[0].driftCompensation);
    EXPECT_FALSE(second->taps[0].driftCompensation);
    // Excluding the own process keeps the program from capturing the sound it plays itself.
    EXPECT_EQ(rig.hw.lastTapDescription()->excludedProcesses, std::vector<AudioObjectID>{rig.hw.ownProcessObject()});
    EXPECT_TRUE(log.sink().contains("SystemAudioCapture", "Tap drift compensation enabled"));
    EXPECT_TRUE(log.sink().contains("SystemAudioCapture", "Capture format: 48000.000000Hz, 2ch, buffers pre-allocated (8192 samples)"));
}

TEST(SystemAudioCapture, MissingProcessObjectStillStartsWithoutExclusion) {
    Rig rig;
    // The process object serves only to exclude the program's own audio, so failing to find it is
    // logged as an error but does not stop the start.
    rig.hw.injectFault(SimulatedFault::ProcessObject, -5);
    ScopedMemoryLog log;
    rig.capture.start(true, 256, false);
    EXPECT_TRUE(rig.capture.isActive());
    EXPECT_TRUE(rig.hw.lastTapDescription()->excludedProcesses.empty());
    EXPECT_TRUE(log.sink().containsSubstring("Could not translate own PID to a process object"));
    // The substring check above says nothing about the level, so this search also demands
    // LogLevel::Error and the full text.
    bool exact = false;
    for (const auto& r : log.sink().records())
        exact = exact || (r.level == LogLevel::Error &&
                          r.message == "Could not translate own PID to a process object \u2014 tap will include this "
                                       "app's audio");
    EXPECT_TRUE(exact);

    // A capture that was never started must treat stop as a no-op and log nothing. The log is
    // cleared first because the start above has filled it.
    SystemAudioCapture fresh(rig.hw, rig.clock);
    log.sink().clear();
    fresh.stop();
    EXPECT_TRUE(log.sink().records().empty());
}

TEST(SystemAudioCapture, PlanarInputIsInterleavedAndMissingHostTimesRecordNoLag) {
    SimulatedDeviceSpec spec;
    // Without valid host times no lag can be computed, yet callback durations are still recorded
    // because they come from the clock and not from the timestamps.
    spec.hostTimeValid = false;
    Rig rig(spec);
    rig.hw.setPlanarCapture(true);
    rig.listen();
    rig.capture.start(true, 256, false);
    rig.executor.advance(30ms);
    ASSERT_GE(rig.chunks.size(), 3u);
    for (const Chunk& c : rig.chunks) {
        const auto first = static_cast<std::int64_t>(c.timestamp.mSampleTime);
        for (std::uint32_t i = 0; i < c.frames; ++i)
            for (std::uint32_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ(c.samples[i * 2 + ch], rig.signal->sample(first + i, ch, 48000.0));
    }
    EXPECT_TRUE(rig.chunks[0].timing.discontinuity);  // a first block without host time
    EXPECT_EQ(rig.chunks[0].timing.firstHostTime, 0.0);
    rig.capture.refreshTimingMetrics(false);
    EXPECT_EQ(rig.capture.captureLag().count, 0);
    EXPECT_EQ(rig.capture.callbackDuration().count, static_cast<std::int64_t>(rig.chunks.size()));
}

TEST(SystemAudioCapture, InputBuffersWithoutData) {
    {  // one buffer per channel: the channel without data keeps what its positions held
        Rig rig;
        rig.hw.setPlanarCapture(true);
        // The index picks a buffer, and in planar mode that means a channel: buffer 1 is the
        // second channel.
        rig.hw.setCaptureBufferWithoutData(1);
        rig.listen();
        rig.capture.start(true, 256, false);
        rig.executor.advance(30ms);
        ASSERT_GE(rig.chunks.size(), 3u);
        for (const Chunk& c : rig.chunks) {
            const auto first = static_cast<std::int64_t>(c.timestamp.mSampleTime);
            for (std::uint32_t i = 0; i < c.frames; ++i) {
                ASSERT_EQ(c.samples[i * 2], rig.signal->sample(first + i, 0, 48000.0));
                // These positions were never written since the start, so they still read as zero.
                // The other channel must keep its place in the interleaving.
                ASSERT_EQ(c.samples[i * 2 + 1], 0.0f);
            }
        }
    }
    {  // one interleaved buffer without data: nothing is delivered, the callbacks are still timed
        Rig rig;
        // Interleaved capture has a single buffer, so index 0 takes away all the data.
        rig.hw.setCaptureBufferWithoutData(0);
        rig.listen();
        rig.capture.start(true, 256, false);
        rig.executor.advance(30ms);
        EXPECT_TRUE(rig.chunks.empty());
        rig.capture.refreshTimingMetrics(false);
        EXPECT_GT(rig.capture.callbackDuration().count, 3);
    }
}

TEST(SystemAudioCapture, StartAndStopLogEachStep) {
    Rig rig;
    ScopedMemoryLog log;
    rig.capture.start(true, 256, false);
    // Read before stop, which resets the id to 0.
    const AudioObjectID tap = rig.capture.tapID();
    rig.capture.stop();

    // Entries from other categories are left out, so only the capture's own messages are compared.
    std::vector<std::pair<LogLevel, std::string>> seen;
    for (const auto& r : log.sink().records())
        if (r.category == "SystemAudioCapture") seen.emplace_back(r.level, r.message);
    const std::vector<std::pair<LogLevel, std::string>> expected{
        {LogLevel::Info, "Starting system audio capture (muted=true)"},
        {LogLevel::Notice, "Tap excludes own process (pid=" + std::to_string(::getpid()) +
                               ", processObject=" + std::to_string(rig.hw.ownProcessObject()) + ")"},
        {LogLevel::Info, "Process tap created: ID=" + std::to_string(tap)},
        {LogLevel::Notice, "Tap drift compensation disabled"},
        {LogLevel::Info, "Capture format: 48000.000000Hz, 2ch, buffers pre-allocated (8192 samples)"},
        {LogLevel::Notice, "Capture IO buffer requested 256 frames, granted 256"},
        {LogLevel::Info, "Audio capture delivery started (RT-safe, zero allocations)"},
        {LogLevel::Info, "Stopping system audio capture"},
    };
    // Compares level, text and order at once, so adding, rewording or moving a log message in
    // start or stop means updating this list.
    EXPECT_EQ(seen, expected);
}
