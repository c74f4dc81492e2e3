// FIR convolver against direct time-domain convolution of the same taps, stereo,
// in 256-frame runs. Prints ns per sample for both and the speed-up. The direct
// convolution is compiled for the same instruction sets as the convolver's kernel
// and picks among them at run time the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "BenchSupport.hpp"
#include "filters/fir_conv.hpp"

namespace {

using veltro::bench::noise;

constexpr std::size_t kRun = 256;
constexpr int kChannels = 2;

// y[i] += sum over k of taps[k] * cur[i - k]: each tap adds its scaled, shifted
// copy of the run to the output, which the compiler vectorises. Cloned for the
// instruction sets the convolver's kernel is cloned for (filters/fir_conv.cpp).
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void convolveRun(float* __restrict y, const float* cur, const float* __restrict taps, std::size_t count,
                 std::size_t n) {
    for (std::size_t k = 0; k < count; ++k) {
        const float h = taps[k];
        const float* src = cur - k;
        for (std::size_t i = 0; i < n; ++i) y[i] += h * src[i];
    }
}

// The instruction set both kernels run with on this machine.
const char* dispatchedInstructionSet() {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return "avx512f";
    if (__builtin_cpu_supports("avx2")) return "avx2";
#endif
    return "default (baseline of the build)";
}

// Direct time-domain convolution: the last L - 1 inputs sit before the current
// run in one line.
class DirectFir {
public:
    explicit DirectFir(const std::vector<float>& taps)
        : taps_(taps), line_(taps.size() - 1 + kRun, 0.0f), out_(kRun) {}
    void process(float* x, std::size_t n) {
        const std::size_t history = taps_.size() - 1;
        float* cur = line_.data() + history;
        std::copy_n(x, n, cur);
        std::fill_n(out_.data(), n, 0.0f);
        convolveRun(out_.data(), cur, taps_.data(), taps_.size(), n);
        std::copy_n(out_.data(), n, x);
        std::copy(line_.begin() + static_cast<std::ptrdiff_t>(n),
                  line_.begin() + static_cast<std::ptrdiff_t>(n + history), line_.begin());
    }

private:
    std::vector<float> taps_;
    std::vector<float> line_;
    std::vector<float> out_;
};

template <typename Filter>
void runStereo(benchmark::State& state) {
    const auto taps = noise(static_cast<std::size_t>(state.range(0)), 1);
    std::vector<std::unique_ptr<Filter>> channels;
    for (int c = 0; c < kChannels; ++c) {
        if constexpr (std::is_same_v<Filter, DirectFir>) channels.push_back(std::make_unique<Filter>(taps));
        else channels.push_back(std::make_unique<Filter>(taps.data(), taps.size()));
    }
    const auto source = noise(kRun * 64, 2);
    std::vector<float> buf(kRun);
    std::size_t offset = 0;
    for (auto _ : state) {
        for (auto& ch : channels) {
            std::copy_n(source.data() + offset, kRun, buf.data());
            ch->process(buf.data(), kRun);
            benchmark::DoNotOptimize(buf.data());
        }
        offset = (offset + kRun) % source.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRun * kChannels);
}

void BM_FirConvolver(benchmark::State& state) { runStereo<veltro::dsp::FirConvolver>(state); }
void BM_DirectConvolution(benchmark::State& state) { runStereo<DirectFir>(state); }

BENCHMARK(BM_FirConvolver)->Arg(512)->Arg(4096)->Arg(8192)->Arg(65536)->UseRealTime();
BENCHMARK(BM_DirectConvolution)->Arg(512)->Arg(4096)->Arg(8192)->Arg(65536)->UseRealTime();

// Collects both figures per tap count and prints the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto name = r.benchmark_name();
            const auto slash = name.find('/');
            const long taps = std::stol(name.substr(slash + 1));
            const double ns = r.GetAdjustedRealTime() / (kRun * kChannels);
            (name.rfind("BM_Direct", 0) == 0 ? direct_ : fft_)[taps] = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nconvolver kernel and direct convolution both run as: %s\n", dispatchedInstructionSet());
        // A 48 kHz stereo stream is 96000 samples a second.
        std::printf("%8s %16s %16s %10s %20s\n", "taps", "fft ns/sample", "direct ns/sample", "speed-up",
                    "core %, 48k stereo");
        for (const auto& [taps, ns] : fft_) {
            const auto d = direct_.find(taps);
            const double directNs = d == direct_.end() ? 0.0 : d->second;
            std::printf("%8ld %16.2f %16.2f %9.1fx %19.3f%%\n", taps, ns, directNs, ns > 0 ? directNs / ns : 0.0,
                        ns * 96000.0 * 1e-9 * 100.0);
            if (taps == 512 || taps == 65536)
                veltro::bench::summaryRow("FIR convolver, " + std::to_string(taps) + " taps, stereo 256-frame runs",
                                          veltro::bench::figure(ns, "ns/sample"),
                                          "direct convolution " + veltro::bench::figure(directNs, "ns/sample"),
                                          veltro::bench::timesText(ns > 0 ? directNs / ns : 0.0) + " faster");
        }
    }

private:
    std::map<long, double> fft_, direct_;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
