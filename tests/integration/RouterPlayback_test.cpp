// The router on simulated devices in virtual time: what each device plays,
// compared with the captured programme at the published latency target.
#include "Platform/Realtime/RealtimeThread.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "Models/PEQBandText.hpp"
#include "support/BandTextResponse.hpp"
#include "support/RouterTestRig.hpp"
#include "DSP/DspEngineWrapper.hpp"

using namespace veltro;
using veltro::testing::DeviceOptions;
using veltro::testing::RouterRig;

namespace {

// Frame positions and lateness are counted at this rate for every device, including the one that
// plays at 44.1 kHz.
constexpr double kCaptureRate = 48000.0;
constexpr double kLow = 250.0;    // left channel of the programme
constexpr double kHigh = 6000.0;  // right channel
constexpr double kAmplitude = 0.5;

// The capture clock runs on the system output at exactly 48 kHz from the
// moment the router starts; frame n is captured one buffer before its block
// is delivered.
struct CaptureClock {
    // Both fields are filled in by RouterPlayback::start; until then frameAt has no valid origin.
    double startSeconds = 0;
    double bufferFrames = 0;
    // Frame 0 lies one buffer before the start time. With a start at 10 s and a 512-frame buffer,
    // host time 10.5 s gives 24000 + 512 = 24512.
    double frameAt(double hostSeconds) const { return (hostSeconds - startSeconds) * kCaptureRate + bufferFrames; }
};

struct ToneFit {
    double amplitude = 0;     // signed: negative when the tone comes back inverted
    double lateFrames = 0;    // how much later than expected it plays, in capture frames
};

// Least-squares fit of one tone of the programme to what a device played on a
// channel over the recorded frames [from, to), expecting each frame to carry
// the programme as captured `delaySeconds` before it was heard.
ToneFit fitTone(const SimulatedRecording& rec, std::uint32_t channel, double frequency, const CaptureClock& capture,
                double delaySeconds, std::uint64_t from, std::uint64_t to) {
    // Accumulates the normal equations for y = a·sin + b·cos. The programme's other tone averages
    // out when the window holds whole cycles of both, as 0.1 s does with 25 and 600.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    const double latency = rec.channelLatencyFrames[channel] / rec.nominalRate;
    for (const auto& block : rec.blocks) {
        for (std::uint32_t i = 0; i < block.frames; ++i) {
            const std::uint64_t j = block.frame + i;
            if (j < from || j >= to) continue;
            // Uses each block's own host time and frame duration, so a device clock running off
            // its nominal rate does not build up a phase error over the window.
            const double heard = static_cast<double>(block.outputHostTime) * 1e-9 + i * block.secondsPerFrame + latency;
            const double phase = 2.0 * std::numbers::pi * frequency * capture.frameAt(heard - delaySeconds) / kCaptureRate;
            const double s = std::sin(phase), c = std::cos(phase);
            const double y = rec.samples[static_cast<std::size_t>(j) * rec.channels + channel];
            ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
        }
    }
    // An empty window leaves det at zero and the results NaN, which fail the callers' comparisons
    // instead of passing them.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    ToneFit fit;
    double delta = std::atan2(b, a);
    fit.amplitude = std::hypot(a, b);
    // A phase beyond a quarter period is read as an inverted tone with the smaller shift. Lateness
    // is therefore known only within a quarter period, 48 frames at 250 Hz but 2 at 6 kHz, and a
    // 4-frame slip at 6 kHz shows up as a wrong sign.
    if (std::abs(delta) > std::numbers::pi / 2) {
        fit.amplitude = -fit.amplitude;
        delta += delta > 0 ? -std::numbers::pi : std::numbers::pi;
    }
    // A late tone has a negative phase offset, hence the minus sign. At 250 Hz, an offset of -π/96
    // is one frame late.
    fit.lateFrames = -delta * kCaptureRate / (2.0 * std::numbers::pi * frequency);
    return fit;
}

std::uint64_t recordedFrames(const SimulatedRecording& rec) { return rec.samples.size() / rec.channels; }

// Compares with exact zero, so even a tiny residue counts as sound. If from is at or past the end,
// nothing is checked and the result is true.
bool silent(const SimulatedRecording& rec, std::uint64_t from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from) * rec.channels; i < rec.samples.size(); ++i)
        if (rec.samples[i] != 0.0f) return false;
    return true;
}

