// The simulated room against an independent reference: what the microphone
// delivers equals the device's own recording convolved, in double precision,
// with the room response at the configured delay and gain, plus the noise.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "support/SimulatedMachine.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

constexpr double kSweepSeconds = 1.0;
constexpr double kSweepStart = 40.0;
constexpr double kSweepEnd = 16000.0;
constexpr double kSweepAmplitude = 0.4;

// Exponential sweep sample at `seconds` into it.
double sweepAt(double seconds) {
    // k is ln(400), about 5.99. The phase is the integral of 2π · 40 · e^(k·t), so the frequency
    // passes 40 Hz at 0 s, about 800 Hz at 0.5 s and 16000 Hz at 1 s; subtracting 1 makes the
    // phase, and so the first sample, zero.
    const double k = std::log(kSweepEnd / kSweepStart);
    const double phase = 2.0 * std::numbers::pi * kSweepStart * kSweepSeconds / k *
                         (std::exp(seconds / kSweepSeconds * k) - 1.0);
    return kSweepAmplitude * std::sin(phase);
}

// A 1 s sweep repeated every `period` seconds on channel 0 of a device.
struct SweepPlayer {
    // The period must be at least kSweepSeconds, because the loop writes the whole sweep into
    // cycle. With 48000 Hz and 1.5 s, cycle holds 72000 frames: 48000 of sweep and 24000 left at
    // zero. Playing starts here and lasts until the destructor.
    SweepPlayer(SimulatedAudioHardware& hw, AudioObjectID device, double rate, double period)
        : hardware(hw), id(device) {
        const auto sweepFrames = static_cast<std::size_t>(rate * kSweepSeconds);
        cycle.assign(static_cast<std::size_t>(rate * period), 0.0f);
        for (std::size_t i = 0; i < sweepFrames; ++i) cycle[i] = static_cast<float>(sweepAt(static_cast<double>(i) / rate));
        // The callback captures this, so a player has to stay at one address for as long as its
        // proc is registered.
        proc = hardware
                   .createIOProc(id,
                                 [this](const AudioIOCycle& c) {
                                     DeviceBuffer& b = c.output[0];
                                     const std::uint32_t frames = b.dataByteSize / (b.numberChannels * 4);
                                     for (std::uint32_t i = 0; i < frames; ++i)
                                         b.data[static_cast<std::size_t>(i) * b.numberChannels] =
                                             cycle[(position + i) % cycle.size()];
                                     // position counts the frames played since the start and is
                                     // wrapped when read, so the sweep carries on across callbacks
                                     // whatever their size.
                                     position += frames;
                                 })
                   .value;
        hardware.startDevice(id, proc);
    }
    ~SweepPlayer() {
        hardware.stopDevice(id, proc);
        hardware.destroyIOProc(id, proc);
    }
    SimulatedAudioHardware& hardware;
    AudioObjectID id;
    AudioIOProcID proc = 0;
    std::vector<float> cycle;
    std::size_t position = 0;
};

// Everything the microphone delivered, by sample time.
struct Collector {
    std::vector<float> samples;
    std::int64_t first = -1;
    std::int64_t next = -1;
    int blocks = 0;
    int discontinuities = 0;
    int wrongRate = 0;
    double rate = 0;

    AudioTapBlock tap() {
        return [this](const AudioTapBuffer& b) {
            ++blocks;
            if (b.sampleRate != rate) ++wrongRate;
            if (!b.sampleTime) return void(++discontinuities);
            if (first < 0) first = next = *b.sampleTime;
            // A gap or an overlap is counted, yet the samples are still appended and next restarts
            // from this buffer. The index in at() is therefore right only while discontinuities is
            // 0, which the tests check.
            if (*b.sampleTime != next) ++discontinuities;
            samples.insert(samples.end(), b.channels[0], b.channels[0] + b.frames);
            next = *b.sampleTime + b.frames;
        };
    }
    double at(std::int64_t sampleTime) const {
        const std::int64_t i = sampleTime - first;
        return i >= 0 && i < static_cast<std::int64_t>(samples.size()) ? static_cast<double>(samples[static_cast<std::size_t>(i)]) : 0.0;
    }
};

