// Soak of the audio router on simulated devices in virtual time: 4 buses at
// 48 kHz whose devices drift by -150 ... +150 ppm against the capture, for ten
// minutes of audio. Prints underruns after acquisition, locks per bus, the
// distance from the target of the latency each device really plays at (from
// its recorded output, once a minute), allocations on real-time threads, and
// the capture callback's cost against its block period and against the buses'
// DSP alone (the baseline, measured in the same run).
#include "Platform/Realtime/RealtimeThread.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

using namespace veltro;

namespace {

constexpr double kSoakSeconds = 600.0;
constexpr std::int64_t kBlockFrames = 256;
constexpr double kRate = 48000.0;
constexpr double kDrifts[] = {-150.0, -50.0, 50.0, 150.0};

struct SharedClock {
    explicit SharedClock(Clock& c) { Clock::setShared(&c); }
    ~SharedClock() { Clock::setShared(nullptr); }
};

OutputBusConfig busFor(int index, AudioObjectID device) {
    OutputBusConfig config("Bus " + std::to_string(index + 1), "soak-" + std::to_string(index));
    config.deviceID = device;
    config.volumeDb = -3.0f;
    config.userBands = PEQBandText(R"([{"type":"peaking","freq":1000,"q":1,"gain":-3},{"type":"high_shelf","freq":8000,"q":0.7,"gain":2}])");
    config.crossover = CrossoverConfig{index % 2 ? CrossoverConfig::FilterType::highPass
                                                 : CrossoverConfig::FilterType::lowPass,
                                       index % 2 ? 120.0f : 2500.0f, 4};
    return config;
}

// A DSP engine set up as bus `index` processes its capture.
std::unique_ptr<DspEngineWrapper> busEngine(int index) {
    auto e = std::make_unique<DspEngineWrapper>(kRate, 2);
    e->loadPEQ(busFor(index, 1).combinedBands(false), true);
    e->setGain(-3.0f);
    return e;
}

// ns per call of the four buses' DSP engines on one capture block, alone.
double dspBaselineNanos() {
    std::vector<std::unique_ptr<DspEngineWrapper>> engines;
    for (int i = 0; i < 4; ++i) engines.push_back(busEngine(i));
    std::vector<float> block(kBlockFrames * 2), work(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(i)));
    constexpr int kRounds = 20000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (auto& e : engines) {
            std::copy(block.begin(), block.end(), work.begin());
            e->process(work.data(), kBlockFrames, 2);
        }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.data());
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
}

// Capture frame index of the programme captured at a host time: the capture
// clock runs at exactly 48 kHz from the router's start, and frame n is captured
// one buffer before its block is delivered.
struct CaptureClock {
    double startSeconds = 0;
    double bufferFrames = 0;
    double frameAt(double hostSeconds) const { return (hostSeconds - startSeconds) * kRate + bufferFrames; }
};

constexpr std::int64_t kMeasureFrames = 24000;  // the recording's last half second
constexpr std::int64_t kMaxLagFrames = 96;      // +-2 ms around the target
constexpr std::int64_t kWarmUpFrames = 12000;   // filter settling of the reference

