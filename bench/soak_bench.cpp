// Soak of the audio router on simulated devices in virtual time: 4 buses at
// 48 kHz whose devices drift by -150 ... +150 ppm against the capture, for ten
// minutes of audio. Prints underruns after acquisition, locks per bus, the
// distance of the measured latency from the target, allocations on real-time
// threads, and the capture callback's cost against its block period and
// against the buses' DSP alone (the baseline, measured in the same run).
#include "Platform/RealtimeThread.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Audio/Router/AudioRouter.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Platform/Clock.hpp"
#include "Platform/ManualExecutor.hpp"
#include "Platform/SimulatedAudioHardware.hpp"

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
    config.peqJSON = R"([{"type":"peaking","freq":1000,"q":1,"gain":-3},{"type":"high_shelf","freq":8000,"q":0.7,"gain":2}])";
    config.crossover = CrossoverConfig{index % 2 ? CrossoverConfig::FilterType::highPass
                                                 : CrossoverConfig::FilterType::lowPass,
                                       index % 2 ? 120.0f : 2500.0f, 4};
    return config;
}

// ns per call of the four buses' DSP engines on one capture block, alone.
double dspBaselineNanos() {
    std::vector<std::unique_ptr<DspEngineWrapper>> engines;
    for (int i = 0; i < 4; ++i) {
        auto e = std::make_unique<DspEngineWrapper>(kRate, 2);
        e->loadPEQ(busFor(i, 1).combinedPEQJSON(false), true);
        e->setGain(-3.0f);
        engines.push_back(std::move(e));
    }
    std::vector<float> block(kBlockFrames * 2), work(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(0.3 * std::sin(0.01 * i));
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
        hardware.setCaptureSignal(SimulatedSignal::make(programme));

        std::vector<OutputBusConfig> buses;
        for (int i = 0; i < 4; ++i) {
            SimulatedDeviceSpec spec;
            spec.uid = "soak-" + std::to_string(i);
            spec.name = "Speaker " + std::to_string(i + 1);
            spec.driftPpm = kDrifts[i];
            spec.latencyFrames = 24;
            buses.push_back(busFor(i, hardware.addDevice(spec)));
        }

        AudioRouter router(hardware);
        router.start(buses, false, 40.0, kBlockFrames);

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

        for (int i = 0; i < static_cast<int>(kSoakSeconds * 20); ++i) tick();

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
            const double error = std::abs(lock.measured().value() * 1000.0 - router.latencyTargetMs());
            std::printf("  %-6s drift %+5.0f ppm: underrunSamples after lock %.0f, locks %.0f, corrections %.0f, "
                        "|measured - target| %.4f ms\n",
                        bus->config().name.c_str(), kDrifts[i], underruns, lock.relocks().value(),
                        lock.corrections().value(), error);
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
