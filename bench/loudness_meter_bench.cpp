// Loudness meter against libebur128 on the same 60 s of 48 kHz stereo noise:
// ns per frame for both, their ratio, and the difference of the integrated
// values (our 100 ms gating blocks differ from its 400 ms overlapping ones).
// Also the loudness-range selection at the 72,000-block cap against a full sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "Audio/Meters/LoudnessMeter.hpp"
#include "BenchSupport.hpp"

#ifdef VELTRO_BENCH_EBUR128
#include <ebur128.h>
#endif

namespace {

// Rate and length are tied: 60 * 48000 gives 2,880,000 frames. The frame count is also the divisor
// that turns a run's time into ns per frame, so both meters must consume exactly this many.
constexpr double kRate = 48000.0;
constexpr std::int64_t kFrames = 60 * 48000;
constexpr std::int64_t kChunk = 1024;

// Steady noise; with `dynamic`, its level steps every 1.7 s through 0, -12, -30 and -60 dB.
std::vector<float> makeProgramme(bool dynamic) {
    // The fixed seed makes each call draw the same sequence, so the steady and the stepped
    // programme differ only in level.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    const float steps[] = {1.0f, 0.25119f, 0.031623f, 0.001f};
    std::vector<float> v(static_cast<std::size_t>(kFrames) * 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Samples are interleaved, so i / 2 is the frame and both channels of a frame share a
        // level. 81,600 frames are 1.7 s: sample 163,200 is frame 81,600, which takes steps[1],
        // and the pattern repeats after 6.8 s.
        const float level = dynamic ? steps[(i / 2 / 81600) % 4] : 1.0f;
        v[i] = dist(rng) * level;
    }
    return v;
}

const std::vector<float>& programme() {
    // Built on the first call and kept. The benchmarks call this ahead of their loops, so
    // generating the noise is not timed.
    static const std::vector<float> samples = makeProgramme(false);
    return samples;
}

// A new meter for each call keeps gated blocks of one pass out of the next; its construction is
// part of the measured time.
float ourIntegrated(const std::vector<float>& s) {
    veltro::LoudnessMeter meter(kRate);
    for (std::int64_t f = 0; f < kFrames; f += kChunk) {
        // The offset counts samples, the length counts frames. 2,880,000 is not a multiple of
        // 1024: after 2812 full chunks the last call passes the remaining 512 frames.
        meter.processInterleaved(s.data() + f * 2, std::min(kChunk, kFrames - f), 2);
    }
    return meter.readings().integrated;
}

void BM_LoudnessMeter(benchmark::State& state) {
    const auto& s = programme();
    for (auto _ : state) benchmark::DoNotOptimize(ourIntegrated(s));
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LoudnessMeter)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELTRO_BENCH_EBUR128
// Serves only the printed comparison of values, so it asks for the integrated mode alone and is
// not timed.
double theirIntegrated(const std::vector<float>& s) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    for (std::int64_t f = 0; f < kFrames; f += kChunk) {
        ebur128_add_frames_float(st, s.data() + f * 2, static_cast<std::size_t>(std::min(kChunk, kFrames - f)));
    }
    double value = 0;
    ebur128_loudness_global(st, &value);
    ebur128_destroy(&st);
    return value;
}

// The same four figures as our meter: momentary, short-term, integrated, range.
void BM_Ebur128(benchmark::State& state) {
    const auto& s = programme();
    for (auto _ : state) {
        // Created and destroyed inside the timed loop, matching our side, which constructs a meter
        // per pass.
        ebur128_state* st =
            ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                                                   EBUR128_MODE_LRA);
        for (std::int64_t f = 0; f < kFrames; f += kChunk) {
            ebur128_add_frames_float(st, s.data() + f * 2, static_cast<std::size_t>(std::min(kChunk, kFrames - f)));
        }
        double integrated = 0, range = 0;
        ebur128_loudness_global(st, &integrated);
        ebur128_loudness_range(st, &range);
        benchmark::DoNotOptimize(integrated);
        benchmark::DoNotOptimize(range);
        ebur128_destroy(&st);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Ebur128)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Loudness range at the cap: the two order statistics it needs, by selection