// Members are built from top to bottom and destroyed in reverse: the executor uses the clock, the
// hardware the executor and the input the hardware, so their order must be kept.
struct RoomRig {
    VirtualClock clock;
    testing::SharedClockGuard shared{clock};
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};

    std::unique_ptr<AudioRecordingEngine> record(AudioObjectID mic, Collector& collector) {
        auto engine = input.makeEngine();
        EXPECT_EQ(engine->bindDevice(mic), audiostatus::kOK);
        engine->prepare();
        const AudioTapFormat format = engine->inputFormat();
        collector.rate = format.sampleRate;
        engine->installTap(1024, format, collector.tap());
        EXPECT_FALSE(engine->start().has_value());
        return engine;
    }
};

// A room response longer than one convolver block: a direct spike and a seeded decaying tail.
std::vector<float> roomResponse(std::size_t taps) {
    std::vector<float> h(taps, 0.0f);
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    // Taps 0 to 39 stay zero and the direct sound comes at tap 40, so taps must be above 40. The
    // tail shrinks by a factor of e every 300 taps: its scale of 0.05 is down to about 0.0003 at
    // tap 1499.
    h[40] = 0.8f;
    for (std::size_t i = 41; i < taps; ++i)
        h[i] = 0.05f * n(rng) * std::exp(-static_cast<float>(i) / 300.0f);
    return h;
}

