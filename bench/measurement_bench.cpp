// Measurement mathematics against the transforms they stand on, measured in the same run:
// deconvolution at 2^20 and 2^22 points against three bare transforms of that size reusing
// their buffers (the floor), each call in a fresh state (the allocator's free pages handed back
// to the system before it, so its buffers are new pages as a measurement's are) and warm (a hot
// loop reusing the pages the last call freed); spectrum plus smoothing of a 2^19 + 1 bin response against one bare 2^20-point
// transform; the linear-time smoothing against the window-by-window sum it replaces (2^15
// bins); the inverse FIR at N = 2^21 against two bare transforms, designed again on one engine as
// a measurement session does (its work arrays kept) and first on a fresh engine; and the mathematics of one
// 5 s position at 48 kHz (deconvolution of a 6.5 s recording, spectrum, smoothing, Auto-PEQ).
// Before all of them: the first deconvolution of the process (2^20 points), its transforms
// planned and its work arrays and result made ahead on another thread as a measurement does
// while its sweep plays, the second and third after it, and the median of the five after those (which reuse those arrays;
// each call hands its result back when done with it, as a flow that deconvolves again does), timed
// once each with the processor caches swept before it (a measurement's deconvolution comes
// seconds after its arrays were last touched), with the page faults of each. A ratio is printed beside its aim where
// there is one; the deconvolution's aim, and what keeps it from it, are printed with the figures.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Platform/Core/Logger.hpp"
#include "veltro_dsp/fft.hpp"
#include "veltro_dsp/measurement.hpp"