// Covers all channels together, and returns 0 when from is at or past the end.
float peak(const SimulatedRecording& rec, std::uint64_t from) {
    float p = 0;
    for (std::size_t i = static_cast<std::size_t>(from) * rec.channels; i < rec.samples.size(); ++i)
        p = std::max(p, std::abs(rec.samples[i]));
    return p;
}

// Four devices record what they play while the capture carries a different tone on each channel,
// so a swapped, summed or missing channel can be told from the tones alone. The tests call start,
// wait for the published target, run virtual time, then fit the recordings against the capture
// clock.
class RouterPlayback : public ::testing::Test {
protected:
    RouterPlayback() {
        rig.setSine(kAmplitude, kLow, kHigh);
        a = rig.addDevice("a", DeviceOptions{48000, -120, {2}, 24});
        b = rig.addDevice("b", DeviceOptions{48000, 0});
        c = rig.addDevice("c", DeviceOptions{48000, 150});
        d = rig.addDevice("d", DeviceOptions{44100, 40, {2}, 64});
        for (auto device : {a, b, c, d}) rig.hardware.setRecording(device, 8 * 48000, false);

        busA = RouterRig::bus("A", a);  // EQ and gain
        busA.volumeDb = -6.0f;
        // The band sits on the right channel's tone, so the EQ cuts that tone while the left one
        // shows the bus gain alone.
        busA.userBands = PEQBandText(R"([{"type":"peaking","freq":6000,"q":4,"gain":-12}])");
        busB = RouterRig::bus("B", b);  // polarity and delay
        busB.polarityInverted = true;
        busB.delayMs = 2.0;
        busC = RouterRig::bus("C", c);  // mono sum
        busC.channelRouting = ChannelRouting::monoSum;
        busD = RouterRig::bus("D", d);  // left only, at 44.1 kHz
        busD.channelRouting = ChannelRouting::leftOnly;
    }

    // The start time is read before the router starts, because capture begins there; the buffer
    // size is read afterwards, because it is granted by the start.
    void start(std::vector<OutputBusConfig> buses) {
        capture.startSeconds = rig.clock.uptimeSeconds();
        router.start(buses);
        capture.bufferFrames = static_cast<double>(router.capture().grantedBufferFrames());
    }

    // Read anew on each call, as rebuilding the buses leads to a new publication. Meaningful only
    // once a target has been published.
    double target() const { return router.latencyTargetMs() / 1000.0; }

    // Declared before the router, which is built from rig.hardware and so must be destroyed first.
    RouterRig rig;
    AudioObjectID a = 0, b = 0, c = 0, d = 0;
    // Placeholders on device 0; the constructor body replaces all four once the devices exist.
    OutputBusConfig busA = RouterRig::bus("A", 0), busB = busA, busC = busA, busD = busA;
    AudioRouter router{rig.hardware};
    CaptureClock capture;
};

}  // namespace

