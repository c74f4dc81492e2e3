// Streams on the PipeWire hardware against a private headless session: time
// stamps checked against an independent client in the same process (one
// clock), synchronous stop, a sink vanishing under a running stream.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "Audio/Capture/SystemAudioCapture.hpp"
#include "PipeWireProbe.hpp"
#include "PipeWireTestSession.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Files/Settings.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Times a known noise burst through the audio graph from one stream to another. The first three
// tests look for the burst in a recording with findPattern, turn the matching frame into host time
// and compare that with the time stamped on the playing side. Stream callbacks pass their results
// to the test body through atomics, which the body polls with waitFor. The last test counts
// callbacks instead, using a recording on another sink to show that the graph kept running while
// the count stood still.
constexpr const char* kLeft = "veltro-test-speaker-left";
// At 48 kHz this is 12 frames, while 128 frames last about 2.7 ms, so a stamp that is off by even
// the smallest quantum used here fails.
constexpr double kTolerance = 0.00025;  // seconds: well under one 128-frame quantum
// Comparisons with NaN are false, so a measurement returned as {} after a timeout can't pass
// good() and needs no separate failure flag.
constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

struct Measurement {
    double error = kFailed;  // seconds between where a burst was heard and where it was stamped
    double correlation = 0;
    bool good() const { return std::fabs(error) < kTolerance && correlation > 0.99; }
};

// Up to `attempts` measurements, until one is good: a cycle missed by an
// overloaded machine spoils one of them; a wrong time stamp spoils every one.
Measurement bestOf(int attempts, const std::function<Measurement()>& measure) {
    Measurement m;
    // Each try overwrites the one before, so the result is the first good measurement or, when
    // none was good, the final one.
    for (int i = 0; i < attempts && !m.good(); ++i) m = measure();
    return m;
}