namespace {

using veltro::bench::noise;
namespace dspm = veltro::dsp::measurement;

const veltro::MeasurementEngine& engine() {
    static const veltro::ScopedMemoryLog quiet;  // keeps the engine's info lines off the console
    static const veltro::MeasurementEngine e;
    return e;
}

// Three bare transforms of `size` points: two forward, one inverse.
void threeTransforms(benchmark::State& state, std::size_t size) {
    veltro::dsp::RealFft fft(size);
    veltro::dsp::AlignedArray<float> time(size);
    veltro::dsp::AlignedArray<std::complex<float>> a(fft.bins()), b(fft.bins());
    const std::vector<float> x = noise(size, 1);
    std::copy(x.begin(), x.end(), time.data());
    for (auto _ : state) {
        fft.forward(time.data(), a.data());
        fft.forward(time.data(), b.data());
        fft.inverse(a.data(), time.data());
        benchmark::DoNotOptimize(time.data());
    }
}
void BM_ThreeTransforms2p20(benchmark::State& state) { threeTransforms(state, 1 << 20); }
void BM_ThreeTransforms2p22(benchmark::State& state) { threeTransforms(state, 1 << 22); }
BENCHMARK(BM_ThreeTransforms2p20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeTransforms2p22)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's minor page faults so far.
long pageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A recording and an inverse filter whose full convolution just fits `size` points. Fresh: before
// each call (untimed) the allocator hands its free pages back, so the call's buffers are new pages.
void deconvolveBench(benchmark::State& state, std::size_t size, bool fresh) {
    const std::vector<float> recording = noise(size / 2 + 1, 2);
    const std::vector<float> inverse = noise(size / 2 - 1, 3);
    long faults = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            ::malloc_trim(0);
            state.ResumeTiming();
        }
        const long before = pageFaults();
        benchmark::DoNotOptimize(engine().deconvolve(recording, inverse));
        faults += pageFaults() - before;
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
void BM_Deconvolve2p20(benchmark::State& state) { deconvolveBench(state, 1 << 20, true); }
void BM_Deconvolve2p22(benchmark::State& state) { deconvolveBench(state, 1 << 22, true); }
void BM_Deconvolve2p20Warm(benchmark::State& state) { deconvolveBench(state, 1 << 20, false); }
void BM_Deconvolve2p22Warm(benchmark::State& state) { deconvolveBench(state, 1 << 22, false); }
BENCHMARK(BM_Deconvolve2p20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deconvolve2p22)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deconvolve2p20Warm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deconvolve2p22Warm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareForward2p20(benchmark::State& state) {
    const std::size_t size = 1 << 20;
    veltro::dsp::RealFft fft(size);
    veltro::dsp::AlignedArray<float> time(size);
    veltro::dsp::AlignedArray<std::complex<float>> spectrum(fft.bins());
    for (auto _ : state) {
        fft.forward(time.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(BM_BareForward2p20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Spectrum of a 2^20-sample impulse response (2^19 + 1 bins), then one-third-octave smoothing.
void BM_SpectrumAndSmoothing(benchmark::State& state) {
    const std::vector<float> ir = noise(1 << 20, 4);
    for (auto _ : state) {
        const veltro::FrequencyResponse r = engine().computeFrequencyResponse(ir, 48000.0);
        benchmark::DoNotOptimize(engine().smoothOctave(r, 3.0f));
    }
}
BENCHMARK(BM_SpectrumAndSmoothing)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Spectrum {
    std::vector<float> frequencies, levels;
};
Spectrum spectrumOf(std::size_t bins) {
    Spectrum s{std::vector<float>(bins), noise(bins, 5, 30.0f)};
    for (std::size_t k = 0; k < bins; ++k) s.frequencies[k] = static_cast<float>(k) * 24000.0f / static_cast<float>(bins - 1);
    return s;
}

void BM_SmoothSliding(benchmark::State& state) {
    const Spectrum s = spectrumOf(1 << 15);
    for (auto _ : state) benchmark::DoNotOptimize(dspm::smooth_octave_sliding(s.frequencies, s.levels, 3.0f));
}
BENCHMARK(BM_SmoothSliding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmoothWindowSums(benchmark::State& state) {
    const Spectrum s = spectrumOf(1 << 15);
    for (auto _ : state) benchmark::DoNotOptimize(dspm::smooth_octave(s.frequencies, s.levels, 3.0f));
}
BENCHMARK(BM_SmoothWindowSums)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwoTransforms2p21(benchmark::State& state) {
    const std::size_t size = 1 << 21;
    veltro::dsp::RealFft fft(size);
    veltro::dsp::AlignedArray<float> time(size);
    veltro::dsp::AlignedArray<std::complex<float>> spectrum(fft.bins());
    for (auto _ : state) {
        fft.forward(time.data(), spectrum.data());
        fft.inverse(spectrum.data(), time.data());
        benchmark::DoNotOptimize(time.data());
    }
}
BENCHMARK(BM_TwoTransforms2p21)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 551,999-sample impulse response (5 s sweep, 6.5 s recording) and 4096 taps: N = 2^21.
// The design keeps the response from 50 ms before its largest sample on, so the arrival
// stands at 50 ms over a noise tail, as in a measurement (noise alone would put the largest
// sample anywhere and the design at a smaller size).
// The transforms' plans are made before the timing, as the two bare transforms' are: the process
// plans a size once and keeps it (planning 2^21 points costs more than the design itself).
// Again: the designs of one engine, as a session designs again (and previews) with the engine
// it keeps, on the work arrays the engine kept. First: each design on an engine of its own, made
// and destroyed untimed, as the first design of a session, whose work arrays are new pages.
void correctionFirBench(benchmark::State& state, bool first) {
    std::vector<float> ir = noise(551999, 6, 0.01f);
    ir[2400] = 1.0f;
    const veltro::dsp::RealFft planned(1 << 21);
    engine();  // its log kept quiet
    long faults = 0;
    for (auto _ : state) {
        std::unique_ptr<veltro::MeasurementEngine> fresh;
        if (first) {
            state.PauseTiming();
            fresh = std::make_unique<veltro::MeasurementEngine>();
            state.ResumeTiming();
        }
        const long before = pageFaults();
        benchmark::DoNotOptimize((first ? *fresh : engine()).computeCorrectionFIR(ir, 48000.0));
        faults += pageFaults() - before;
        if (first) {
            state.PauseTiming();
            fresh.reset();
            state.ResumeTiming();
        }
    }
    state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
void BM_CorrectionFIR(benchmark::State& state) { correctionFirBench(state, false); }
void BM_CorrectionFIRFirst(benchmark::State& state) { correctionFirBench(state, true); }
BENCHMARK(BM_CorrectionFIR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CorrectionFIRFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// One position: deconvolve a 6.5 s recording of the default sweep, spectrum, smoothing, Auto-PEQ.
void BM_Position(benchmark::State& state) {
    const auto sweep = engine().generateLogSweep();
    std::vector<float> recording = noise(312000, 7, 1e-3f);
    for (std::size_t i = 0; i < sweep.sweep.size(); ++i) recording[i + 24000] += 0.5f * sweep.sweep[i];
    for (auto _ : state) {
        const std::vector<float> ir = engine().deconvolve(recording, sweep.inverseFilter);
        const veltro::FrequencyResponse smoothed = engine().smoothOctave(engine().computeFrequencyResponse(ir, 48000.0));
        benchmark::DoNotOptimize(engine().computeCorrectionPEQ(smoothed, 48000.0));
    }
}
BENCHMARK(BM_Position)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first deconvolution of the process and the median of the next five (firstAgainstWarm).
struct FirstAndWarm {
    double firstMs = 0, warmMs = 0;
    long firstFaults = 0, warmFaults = 0;
    double second = 0, third = 0;  // the calls right after the first, in order
    long secondFaults = 0, thirdFaults = 0;
};
FirstAndWarm firstAndWarm;

class RatioReporter : public veltro::bench::TimesReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        TimesReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto faults = r.counters.find("faults");
            if (faults == r.counters.end()) continue;
            const std::string name = r.benchmark_name();
            faults_[name.substr(0, name.find('/'))] = faults->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        const double t20 = ms("BM_ThreeTransforms2p20");
        const auto row = [&](const std::string& what, double d, double t, double faults) {
            veltro::bench::summaryRow(what, veltro::bench::figure(d, "ms") + ", " + veltro::bench::figure(faults, "page faults"),
                                      "three bare transforms " + veltro::bench::figure(t, "ms"),
                                      veltro::bench::timesText(ratio(d, t)),
                                      veltro::bench::Aim::atMost(ratio(d, t), 1.5, "at most 1.5x the bare transforms"));
        };
        std::printf("deconvolve 2p20, first call %8.2f ms (%ld page faults), warm median %8.2f ms (%ld page faults); "
                    "three bare transforms %8.2f ms: %.2fx and %.2fx (aim 1.5x)\n",
                    firstAndWarm.firstMs, firstAndWarm.firstFaults, firstAndWarm.warmMs, firstAndWarm.warmFaults, t20,
                    ratio(firstAndWarm.firstMs, t20), ratio(firstAndWarm.warmMs, t20));
        veltro::bench::summaryRow(
            "deconvolution, 2^20 points, first call of a fresh process against warm",
            "first " + veltro::bench::figure(firstAndWarm.firstMs, "ms") + ", " +
                veltro::bench::figure(static_cast<double>(firstAndWarm.firstFaults), "page faults"),
            "warm (median of the 4th to 8th) " + veltro::bench::figure(firstAndWarm.warmMs, "ms") + ", " +
                veltro::bench::figure(static_cast<double>(firstAndWarm.warmFaults), "page faults"),
            veltro::bench::timesText(ratio(firstAndWarm.firstMs, firstAndWarm.warmMs)),
            veltro::bench::Aim::atMost(ratio(firstAndWarm.firstMs, firstAndWarm.warmMs), 1.5, "first at most 1.5x warm"));
        const double repeated = std::max(firstAndWarm.second, firstAndWarm.third);
        veltro::bench::summaryRow(
            "deconvolution, 2^20 points, the 2nd and 3rd after one prepare against warm",
            "2nd " + veltro::bench::figure(firstAndWarm.second, "ms") + " (" +
                veltro::bench::figure(static_cast<double>(firstAndWarm.secondFaults), "page faults") + "), 3rd " +
                veltro::bench::figure(firstAndWarm.third, "ms") + " (" +
                veltro::bench::figure(static_cast<double>(firstAndWarm.thirdFaults), "page faults") + ")",
            "warm " + veltro::bench::figure(firstAndWarm.warmMs, "ms"), veltro::bench::timesText(ratio(repeated, firstAndWarm.warmMs)),
            veltro::bench::Aim::atMost(ratio(repeated, firstAndWarm.warmMs), 1.5, "each at most 1.5x warm"));
        for (const char* size : {"2p20", "2p22"}) {
            const std::string name = std::string("BM_Deconvolve") + size;
            const double d = ms(name), w = ms(name + "Warm"), t = ms(std::string("BM_ThreeTransforms") + size);
            std::printf("deconvolve %s   fresh %8.2f ms, warm loop %8.2f ms, three bare transforms %8.2f ms, "
                        "ratio %.2fx fresh, %.2fx warm (aim 1.5x)\n",
                        size, d, w, t, ratio(d, t), ratio(w, t));
            row("deconvolution, 2^" + std::string(size).substr(2) + " points, fresh pages each call", d, t, faults_[name]);
        }
        // What the aim means, and why the figure stands where it does.
        std::printf("  aim: the three transforms a deconvolution cannot avoid (two forward, one inverse) plus at most\n"
                    "  half as much again for the rest (zero padding, the spectral product, scaling). The work arrays\n"
                    "  are kept for the last two sizes, as the floor keeps its buffers; a fresh call still allocates and\n"
                    "  first touches its result (N/2 to N points), which a prepared first call is handed made.\n");
        std::printf("spectrum+smooth   %8.2f ms (2^19+1 bins), bare 2^20 forward %8.2f ms, ratio %.2fx\n",
                    ms("BM_SpectrumAndSmoothing"), ms("BM_BareForward2p20"),
                    ratio(ms("BM_SpectrumAndSmoothing"), ms("BM_BareForward2p20")));
        std::printf("smoothing 2^15    sliding %8.3f ms, window sums %8.3f ms, speed-up %.1fx\n", ms("BM_SmoothSliding"),
                    ms("BM_SmoothWindowSums"), ratio(ms("BM_SmoothWindowSums"), ms("BM_SmoothSliding")));
        // CPU time: the design and its peer are single-threaded, and the wall time of a call of a
        // few tens of ms on a loaded machine is mostly waiting. A session's first design makes
        // the engine's two work arrays (new pages); the designs after it reuse them.
        const double fir = cpuMs("BM_CorrectionFIR"), firstFir = cpuMs("BM_CorrectionFIRFirst");
        const double two = cpuMs("BM_TwoTransforms2p21");
        std::printf("inverse FIR 2^21  again %8.2f ms CPU (%.0f page faults), first of an engine %8.2f ms CPU (%.0f page "
                    "faults), two bare transforms %8.2f ms CPU, ratio %.2fx again, %.2fx first (wall %.2f, %.2f and %.2f ms)\n",
                    fir, faults_["BM_CorrectionFIR"], firstFir, faults_["BM_CorrectionFIRFirst"], two, ratio(fir, two),
                    ratio(firstFir, two), ms("BM_CorrectionFIR"), ms("BM_CorrectionFIRFirst"), ms("BM_TwoTransforms2p21"));
        const auto firRow = [&](const std::string& what, double ours, const std::string& pages) {
            veltro::bench::summaryRow(what,
                                      veltro::bench::figure(ours, "ms") + ", " + pages,
                                      "two bare transforms reusing their arrays " + veltro::bench::figure(two, "ms"),
                                      veltro::bench::timesText(ratio(ours, two)),
                                      veltro::bench::Aim::atMost(ratio(veltro::bench::shown(ours), veltro::bench::shown(two)), 1.5,
                                                                 "at most 1.5x the two transforms it cannot avoid"));
        };
        firRow("inverse FIR, N = 2^21, CPU time, plans made beforehand, designed again on the session's engine", fir,
               veltro::bench::figure(faults_["BM_CorrectionFIR"], "page faults") + " (the work arrays the engine kept)");
        firRow("inverse FIR, N = 2^21, CPU time, plans made beforehand, first design of a session", firstFir,
               veltro::bench::figure(faults_["BM_CorrectionFIRFirst"], "page faults") + " (its two work arrays new pages)");
        std::printf("one 5 s position  %8.2f ms (aim under 300 ms)\n", ms("BM_Position"));
        std::printf("page faults per deconvolution: 2p20 fresh %.0f, warm loop %.0f; 2p22 fresh %.0f, warm loop %.0f\n",
                    faults_["BM_Deconvolve2p20"], faults_["BM_Deconvolve2p20Warm"], faults_["BM_Deconvolve2p22"],
                    faults_["BM_Deconvolve2p22Warm"]);
        veltro::bench::summaryRow("mathematics of one 5 s position", veltro::bench::figure(ms("BM_Position"), "ms"),
                                  "bound 300 ms", veltro::bench::percentText(ms("BM_Position") / 300.0) + " of the bound",
                                  veltro::bench::Aim::atMost(ms("BM_Position"), 300.0, "under 300 ms"));
    }

private:
    std::map<std::string, double> faults_;  // page faults per call, by benchmark
};

// Writes over more memory than the processor caches hold: a measurement's deconvolution
// comes seconds after anything touched its arrays, so each timed call starts with them cold.
void evictCaches() {
    static std::vector<char> sweeper(64u << 20, 1);
    for (std::size_t i = 0; i < sweeper.size(); i += 64) sweeper[i] = static_cast<char>(sweeper[i] + 1);
    benchmark::DoNotOptimize(sweeper.data());
}

// Milliseconds and page faults of one deconvolution of a position-sized recording (2^20 points),
// its arrays out of the caches.
std::pair<double, long> timedDeconvolution(const std::vector<float>& recording, const std::vector<float>& inverse) {
    evictCaches();
    const long faults = pageFaults();
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> result = engine().deconvolve(recording, inverse);
    benchmark::DoNotOptimize(result.data());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long taken = pageFaults() - faults;
    // Done with it, as a flow that deconvolves again is.
    veltro::MeasurementEngine::reuseDeconvolution(std::move(result));
    return {ms, taken};
}

// As a position measurement does it: the transforms are planned on another thread while
// the sweep plays (seconds, far longer than the planning, so the planning is waited for
// here), then the recording is deconvolved.
void firstAgainstWarm() {
    evictCaches();  // its own pages made before anything is timed
    const std::vector<float> recording = noise(312000, 8);
    const std::vector<float> inverse = noise(240000, 9);
    const auto start = std::chrono::steady_clock::now();
    std::thread planner([&] {
        veltro::MeasurementEngine::prepareDeconvolution(recording.size(), inverse.size(), 48000.0);
    });
    planner.join();
    const double planning = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto [first, firstFaults] = timedDeconvolution(recording, inverse);
    std::vector<std::pair<double, long>> warm;
    for (int i = 0; i < 7; ++i) warm.push_back(timedDeconvolution(recording, inverse));
    firstAndWarm.second = warm[0].first;
    firstAndWarm.third = warm[1].first;
    firstAndWarm.secondFaults = warm[0].second;
    firstAndWarm.thirdFaults = warm[1].second;
    for (std::size_t i = 0; i < warm.size(); ++i)
        std::printf("deconvolution %zu after the prepare: %8.2f ms (%ld page faults)\n", i + 2, warm[i].first, warm[i].second);
    // Warm: the median of the five after the second and third.
    warm.erase(warm.begin(), warm.begin() + 2);
    std::sort(warm.begin(), warm.end());
    firstAndWarm.firstMs = first;
    firstAndWarm.warmMs = warm[2].first;
    firstAndWarm.firstFaults = firstFaults;
    firstAndWarm.warmFaults = warm[2].second;
    std::printf("planned ahead in %8.2f ms; first deconvolution %8.2f ms (%ld page faults), warm (median of 5) "
                "%8.2f ms (%ld page faults), ratio %.2fx (aim 1.5x)\n\n",
                planning, first, firstFaults, warm[2].first, warm[2].second, warm[2].first > 0 ? first / warm[2].first : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    firstAgainstWarm();
    return veltro::bench::runBenchmarks<RatioReporter>(argc, argv);
}