TEST(SimulatedMicrophone, HearsTheDeviceThroughTheRoomPlusOnlyTheConfiguredNoise) {
    RoomRig rig;
    testing::DeviceOptions options;
    options.latencyFrames = 37;
    options.bufferFrames = 256;
    const AudioObjectID speaker = testing::addSimulatedDevice(rig.hardware, "sim:speaker", options);
    constexpr double kSeconds = 60.0;
    rig.hardware.setRecording(speaker, static_cast<std::size_t>((kSeconds + 2.0) * 48000.0), false);

    const std::vector<float> h = roomResponse(1500);
    constexpr double kGain = 0.7;
    constexpr double kDelay = 0.0123;
    constexpr double kNoise = 0.001;  // -60 dBFS RMS
    SimulatedInputDeviceSpec spec;
    spec.uid = "sim:mic";
    spec.name = "Measurement Mic";
    spec.room = {SimulatedRoomPath{"sim:speaker", h, kGain, kDelay, {}}};
    spec.noiseRms = kNoise;
    spec.noiseSeed = 99;
    const AudioObjectID mic = rig.input.addDevice(spec);

    Collector got;
    auto engine = rig.record(mic, got);
    {
        // The inner scope ends the player, and so the playback, before the engine is stopped.
        SweepPlayer player(rig.hardware, speaker, 48000.0, 1.5);
        rig.executor.advance(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)));
    }
    engine->stop();

    EXPECT_EQ(got.discontinuities, 0);
    EXPECT_EQ(got.wrongRate, 0);
    EXPECT_GE(static_cast<double>(got.samples.size()), (kSeconds - 0.2) * 48000.0);

    // The reference: each recorded frame lands where its presentation time and the delay put it.
    const SimulatedRecording rec = rig.hardware.recording(speaker);
    ASSERT_FALSE(rec.blocks.empty());
    const auto presented = rec.presentationSeconds(0, 0);
    ASSERT_TRUE(presented.has_value());
    SimulatedMicrophone& microphone = *rig.input.microphone(mic);
    const double firstAt = microphone.sampleTimeAt(static_cast<std::int64_t>(std::llround(*presented * 1e9))) +
                           kDelay * 48000.0;
    // The delay falls between samples (590.4 of them): the recording is read between
    // its samples by a long Blackman-windowed sinc.
    const auto offset = static_cast<std::int64_t>(std::floor(firstAt));
    const double fraction = firstAt - static_cast<double>(offset);
    // A fraction of zero would make the middle tap below divide 0 by 0 and would leave the reading
    // between samples unused.
    EXPECT_GT(fraction, 0.1);
    const auto frames = static_cast<std::int64_t>(rec.samples.size() / rec.channels);
    const auto x = [&](std::int64_t k) {
        return k >= 0 && k < frames ? static_cast<double>(rec.samples[static_cast<std::size_t>(k) * rec.channels]) : 0.0;
    };
    constexpr int kHalf = 256;
    std::vector<double> between(2 * kHalf + 1);
    for (int i = -kHalf; i <= kHalf; ++i) {
        const double t = static_cast<double>(i) - fraction;
        // Since t stays within ±257, the window never passes its zero at kHalf + 1; it is 1 at t =
        // 0. Its centre moves with fraction, as the sinc's does.
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * t / (kHalf + 1)) +
                         0.08 * std::cos(2.0 * std::numbers::pi * t / (kHalf + 1));
        between[static_cast<std::size_t>(i + kHalf)] = std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * w;
    }
    // Entry k is the recording read at frame from + k - fraction: the taps sample the sinc at i -
    // fraction and are applied to x(from + k - i).
    const auto delayed = [&](std::int64_t from, std::int64_t count) {
        std::vector<double> out(static_cast<std::size_t>(count), 0.0);
        for (std::int64_t k = 0; k < count; ++k)
            for (int i = -kHalf; i <= kHalf; ++i)
                out[static_cast<std::size_t>(k)] += x(from + k - i) * between[static_cast<std::size_t>(i + kHalf)];
        return out;
    };

    double residualPower = 0.0;
    double signalPower = 0.0;
    std::int64_t counted = 0;
    // Three 2 s windows near the start, middle and end, each longer than the 1.5 s cycle. A clock
    // drift between the two sides would raise the residual in the later ones.
    for (double windowStart : {2.0, 29.0, 55.0}) {
        const std::int64_t from = got.first + static_cast<std::int64_t>(windowStart * 48000.0);
        const auto taps = static_cast<std::int64_t>(h.size());
        // Starting taps frames early gives the convolution its history. With 1500 taps, k0 runs
        // from 1500 to 97499, so k0 - j stays between 1 and 97499, inside the 97500 entries of xd.
        const std::int64_t start = from - offset - taps;
        const std::vector<double> xd = delayed(start, 96000 + taps);
        for (std::int64_t m = from; m < from + 96000; ++m) {
            double expected = 0.0;
            const std::int64_t k0 = m - offset - start;
            for (std::size_t j = 0; j < h.size(); ++j)
                expected += static_cast<double>(h[j]) * xd[static_cast<std::size_t>(k0 - static_cast<std::int64_t>(j))];
            expected *= kGain;
            const double residual = got.at(m) - expected;
            residualPower += residual * residual;
            signalPower += expected * expected;
            ++counted;
        }
    }
    const double residualDb = 10.0 * std::log10(residualPower / static_cast<double>(counted));
    const double noiseDb = 20.0 * std::log10(kNoise);
    // Half a decibel lets the residual RMS lie between about 0.00094 and 0.00106; a wrong delay or
    // gain would raise it, missing noise would lower it.
    EXPECT_NEAR(residualDb, noiseDb, 0.5);
    // Without this a run with a silent speaker would pass, since the noise alone also gives -60
    // dB. The signal must exceed -30 dB.
    EXPECT_GT(10.0 * std::log10(signalPower / static_cast<double>(counted)), noiseDb + 30.0);
}