TEST_F(RouterPlayback, EveryDevicePlaysItsBusAtThePublishedTarget) {
    const auto f = rig.addDevice("f");  // refuses bus E's channel offset
    auto busE = RouterRig::bus("E", f);
    busE.deviceChannelOffset = 1;
    const std::vector<OutputBusConfig> buses{busA, busB, busC, busD, busE};
    start(buses);
    // The refused bus is left out of the running list and reported as one error, without keeping
    // the other four from starting.
    ASSERT_EQ(router.outputBuses().size(), 4u);
    ASSERT_EQ(router.busStartErrors().size(), 1u);

    // Silence until the target is published.
    while (!router.acquisitionComplete()) {
        // Silence is checked after every 50 ms step, including the one in which acquisition
        // completes. The 5 s limit turns an acquisition that never finishes into a failure instead
        // of an endless loop.
        rig.run(router, 0.05);
        for (auto device : {a, b, c, d}) ASSERT_TRUE(silent(rig.hardware.recording(device)));
        ASSERT_LT(rig.clock.uptimeSeconds() - capture.startSeconds, 5.0);
    }
    const auto allocations = realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount();
    rig.run(router, 2.0);
    // Without the trap the counters would not move, and the equality below would prove nothing.
    ASSERT_TRUE(realtime::allocationTrapInstalled());
    EXPECT_EQ(realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount(), allocations);
    EXPECT_FALSE(router.reconnectOutputs(buses));  // the refused bus changes nothing

    const auto eqResponse =
        veltro::testing::bandTextResponse(busA.userBands->text(), kCaptureRate, {static_cast<float>(kHigh)});
    ASSERT_TRUE(eqResponse);
    const double eqGain = std::pow(10.0, static_cast<double>(eqResponse->at(0)) / 20.0);
    // The amplitude is signed, and extraDelay is the bus's own delay on top of the target. Latency
    // goes unchecked for the tone the EQ cuts and for the tone expected to be absent, whose
    // leftover phase means nothing.
    struct Expect {
        AudioObjectID device;
        std::uint32_t channel;
        double frequency, amplitude, extraDelay;
        bool checkLatency;
    };
    const double minus6 = std::pow(10.0, -6.0 / 20.0);
    // Bus B needs both of its rows. Its 2 ms delay is half a period at 250 Hz, so losing delay and
    // inversion together would cancel out there; at 6 kHz it is 12 whole periods, so a lost
    // inversion still flips the sign.
    const Expect expectations[] = {
        {a, 0, kLow, kAmplitude * minus6, 0.0, true},
        {a, 1, kHigh, kAmplitude * minus6 * eqGain, 0.0, false},
        {b, 0, kLow, -kAmplitude, 0.002, true},
        {b, 1, kHigh, -kAmplitude, 0.002, true},
        {c, 0, kLow, kAmplitude * 0.7079, 0.0, true},
        {c, 0, kHigh, kAmplitude * 0.7079, 0.0, true},
        {c, 1, kLow, kAmplitude * 0.7079, 0.0, true},
        {d, 0, kLow, kAmplitude, 0.0, true},
        {d, 1, kLow, kAmplitude, 0.0, true},
        {d, 1, kHigh, 0.0, 0.0, false},
    };
    for (const auto& e : expectations) {
        const auto rec = rig.hardware.recording(e.device);
        const auto end = recordedFrames(rec);
        // Counted at the device's own rate, 44,100 frames for d. The subtraction is unsigned, so
        // at least one second must have been recorded.
        const auto from = end - static_cast<std::uint64_t>(rec.nominalRate);  // the last second
        const auto fit = fitTone(rec, e.channel, e.frequency, capture, target() + e.extraDelay, from, end);
        SCOPED_TRACE(::testing::Message() << "device " << e.device << " channel " << e.channel << " at "
                                        << e.frequency << " Hz");
        EXPECT_NEAR(fit.amplitude, e.amplitude, 0.002);
        if (e.checkLatency) {
            EXPECT_LT(std::abs(fit.lateFrames), 1.0);
        }
    }
    // Ties the computed response to the band's -12 dB, which is a factor of 0.251, so a wrong
    // reference cannot quietly set the expectation for bus A.
    EXPECT_NEAR(eqGain, 0.25, 0.01);
    for (const auto& bus : router.outputBuses()) {
        EXPECT_EQ(bus->ioDiagnostics().underrunSamples, 0) << bus->config().name;
        // Exactly one is required, so a bus that locked again during the run fails.
        EXPECT_EQ(bus->latencyLock().relocks().value(), 1.0) << bus->config().name;
    }
}