// Interleaves the mono signal onto both channels, {a, b} becoming {a, a, b, b}, so the burst can
// be looked up in either channel of a recording.
std::vector<float> stereo(const std::vector<float>& mono) {
    std::vector<float> out(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

// What a real-time callback keeps: preallocated, published through atomics.
struct Tape {
    // Two floats per frame and one time slot per block: 96000 frames give 192000 samples and 6064
    // slots. firstFrame takes its size from hostNs, so hostNs must stay declared before it.
    explicit Tape(std::size_t frames) : samples(frames * 2, 0.0f), hostNs(frames / 16 + 64, 0), firstFrame(hostNs.size(), 0) {}
    std::vector<float> samples;
    std::vector<std::int64_t> hostNs;
    std::vector<std::uint64_t> firstFrame;
    std::atomic<std::size_t> blocks{0};
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> sampleTimesContinuous{true};
    // Negative until the first stamp, which has no predecessor to be compared with. This and
    // lastFrames are plain fields because only note() uses them, on the callback's side.
    double lastSampleTime = -1;
    std::uint32_t lastFrames = 0;

    void note(const AudioTimeStamp& stamp, std::uint32_t n) {
        calls.fetch_add(1);
        // A stamp must continue where the previous block ended: after 1000 with 256 frames comes
        // 1256, and 1512 would mean a lost cycle. The flag is not set back, so one jump spoils the
        // whole tape.
        if (lastSampleTime >= 0 && stamp.mSampleTime != lastSampleTime + lastFrames) sampleTimesContinuous.store(false);
        lastSampleTime = stamp.mSampleTime;
        lastFrames = n;
    }
    void keep(const float* data, std::uint32_t n, std::int64_t host) {
        const std::uint64_t done = frames.load();
        // Clamping done to the capacity keeps the unsigned subtraction from wrapping. With room
        // for 100 frames, a block of 256 is cut to 100; once the tape is full, further blocks are
        // dropped.
        const std::size_t room = samples.size() / 2 - std::min<std::size_t>(done, samples.size() / 2);
        const std::size_t k = std::min<std::size_t>(n, room);
        if (k == 0 || blocks.load() >= hostNs.size()) return;
        std::copy(data, data + k * 2, samples.begin() + static_cast<std::ptrdiff_t>(done * 2));
        hostNs[blocks.load()] = host;
        firstFrame[blocks.load()] = done;
        // The counters move only after the data is written, and frames moves last. A test that has
        // seen frames grow therefore finds the samples and the block times behind them complete.
        blocks.fetch_add(1);
        frames.store(done + k);
    }
    double hostSecondsOfFrame(double frame) const {
        // Searches back from the newest block for the one holding the frame, then adds the
        // distance at 48 kHz. With blocks starting at 0, 256 and 512, frame 304 lies 48 frames
        // into the second, 1 ms after its stamp. Without a matching block the result is 0.
        for (std::size_t i = blocks.load(); i-- > 0;)
            if (static_cast<double>(firstFrame[i]) <= frame)
                return static_cast<double>(hostNs[i]) * 1e-9 + (frame - static_cast<double>(firstFrame[i])) / 48000.0;
        return 0;
    }
};

class PipeWireStreams : public PipeWireHardwareTest {};

}  // namespace

// Checks the probe against itself, without hw, because the next two tests take the probe's times
// as their reference.
TEST_F(PipeWireStreams, ReferenceClientHearsWhatItPlaysAtTheTimeItStamped) {
    for (std::uint32_t quantum : {128u, 1024u}) {
        const Measurement result = bestOf(3, [&]() -> Measurement {
            PipeWireProbe probe(quantum);
            const auto burst = noiseBurst(2048, 0.5f);
            auto& rec = probe.record(kLeft, 2.0);
            auto& play = probe.player(kLeft, stereo(burst));
            // The recording must already be running before the burst starts, or its beginning
            // could be missed; 4800 frames are 0.1 s at 48 kHz.
            if (!waitFor([&] { return rec.streaming() && play.streaming() && rec.frames() > 4800; })) return {};
            PipeWireProbe::start(play);
            if (!waitFor([&] { return play.frames() >= burst.size() && rec.frames() > 24000; })) return {};
            const auto m = findPattern(rec.samples(), 2, 0, burst);
            // Positive when the burst was heard later than stamped. Player frame 0 is the first
            // frame of the burst.
            return {*rec.hostSecondsOfFrame(m.frame) - *play.hostSecondsOfFrame(0), m.correlation};
        });
        EXPECT_TRUE(result.good()) << "quantum " << quantum << ": " << result.error << " s, correlation "
                                   << result.correlation;
    }
}

TEST_F(PipeWireStreams, OutputStampsGiveTheMomentTheSinkPlaysEachFrame) {
    const AudioObjectID left = *hw->deviceWithUID(kLeft);
    ASSERT_EQ(hw->setBufferFrameSize(left, 256, AudioScope::Global), audiostatus::kOK);
    const auto burst = noiseBurst(2048, 0.5f);
    const Measurement result = bestOf(3, [&]() -> Measurement {
        std::atomic<bool> arm{false};
        std::atomic<std::int64_t> burstHostNs{0};
        std::atomic<std::int64_t> firstStampNs{0};
        std::uint64_t played = 0;
        // Only note() is used on this tape, so it needs next to no sample storage.
        Tape tape(1);
        const auto proc = hw->createIOProc(left, [&](const AudioIOCycle& cycle) {
            if (cycle.output.empty() || !cycle.outputTime) return;
            const DeviceBuffer& out = cycle.output[0];
            // Samples are 4-byte floats: 2048 bytes on 2 channels make 256 frames.
            const std::uint32_t frames = out.dataByteSize / (4 * out.numberChannels);
            tape.note(*cycle.outputTime, frames);
            if (firstStampNs.load() == 0) firstStampNs.store(static_cast<std::int64_t>(cycle.outputTime->mHostTime));
            if (!arm.load() || played >= burst.size()) return;
            // The burst begins at the first frame of the first armed cycle, so that cycle's stamp
            // is the time of burst frame 0. At 256 frames a cycle, the 2048 frames then take eight
            // cycles.
            if (played == 0) burstHostNs.store(static_cast<std::int64_t>(cycle.outputTime->mHostTime));
            for (std::uint32_t i = 0; i < frames && played < burst.size(); ++i, ++played)
                for (std::uint32_t c = 0; c < out.numberChannels; ++c)
                    out.data[i * out.numberChannels + c] = burst[played];
        });
        EXPECT_TRUE(proc.ok());
        PipeWireProbe probe(256);
        auto& rec = probe.record(kLeft, 2.0);
        EXPECT_EQ(hw->startDevice(left, proc.value), audiostatus::kOK);
        if (!waitFor([&] { return rec.frames() > 4800 && tape.calls.load() > 4; })) return {};
        EXPECT_EQ(hw->readUInt(left, AudioUIntProperty::BufferFrameSize, AudioScope::Global).value, 256u);
        const std::int64_t now = Clock::shared().monotonicNanos();
        EXPECT_LT(std::llabs(firstStampNs.load() - now), 1'000'000'000LL);  // one clock with Clock
        arm.store(true);
        const bool heard = waitFor([&] { return burstHostNs.load() != 0 && rec.frames() > 24000; });
        EXPECT_EQ(hw->stopDevice(left, proc.value), audiostatus::kOK);
        EXPECT_EQ(hw->destroyIOProc(left, proc.value), audiostatus::kOK);
        if (!heard) return {};
        if (!tape.sampleTimesContinuous.load()) return {};  // a lost cycle shows as a jump: measure again
        const auto m = findPattern(rec.samples(), 2, 1, burst);
        return {*rec.hostSecondsOfFrame(m.frame) - static_cast<double>(burstHostNs.load()) * 1e-9, m.correlation};
    });
    EXPECT_TRUE(result.good()) << result.error << " s, correlation " << result.correlation;
}

TEST_F(PipeWireStreams, SystemCaptureStampsGiveTheMomentEachFrameWasPlayed) {
    SystemAudioCapture capture(*hw);
    // One tape per attempt, made before the capture starts because its callback writes into them
    // while it runs on across attempts. The count must cover the number given to bestOf below.
    Tape tapes[3] = {Tape(48000 * 2), Tape(48000 * 2), Tape(48000 * 2)};
    std::atomic<int> current{0};
    std::atomic<std::uint64_t> calls{0};
    capture.onAudioCaptured = [&](float* samples, std::uint32_t frames, std::uint32_t channels,
                                  const AudioTimeStamp& stamp, const CaptureChunkTiming&) {
        // Counts every delivery, kept or not, since the check after stop() is about calls and not
        // about recorded audio.
        calls.fetch_add(1);
        Tape& tape = tapes[current.load()];
        tape.note(stamp, frames);
        // Blocks without two channels or a valid host time aren't kept, so tape.frames doesn't
        // grow and the attempt ends as a failed measurement.
        if (channels == 2 && stamp.hostTimeValid()) tape.keep(samples, frames, static_cast<std::int64_t>(stamp.mHostTime));
    };
    capture.start(true, 256, false);
    ASSERT_TRUE(capture.isActive());

    const auto burst = noiseBurst(2048, 0.5f);
    int attempt = 0;
    const Measurement result = bestOf(3, [&]() -> Measurement {
        // Switches the callback to a fresh tape, whose sample times start anew, so a jump in an
        // earlier attempt doesn't count against this one.
        current.store(attempt);
        Tape& tape = tapes[attempt++];
        PipeWireProbe probe(256);
        auto& play = probe.player("", stereo(burst));  // into the default sink, as any application plays
        if (!waitFor([&] { return play.streaming() && tape.frames.load() > 4800; })) return {};
        PipeWireProbe::start(play);
        if (!waitFor([&] { return play.frames() >= burst.size() && tape.frames.load() > 24000; })) return {};
        // Copies only the published frames; the capture is still running and may be adding more
        // behind them.
        const std::vector<float> recorded(tape.samples.begin(),
                                          tape.samples.begin() + static_cast<std::ptrdiff_t>(tape.frames.load() * 2));
        const auto m = findPattern(recorded, 2, 0, burst);
        if (!tape.sampleTimesContinuous.load()) return {};  // a lost cycle shows as a jump: measure again
        return {tape.hostSecondsOfFrame(m.frame) - *play.hostSecondsOfFrame(0), m.correlation};
    });
    EXPECT_TRUE(result.good()) << result.error << " s, correlation " << result.correlation;
    capture.stop();
    const std::uint64_t callsAfterStop = calls.load();
    PipeWireProbe probe(256);
    auto& clockStream = probe.record(kLeft, 1.0);
    // A quiet counter proves something only if the graph kept cycling. The 9600 frames recorded
    // here are 0.2 s, about 37 cycles of 256 frames in which a late callback would show.
    ASSERT_TRUE(waitFor([&] { return clockStream.frames() > 9600; }));
    EXPECT_EQ(calls.load(), callsAfterStop);  // stop is synchronous
}

TEST_F(PipeWireStreams, StopIsSynchronousAndARemovedSinkEndsItsStream) {
    const std::string name = "veltro-test-unplugged";
    // A sink of its own, so that destroying it leaves the session's two speakers in place.
    // object.linger keeps the node after pw-cli exits.
    runTool("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
            " media.class=Audio/Sink audio.position=[FL FR] object.linger=true }'");
    ASSERT_TRUE(pumpUntil(executor, [&] { return hw->deviceWithUID(name).has_value(); }));
    const AudioObjectID device = *hw->deviceWithUID(name);
    std::atomic<std::uint64_t> calls{0};
    const auto proc = hw->createIOProc(device, [&](const AudioIOCycle&) { calls.fetch_add(1); });
    ASSERT_TRUE(proc.ok());
    PipeWireProbe probe(256);  // its recording marks the passing of graph cycles
    auto& clockStream = probe.record(kLeft, 10.0);
    // Measures progress on the left speaker, which keeps running while the sink under test is
    // stopped or gone.
    const auto cyclesPass = [&](std::uint64_t frames) {
        const std::uint64_t start = clockStream.frames();
        return waitFor([&] { return clockStream.frames() > start + frames; });
    };

    ASSERT_EQ(hw->startDevice(device, proc.value), audiostatus::kOK);
    ASSERT_TRUE(waitFor([&] { return calls.load() > 3; }));
    ASSERT_EQ(hw->stopDevice(device, proc.value), audiostatus::kOK);
    const std::uint64_t afterStop = calls.load();
    ASSERT_TRUE(cyclesPass(4800));
    EXPECT_EQ(calls.load(), afterStop);

    ASSERT_EQ(hw->startDevice(device, proc.value), audiostatus::kOK);  // a stopped callback starts again
    // The counter is not reset, so the restart is measured from its value at the stop.
    ASSERT_TRUE(waitFor([&] { return calls.load() > afterStop + 3; }));
    bool aliveFired = false;
    ASSERT_TRUE(hw->addAliveListener(device, [&] { aliveFired = true; }).ok());
    runTool("pw-cli destroy " + name);
    ASSERT_TRUE(pumpUntil(executor, [&] { return aliveFired; }));
    // Lets cycles still under way at the removal finish before the count is read; from then on it
    // must not move.
    ASSERT_TRUE(cyclesPass(2400));
    const std::uint64_t afterRemoval = calls.load();
    ASSERT_TRUE(cyclesPass(4800));
    EXPECT_EQ(calls.load(), afterRemoval);  // no reconnection elsewhere
    EXPECT_EQ(hw->readUInt(device, AudioUIntProperty::IsAlive, AudioScope::Global).value, 0u);
    EXPECT_EQ(hw->startDevice(device, proc.value), audiostatus::kNoDevice);  // its stream ended with the sink
    EXPECT_EQ(hw->stopDevice(device, proc.value), audiostatus::kNoDevice);
    // Starting and stopping report the missing device, but the callback can still be destroyed
    // after its sink is gone.
    EXPECT_EQ(hw->destroyIOProc(device, proc.value), audiostatus::kOK);
}