// The latency at which a device really plays, from its recording: the captured
// programme is run through the bus's DSP, and the recorded output (both
// channels, over its last kMeasureFrames frames) is cross-correlated against it
// at every lag within kMaxLagFrames of the target, each output frame mapped to
// the programme through its presentation time. The peak, refined between its
// neighbours, gives how much later than the target the device plays; absent
// when the peak lies at the edge of the searched lags.
std::optional<double> playedMinusTarget(const SimulatedRecording& rec, const SimulatedSignal& programme,
                                        int busIndex, const CaptureClock& capture, double targetSeconds) {
    const auto recorded = static_cast<std::int64_t>(rec.samples.size() / rec.channels);
    if (rec.channels < 2 || recorded < kMeasureFrames) return std::nullopt;
    // Programme position wanted at the target for each recorded frame.
    std::vector<double> wanted;
    std::vector<std::int64_t> frames;
    for (std::int64_t m = recorded - kMeasureFrames; m < recorded; ++m) {
        const auto heard = rec.presentationSeconds(static_cast<std::uint64_t>(m), 0);
        if (!heard) continue;
        wanted.push_back(capture.frameAt(*heard - targetSeconds));
        frames.push_back(m);
    }
    if (wanted.empty()) return std::nullopt;
    const auto first = static_cast<std::int64_t>(std::floor(*std::min_element(wanted.begin(), wanted.end()))) -
                       kMaxLagFrames - 1;
    const auto last = static_cast<std::int64_t>(std::ceil(*std::max_element(wanted.begin(), wanted.end()))) +
                      kMaxLagFrames + 1;
    // The reference: the programme through the bus's DSP, from a little earlier so its filters settle.
    const std::int64_t from = std::max<std::int64_t>(first - kWarmUpFrames, 0);
    std::vector<float> reference(static_cast<std::size_t>(last + 1 - from) * 2);
    programme.render(from, reference.data(), static_cast<std::uint32_t>(last + 1 - from), 2, kRate);
    auto engine = busEngine(busIndex);
    for (std::size_t at = 0; at < reference.size(); at += kBlockFrames * 2) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlockFrames * 2, reference.size() - at) / 2);
        engine->process(reference.data() + at, n, 2);
    }
    const auto ref = [&](double position, std::uint32_t c) {  // linear between frames
        const double f = std::floor(position);
        const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(f) - from);
        const double a = position - f;
        return (1.0 - a) * static_cast<double>(reference[i * 2 + c]) +
               a * static_cast<double>(reference[(i + 1) * 2 + c]);
    };
    std::vector<double> correlation(2 * kMaxLagFrames + 1, 0.0);
    for (std::int64_t lag = -kMaxLagFrames; lag <= kMaxLagFrames; ++lag) {
        double sum = 0.0;
        for (std::size_t j = 0; j < wanted.size(); ++j) {
            const auto at = static_cast<std::size_t>(frames[j]) * rec.channels;
            for (std::uint32_t c = 0; c < 2; ++c)
                sum += static_cast<double>(rec.samples[at + c]) * ref(wanted[j] + static_cast<double>(lag), c);
        }
        correlation[static_cast<std::size_t>(lag + kMaxLagFrames)] = sum;
    }
    const auto peak = static_cast<std::int64_t>(std::max_element(correlation.begin(), correlation.end()) -
                                                correlation.begin());
    if (peak == 0 || peak == 2 * kMaxLagFrames) return std::nullopt;
    const double before = correlation[static_cast<std::size_t>(peak - 1)];
    const double at = correlation[static_cast<std::size_t>(peak)];
    const double after = correlation[static_cast<std::size_t>(peak + 1)];
    const double refine = 0.5 * (before - after) / (before - 2.0 * at + after);
    // The device plays programme frame (wanted + lag): later than the target by -lag frames.
    return -(static_cast<double>(peak - kMaxLagFrames) + refine) / kRate;
}