// The steps share one running router, so each control is put back before the next is tried:
// unmute, master gain to 1, measurement ended.
TEST_F(RouterPlayback, MuteMasterGainPanicAndIsolationActAtOnce) {
    start({busA, busB, busC, busD});
    ASSERT_TRUE(rig.runUntilPublished(router));
    rig.run(router, 0.5);
    const auto& buses = router.outputBuses();

    // A user mute silences the device from its next block.
    auto before = recordedFrames(rig.hardware.recording(a));
    buses[0]->setVolume(-6.0f, true);
    rig.run(router, 0.2);
    EXPECT_TRUE(silent(rig.hardware.recording(a), before));
    buses[0]->setVolume(-6.0f, false);

    // Master gain and panic act on the next captured chunk, heard one target later.
    router.setMasterVolume(0.5f);
    const double changed = rig.clock.uptimeSeconds();
    rig.run(router, 0.5);
    auto rec = rig.hardware.recording(b);
    auto end = recordedFrames(rec);
    // The last 9600 frames are 0.2 s, and bus B's own 2 ms is added to the target.
    auto fit = fitTone(rec, 0, kLow, capture, target() + 0.002, end - 9600, end);
    EXPECT_NEAR(fit.amplitude, -kAmplitude * 0.5, 0.002);
    EXPECT_LT(std::abs(fit.lateFrames), 1.0);
    // Confirms that the fitted window lies wholly after the gain change was heard; with the 0.5 s
    // run this holds for targets below 0.298 s.
    EXPECT_LT(changed + target() + 0.002, rig.clock.uptimeSeconds() - 0.2);

    router.setMasterVolume(0.0f);
    rig.run(router, 0.05);
    before = recordedFrames(rig.hardware.recording(c));
    rig.run(router, 0.1 + target());
    rec = rig.hardware.recording(c);
    // Audio captured before the panic may still play for one target, so the check starts one
    // target and 10 ms after the mark. About 90 ms of recording is left to be exactly zero.
    EXPECT_EQ(peak(rec, before + static_cast<std::uint64_t>((target() + 0.01) * 48000)), 0.0f);
    router.setMasterVolume(1.0f);
    rig.run(router, 0.3);

    // The measurement signal plays through bus C alone.
    const Uuid owner = router.measurementSignal().begin(busC.id);
    // One second of tone outlasts the 0.5 s run, and 3 kHz is neither programme tone, so the fit
    // below cannot mistake it for the programme.
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.12 * std::sin(2.0 * std::numbers::pi * 3000.0 * static_cast<double>(i) / 48000.0));
    router.measurementSignal().arm(owner, std::move(tone), 48000.0, 0.1);
    std::vector<std::uint64_t> marks;
    for (auto device : {a, b, c, d}) marks.push_back(recordedFrames(rig.hardware.recording(device)));
    rig.run(router, 0.5);
    // Device c is left out here but has mark 2, so the last entry, d, has to take mark 3.
    const AudioObjectID devices[] = {a, b, d};
    for (int i = 0; i < 3; ++i) {
        // One device block may still be in flight when the first chunk isolates.
        const auto from = marks[i == 2 ? 3 : i] + 1024;
        EXPECT_TRUE(silent(rig.hardware.recording(devices[i]), from)) << devices[i];
    }
    rec = rig.hardware.recording(c);
    end = recordedFrames(rec);
    const double heardSince = target() + 0.05;
    EXPECT_GT(peak(rec, marks[2] + static_cast<std::uint64_t>(heardSince * 48000)), 0.1f);
    // The programme could also pass the peak check above; a vanishing 250 Hz fit shows that it is
    // not what bus C plays.
    EXPECT_LT(std::abs(fitTone(rec, 0, kLow, capture, target(), end - 4800, end).amplitude), 0.002);
    router.measurementSignal().end(owner);
    rig.run(router, 0.5);
    rec = rig.hardware.recording(a);
    EXPECT_GT(peak(rec, recordedFrames(rec) - 4800), 0.1f);
}

