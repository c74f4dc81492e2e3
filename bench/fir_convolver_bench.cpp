// FIR convolver against direct time-domain convolution of the same taps, stereo,
// in 256-frame runs. Prints ns per sample for both and the speed-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "BenchSupport.hpp"
#include "filters/fir_conv.hpp"

namespace {

using veltro::bench::noise;

constexpr std::size_t kRun = 256;
constexpr int kChannels = 2;

// Direct time-domain convolution, written so the compiler vectorises it: the
// last L - 1 inputs sit before the current run in one line, and each tap adds
// its scaled, shifted copy of the run to the output.
class DirectFir {
public:
    explicit DirectFir(const std::vector<float>& taps)
        : taps_(taps), line_(taps.size() - 1 + kRun, 0.0f), out_(kRun) {}
    void process(float* x, std::size_t n) {
        const std::size_t history = taps_.size() - 1;
        float* cur = line_.data() + history;
        std::copy_n(x, n, cur);
        std::fill_n(out_.data(), n, 0.0f);
        for (std::size_t k = 0; k < taps_.size(); ++k) {
            const float h = taps_[k];
            const float* src = cur - k;
            float* __restrict y = out_.data();
            for (std::size_t i = 0; i < n; ++i) y[i] += h * src[i];
        }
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
        // A 48 kHz stereo stream is 96000 samples a second.
        std::printf("\n%8s %16s %16s %10s %20s\n", "taps", "fft ns/sample", "direct ns/sample", "speed-up",
                    "core %, 48k stereo");
        for (const auto& [taps, ns] : fft_) {
            const auto d = direct_.find(taps);
            const double directNs = d == direct_.end() ? 0.0 : d->second;
            std::printf("%8ld %16.2f %16.2f %9.1fx %19.3f%%\n", taps, ns, directNs, ns > 0 ? directNs / ns : 0.0,
                        ns * 96000.0 * 1e-9 * 100.0);
        }
    }

private:
    std::map<long, double> fft_, direct_;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