// Sample time (fractional, by the parabola through the correlation peak) at which
// the sweep starts, searched within ±`span` of `guess`.
double sweepStart(const Collector& got, double rate, double guess, int span) {
    const auto length = static_cast<std::int64_t>(rate * kSweepSeconds);
    std::vector<double> ideal(static_cast<std::size_t>(length));
    for (std::int64_t n = 0; n < length; ++n) ideal[static_cast<std::size_t>(n)] = sweepAt(static_cast<double>(n) / rate);
    // The map is ordered by lag, so the neighbours of the best entry are the lags one sample
    // before and after it.
    std::map<std::int64_t, double> score;
    const std::int64_t centre = std::llround(guess);
    for (std::int64_t lag = centre - span; lag <= centre + span; ++lag) {
        double sum = 0.0;
        for (std::int64_t n = 0; n < length; ++n) sum += ideal[static_cast<std::size_t>(n)] * got.at(lag + n);
        score[lag] = sum;
    }
    auto best = score.begin();
    for (auto it = score.begin(); it != score.end(); ++it)
        if (it->second > best->second) best = it;
    // At either edge of the search one neighbour is lacking, so the whole-sample lag is returned.
    if (best == score.begin() || std::next(best) == score.end()) return static_cast<double>(best->first);
    const double a = std::prev(best)->second;
    const double b = best->second;
    const double c = std::next(best)->second;
    // Scores of 6, 10 and 8 give 0.5 · (6 - 8) / (6 - 20 + 8), about 0.17: the peak moves towards
    // the larger neighbour.
    return static_cast<double>(best->first) + 0.5 * (a - c) / (a - 2.0 * b + c);
}

TEST(SimulatedMicrophone, DeliversAtItsOwnRateWithTheSameDelayAndFollowsAMove) {
    for (const double micRate : {48000.0, 44100.0}) {
        SCOPED_TRACE(micRate);
        RoomRig rig;
        testing::DeviceOptions options;
        options.latencyFrames = 64;
        const AudioObjectID speaker = testing::addSimulatedDevice(rig.hardware, "sim:speaker", options);
        rig.hardware.setRecording(speaker, 48000 * 8, false);

        constexpr double kDelay = 0.005;
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.nominalRate = micRate;
        // A single tap of 1 at gain 1 makes the room a pure delay: 240 samples at 48000 Hz, 220.5
        // at 44100 Hz, where the speaker's sound must also be converted from 48000 Hz.
        spec.room = {SimulatedRoomPath{"sim:speaker", {1.0f}, 1.0, kDelay, {}}};
        const AudioObjectID mic = rig.input.addDevice(spec);
        Collector got;
        auto engine = rig.record(mic, got);
        // Declared last, the player goes first at the end of each round, then the engine, and
        // after them the collector that the tap writes to.
        SweepPlayer player(rig.hardware, speaker, 48000.0, 4.0);
        rig.executor.advance(3s);

        const SimulatedRecording rec = rig.hardware.recording(speaker);
        const auto presented = rec.presentationSeconds(0, 0);
        ASSERT_TRUE(presented.has_value());
        SimulatedMicrophone& microphone = *rig.input.microphone(mic);
        const double expected =
            microphone.sampleTimeAt(std::llround(*presented * 1e9)) + kDelay * micRate;
        EXPECT_NEAR(sweepStart(got, micRate, expected, 40), expected, 1.0);
        EXPECT_EQ(got.discontinuities, 0);

        // Moved: the sound now comes 20 ms later; the next sweep starts at 4 s.
        microphone.setRoom({SimulatedRoomPath{"sim:speaker", {1.0f}, 1.0, kDelay + 0.020, {}}});
        // The move falls at 3 s, in the silence between the sweep that ended at 1 s and the one at
        // 4 s. Three more seconds capture that second sweep whole.
        rig.executor.advance(3s);
        // Twenty milliseconds are 960 samples at 48000 Hz and 882 at 44100 Hz, far beyond the
        // search span of 40, so a sweep still coming at the old delay cannot pass.
        const double moved = expected + 4.0 * micRate + 0.020 * micRate;
        EXPECT_NEAR(sweepStart(got, micRate, moved, 40), moved, 1.0);
        EXPECT_EQ(got.discontinuities, 0);
        engine->stop();
    }
}

}  // namespace
}  // namespace veltro