// Bus C is stopped and restarted under a running router, then a is removed and the buses are
// rebuilt. The capture clock set in start stays valid throughout, because the capture itself is
// never restarted.
TEST_F(RouterPlayback, DeviceLossAndStallKeepTheOtherBusesPlaying) {
    start({busA, busB, busC, busD});
    ASSERT_TRUE(rig.runUntilPublished(router));
    rig.run(router, 0.5);

    // A stalled device's bus is stopped and restarted; the others play on.
    auto stalled = router.bus(busC.id);
    rig.hardware.stall(c);
    router.stopStalledBus(stalled);
    // Marked after the stop, so the fit covers only the time in which C is down.
    auto mark = recordedFrames(rig.hardware.recording(b));
    rig.run(router, 0.5);
    auto rec = rig.hardware.recording(b);
    EXPECT_NEAR(fitTone(rec, 0, kLow, capture, target() + 0.002, mark, recordedFrames(rec)).amplitude, -kAmplitude,
                0.002);
    rig.hardware.resume(c);
    router.restartStalledBus(stalled, c);
    EXPECT_TRUE(stalled->isRunning());
    rig.run(router, 1.0);
    rec = rig.hardware.recording(c);
    auto end = recordedFrames(rec);
    // Hearing the left tone on the right channel shows that the mono sum survived the restart, and
    // the lateness check that the bus came back in line with the target.
    auto fit = fitTone(rec, 1, kLow, capture, target(), end - 24000, end);
    EXPECT_NEAR(fit.amplitude, kAmplitude * 0.7079, 0.002);
    EXPECT_LT(std::abs(fit.lateFrames), 1.0);

    // An unplugged device rebuilds the buses; the capture keeps running.
    const auto tapsBefore = rig.hardware.liveCaptureDeviceCount();
    rig.hardware.unplug(a);
    ASSERT_TRUE(router.reconnectOutputs({busB, busC, busD}));
    EXPECT_EQ(router.outputBuses().size(), 3u);
    EXPECT_TRUE(router.isRunning());
    EXPECT_EQ(rig.hardware.liveCaptureDeviceCount(), tapsBefore);
    // The rebuilt buses need a published target again before target() can be used for the fit.
    ASSERT_TRUE(rig.runUntilPublished(router));
    rig.run(router, 1.0);
    rec = rig.hardware.recording(d);
    end = recordedFrames(rec);
    // Half a second at this device's 44.1 kHz.
    fit = fitTone(rec, 0, kLow, capture, target(), end - 22050, end);
    EXPECT_NEAR(fit.amplitude, kAmplitude, 0.002);
    EXPECT_LT(std::abs(fit.lateFrames), 1.0);
}

TEST_F(RouterPlayback, EQLoadsWithLargeFIRsLoseNoAudio) {
    // A/B switches of the EQ while two 65,536-tap FIRs run: every load re-installs
    // them; the running convolvers must go on without a hole.
    start({busA});
    const auto& bus = router.outputBuses().at(0);
    // A single leading 1 passes audio through unchanged, yet the filter keeps its full length.
    std::vector<float> identity(65536, 0.0f);
    identity[0] = 1.0f;
    ASSERT_TRUE(bus->dsp().loadFIR(identity, 0));
    ASSERT_TRUE(bus->dsp().loadFIR(identity, 1));
    ASSERT_TRUE(rig.runUntilPublished(router));
    rig.run(router, 0.3);
    const auto firstLoad = recordedFrames(rig.hardware.recording(a));

    const char* eqs[] = {R"([{"type":"peaking","freq":6000,"q":4,"gain":-12}])",
                         R"([{"type":"peaking","freq":6000,"q":4,"gain":-11}])"};
    // Alternating between -12 and -11 dB makes each load differ from the one before. A hundred
    // steps of 7 ms give 0.7 s, with diagnostics polled every 49 ms.
    for (int i = 0; i < 100; ++i) {
        rig.executor.advance(std::chrono::milliseconds(7));
        if (i % 7 == 0) router.pollDiagnostics();
        ASSERT_TRUE(bus->dsp().loadPEQ(peqtext::read(eqs[i % 2]), true));
    }
    rig.run(router, 0.2);
    EXPECT_EQ(bus->dsp().droppedProcessingBlocks(), 0);

    // Both tones keep playing: no run of silent frames longer than the high tone's zero crossings.
    const auto rec = rig.hardware.recording(a);
    const auto end = recordedFrames(rec);
    // The expected 0.9 s is about 43,200 frames; a much shorter recording would let the gap search
    // pass with little to look at.
    ASSERT_GT(end, firstLoad + 40000);  // 0.7 s of loads and 0.2 s after
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        std::uint64_t run = 0, longest = 0;
        for (std::uint64_t j = firstLoad; j < end; ++j) {
            // Counts consecutive near-zero frames and starts over at the first audible one. The 6
            // kHz tone crosses zero every 4 frames, so runs stay short, while a hole of three
            // frames already fails.
            run = std::abs(rec.samples[static_cast<std::size_t>(j) * rec.channels + channel]) < 1e-6f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 2u) << "channel " << channel;
    }
}