// (what the meter does) and by a full sort (the baseline), on 72,000 values.
const std::vector<float>& capValues() {
    static const std::vector<float> values = [] {
        std::mt19937 rng(11);
        std::normal_distribution<float> dist(-23.0f, 4.0f);
        std::vector<float> v(veltro::LoudnessMeter::kMaxGatedBlocks);
        for (auto& x : v) x = dist(rng);
        return v;
    }();
    return values;
}

void BM_RangeBySelection(benchmark::State& state) {
    std::vector<float> work;
    work.reserve(capValues().size());
    for (auto _ : state) {
        // Selection reorders the values, so each pass starts from a new copy. The sort benchmark
        // makes the same copy, and the reserve above keeps allocation out of both loops.
        work.assign(capValues().begin(), capValues().end());
        // With n = 72,000, lo is 7,200 and hi is 68,400: the 10th and 95th percentiles.
        const std::size_t n = work.size(), lo = n / 10, hi = std::min(n - 1, n * 95 / 100);
        std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(lo), work.end());
        // The first selection leaves nothing smaller than work[lo] behind it, so the second
        // searches only from lo + 1. That shortens the work and keeps work[lo] in place; it relies
        // on lo being below hi.
        std::nth_element(work.begin() + static_cast<std::ptrdiff_t>(lo) + 1, work.begin() + static_cast<std::ptrdiff_t>(hi),
                         work.end());
        benchmark::DoNotOptimize(work[hi] - work[lo]);
    }
}
BENCHMARK(BM_RangeBySelection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RangeBySort(benchmark::State& state) {
    std::vector<float> work;
    work.reserve(capValues().size());
    for (auto _ : state) {
        work.assign(capValues().begin(), capValues().end());
        std::sort(work.begin(), work.end());
        const std::size_t n = work.size();
        // The same two ranks as in the selection, so both benchmarks arrive at the same
        // difference.
        benchmark::DoNotOptimize(work[std::min(n - 1, n * 95 / 100)] - work[n / 10]);
    }
}
BENCHMARK(BM_RangeBySort)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public veltro::bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The recorded times are in nanoseconds: a pass of 28.8 ms would print as 10 ns per frame.
        const double ours = times_["BM_LoudnessMeter"] / static_cast<double>(kFrames);
        std::printf("\nloudness meter        %8.2f ns/frame (60 s stereo, 48 kHz)\n", ours);
#ifdef VELTRO_BENCH_EBUR128
        const double theirs = times_["BM_Ebur128"] / static_cast<double>(kFrames);
        std::printf("libebur128 (M+S+I+LRA) %7.2f ns/frame\n", theirs);
        std::printf("ratio ours / libebur128 %6.2f\n", theirs > 0 ? ours / theirs : 0.0);
        // Both meters run once more here, outside the timed loops, to obtain the values.
        const float a = ourIntegrated(programme());
        const double b = theirIntegrated(programme());
        std::printf("integrated, steady noise: ours %.4f LUFS, libebur128 %.4f LUFS, difference %+.4f LU\n", static_cast<double>(a), b,
                    static_cast<double>(a) - b);
        // Level steps exercise the gating. A step falls on a 100 ms boundary (1.7 s is 17 blocks),
        // while overlapping 400 ms blocks straddle it and mix two levels, so the two results can
        // differ more than on steady noise.
        const auto stepped = makeProgramme(true);
        const float c = ourIntegrated(stepped);
        const double d = theirIntegrated(stepped);
        std::printf("integrated, stepped noise: ours %.4f LUFS, libebur128 %.4f LUFS, difference %+.4f LU\n", static_cast<double>(c), d,
                    static_cast<double>(c) - d);
#else
        std::printf("libebur128 not found: no baseline\n");
#endif
        const double sel = times_["BM_RangeBySelection"], sort = times_["BM_RangeBySort"];
        std::printf("range at 72,000 blocks: selection %.1f us, full sort %.1f us, speed-up %.1fx\n", sel / 1e3,
                    sort / 1e3, sel > 0 ? sort / sel : 0.0);
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