void BM_RouterSoak(benchmark::State& state) {
    for (auto _ : state) {
        const double baselineNs = dspBaselineNanos();

        VirtualClock clock;
        SharedClock shared(clock);
        ManualExecutor executor(clock);
        SimulatedAudioHardware hardware(executor);
        SimulatedDeviceSpec system;
        system.uid = "soak:system";
        system.name = "System Output";
        hardware.setDefaultOutputDevice(hardware.addDevice(system));
        SimulatedSignalSpec programme;
        programme.kind = SimulatedSignalSpec::Kind::Noise;
        programme.amplitude = 0.3;
        const auto signal = SimulatedSignal::make(programme);
        hardware.setCaptureSignal(signal);

        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < 4; ++i) {
            SimulatedDeviceSpec spec;
            spec.uid = "soak-" + std::to_string(i);
            spec.name = "Speaker " + std::to_string(i + 1);
            spec.driftPpm = kDrifts[i];
            spec.latencyFrames = 24;
            const AudioObjectID device = hardware.addDevice(spec);
            hardware.setRecording(device, static_cast<std::size_t>(2 * kMeasureFrames), true);
            buses.push_back(busFor(i, device));
        }

        AudioRouter router(hardware);
        CaptureClock capture;
        capture.startSeconds = clock.uptimeSeconds();
        router.start(buses, false, 40.0, kBlockFrames);
        capture.bufferFrames = static_cast<double>(router.capture().grantedBufferFrames());

        // Time the route step inside the capture callback with the wall clock.
        double worstNs = 0, sumNs = 0;
        std::int64_t chunks = 0;
        std::vector<float> durations;  // reserved here so the callback never allocates
        durations.reserve(static_cast<std::size_t>((kSoakSeconds + 30.0) * kRate / kBlockFrames));
        auto route = router.capture().onAudioCaptured;
        router.capture().onAudioCaptured = [&](float* buffer, std::uint32_t frames, std::uint32_t channels,
                                               const AudioTimeStamp& ts, const CaptureChunkTiming& timing) {
            const auto t0 = std::chrono::steady_clock::now();
            route(buffer, frames, channels, ts, timing);
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            worstNs = std::max(worstNs, ns);
            sumNs += ns;
            ++chunks;
            if (durations.size() < durations.capacity()) durations.push_back(static_cast<float>(ns));
        };

        auto tick = [&] {
            executor.advance(std::chrono::milliseconds(50));
            router.pollDiagnostics();
        };
        while (!router.acquisitionComplete()) tick();
        const double published = router.latencyTargetMs();
        std::vector<std::int64_t> underrunsAtLock;
        for (const auto& bus : router.outputBuses()) underrunsAtLock.push_back(bus->ioDiagnostics().underrunSamples);
        const auto allocationsBefore = realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount();
        const auto wallStart = std::chrono::steady_clock::now();

        // Once a minute, how much later than the target each device plays.
        std::vector<double> worstPlayed(buses.size(), 0.0), sumPlayed(buses.size(), 0.0);
        std::vector<int> measurements(buses.size(), 0), failedMeasurements(buses.size(), 0);
        for (int i = 1; i <= static_cast<int>(kSoakSeconds * 20); ++i) {
            tick();
            if (i % (60 * 20) != 0) continue;
            for (std::size_t b = 0; b < buses.size(); ++b) {
                const auto played = playedMinusTarget(hardware.recording(buses[b].deviceID), *signal,
                                                      static_cast<int>(b), capture,
                                                      router.latencyTargetMs() / 1000.0);
                if (!played) {
                    ++failedMeasurements[b];
                    continue;
                }
                ++measurements[b];
                sumPlayed[b] += *played * 1000.0;
                if (std::abs(*played * 1000.0) > std::abs(worstPlayed[b])) worstPlayed[b] = *played * 1000.0;
            }
        }

        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const auto allocations =
            realtime::realtimeAllocationCount() + realtime::realtimeDeallocationCount() - allocationsBefore;
        const double periodNs = kBlockFrames / kRate * 1e9;
        const double meanNs = sumNs / static_cast<double>(std::max<std::int64_t>(chunks, 1));
        std::sort(durations.begin(), durations.end());
        auto quantile = [&](double q) {
            return durations.empty() ? 0.0
                                     : static_cast<double>(durations[static_cast<std::size_t>(
                                           q * static_cast<double>(durations.size() - 1))]);
        };
        const double p999Ns = quantile(0.999);

        std::printf("\nsoak: %.0f s of audio in %.1f s, 4 buses at 48 kHz (-150/-50/+50/+150 ppm), target %.1f ms "
                    "(published %.1f ms, %lld safety raise)\n",
                    kSoakSeconds, wall, router.latencyTargetMs(), published,
                    static_cast<long long>(router.safetyRaises()));
        double worstError = 0, totalUnderruns = 0, maxLocks = 0;
        for (std::size_t i = 0; i < router.outputBuses().size(); ++i) {
            const auto& bus = router.outputBuses()[i];
            const auto& lock = bus->latencyLock();
            const double underruns =
                static_cast<double>(bus->ioDiagnostics().underrunSamples - underrunsAtLock[i]);
            const double error = failedMeasurements[i] > 0 ? std::numeric_limits<double>::infinity()
                                                           : std::abs(worstPlayed[i]);
            std::printf("  %-6s drift %+5.0f ppm: underrunSamples after lock %.0f, locks %.0f, corrections %.0f, "
                        "played - target (recorded output, %d of %d minutes found) mean %+.4f ms, worst %+.4f ms\n",
                        bus->config().name.c_str(), kDrifts[i], underruns, lock.relocks().value(),
                        lock.corrections().value(), measurements[i], measurements[i] + failedMeasurements[i],
                        measurements[i] > 0 ? sumPlayed[i] / measurements[i] : 0.0, worstPlayed[i]);
            worstError = std::max(worstError, error);
            totalUnderruns += underruns;
            maxLocks = std::max(maxLocks, lock.relocks().value());
        }
        std::printf("  allocations on real-time threads after lock: %llu (trap %s)\n",
                    static_cast<unsigned long long>(allocations),
                    realtime::allocationTrapInstalled() ? "installed" : "missing");
        std::printf("  capture callback route step of a %.1f us block: mean %.1f us (%.4f of the period), "
                    "99.9th percentile %.1f us (%.4f), worst %.1f us (%.4f; wall clock of a shared machine)\n"
                    "  mean route step / the four buses' DSP alone (baseline, %.1f us) = %.2f\n",
                    periodNs / 1e3, meanNs / 1e3, meanNs / periodNs, p999Ns / 1e3, p999Ns / periodNs,
                    worstNs / 1e3, worstNs / periodNs, baselineNs / 1e3, meanNs / baselineNs);

        state.counters["underrunSamples"] = totalUnderruns;
        state.counters["maxLocksPerBus"] = maxLocks;
        state.counters["worstLatencyErrorMs"] = worstError;
        state.counters["rtAllocations"] = static_cast<double>(allocations);
        state.counters["captureWorstOfPeriod"] = worstNs / periodNs;
        state.counters["captureMeanOfPeriod"] = meanNs / periodNs;
        state.counters["captureP999OfPeriod"] = p999Ns / periodNs;
        state.counters["routeOverDspBaseline"] = meanNs / baselineNs;
        router.stop();
    }
}

}  // namespace

BENCHMARK(BM_RouterSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
