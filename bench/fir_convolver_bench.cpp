// FIR convolver against FFT convolutions of the same taps written here, and against direct
// time-domain convolution; stereo, in 256-frame runs.
//  - plain partitioned FFT: uniformly partitioned overlap-save, blocks of 512 (the convolver's
//    block, so the same 512-sample latency), transforms of 1024, partition spectra and a ring of
//    past input spectra in split real/imaginary rows, the products summed in vectorised runs. Two
//    of them: over FFTW single precision with FFTW_MEASURE plans, the same transforms as the
//    convolver's own (which plans with FFTW_ESTIMATE), the peer the summary's aim is set against
//    (at short lengths both do one transform pair a block and little else: the floor); and, where
//    the build found KISS FFT, over that portable FFT, as a small stand-alone convolver library
//    brings its own, shown beside it;
//  - two-stage FFT (above 8192 taps): the same with blocks of 512 for the first 8192 taps and
//    blocks of 8192 for the rest, the long blocks transformed in the call that completes them
//    (same latency; the work of a long block lands in one call, the figure is the average);
//  - direct convolution (up to 65536 taps), compiled for the same instruction sets as the
//    convolver's kernel and picking among them at run time the same way.
// Before timing, every peer's output is checked against the convolver's on the same noise
// (max abs difference). Prints ns per sample for each and how the convolver compares; then the
// summary's figures: the convolver and its FFT peers timed in alternating rounds at 512 ... 256k
// taps (thread CPU time, median and range of the rounds' ratios); then the convolver and the
// plain peers at 65536 taps paced as a bus's device callback runs them, one block per block period.
#include <benchmark/benchmark.h>

#include <fftw3.h>
#ifdef VELTRO_BENCH_KISSFFT
#include <kiss_fftr.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "filters/fir_conv.hpp"

namespace {

using veltro::bench::noise;

constexpr std::size_t kRun = 256;
constexpr int kChannels = 2;
constexpr std::size_t kShortBlock = 512;
constexpr std::size_t kLongBlock = 8192;

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VELTRO_BENCH_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VELTRO_BENCH_CLONES
#endif

// y[i] += sum over k of taps[k] * cur[i - k]: each tap adds its scaled, shifted
// copy of the run to the output, which the compiler vectorises.
VELTRO_BENCH_CLONES
void convolveRun(float* __restrict y, const float* cur, const float* __restrict taps, std::size_t count,
                 std::size_t n) {
    for (std::size_t k = 0; k < count; ++k) {
        const float h = taps[k];
        const float* src = cur - k;
        for (std::size_t i = 0; i < n; ++i) y[i] += h * src[i];
    }
}

// accRe + i accIm += (hRe + i hIm)(xRe + i xIm), bin by bin; in runs of 16 bins, which the
// compiler vectorises at -O2 as well (a loop of unknown length it vectorises only at -O3), so
// the peers are as fast in every build type.
VELTRO_BENCH_CLONES
void multiplyAdd(float* __restrict accRe, float* __restrict accIm, const float* __restrict hRe,
                 const float* __restrict hIm, const float* __restrict xRe, const float* __restrict xIm,
                 std::size_t bins) {
    constexpr std::size_t kRunBins = 16;
    std::size_t k = 0;
    for (; k + kRunBins <= bins; k += kRunBins) {
        for (std::size_t j = k; j < k + kRunBins; ++j) {
            accRe[j] += hRe[j] * xRe[j] - hIm[j] * xIm[j];
            accIm[j] += hRe[j] * xIm[j] + hIm[j] * xRe[j];
        }
    }
    for (; k < bins; ++k) {
        accRe[k] += hRe[k] * xRe[k] - hIm[k] * xIm[k];
        accIm[k] += hRe[k] * xIm[k] + hIm[k] * xRe[k];
    }
}

// The instruction set the kernels run with on this machine.
const char* dispatchedInstructionSet() {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return "avx512f";
    if (__builtin_cpu_supports("avx2")) return "avx2";
#endif
    return "default (baseline of the build)";
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;
template <typename T>
FftwBuffer<T> fftwBuffer(std::size_t count) {
    FftwBuffer<T> b(static_cast<T*>(fftwf_malloc(count * sizeof(T))));
    std::fill_n(reinterpret_cast<float*>(b.get()), count * sizeof(T) / sizeof(float), 0.0f);
    return b;
}

// Real transforms of n points over FFTW with measured plans, between a time buffer and n / 2 + 1
// interleaved bins; neither scales.
class FftwTransforms {
public:
    FftwTransforms(std::size_t n, float* time, fftwf_complex* spectrum) {
        const int points = static_cast<int>(n);
        forward_ = fftwf_plan_dft_r2c_1d(points, time, spectrum, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
        inverse_ = fftwf_plan_dft_c2r_1d(points, spectrum, time, FFTW_MEASURE | FFTW_DESTROY_INPUT);
    }
    ~FftwTransforms() {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
    }
    FftwTransforms(const FftwTransforms&) = delete;
    FftwTransforms& operator=(const FftwTransforms&) = delete;
    void forward(float* time, fftwf_complex* spectrum) { fftwf_execute_dft_r2c(forward_, time, spectrum); }
    void inverse(fftwf_complex* spectrum, float* time) { fftwf_execute_dft_c2r(inverse_, spectrum, time); }
    static constexpr const char* kName = "FFTW, measured plans";

private:
    fftwf_plan forward_ = nullptr, inverse_ = nullptr;
};

#ifdef VELTRO_BENCH_KISSFFT
// The same over KISS FFT, whose bins have the same layout.
class KissTransforms {
public:
    KissTransforms(std::size_t n, float*, fftwf_complex*)
        : forward_(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)),
          inverse_(kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr)) {}
    ~KissTransforms() {
        kiss_fftr_free(forward_);
        kiss_fftr_free(inverse_);
    }
    KissTransforms(const KissTransforms&) = delete;
    KissTransforms& operator=(const KissTransforms&) = delete;
    void forward(float* time, fftwf_complex* spectrum) {
        kiss_fftr(forward_, time, reinterpret_cast<kiss_fft_cpx*>(spectrum));
    }
    void inverse(fftwf_complex* spectrum, float* time) {
        kiss_fftri(inverse_, reinterpret_cast<const kiss_fft_cpx*>(spectrum), time);
    }
    static constexpr const char* kName = "KISS FFT";

private:
    kiss_fftr_cfg forward_, inverse_;
};
#endif

// One uniformly partitioned overlap-save stage: taps cut into partitions of one block, each
// transformed once; every block of input is transformed once, kept in a ring, and the sum of
// partition spectra times the matching past input spectra transformed back.
template <typename Transforms>
class PartitionedStage {
public:
    PartitionedStage(const float* taps, std::size_t count, std::size_t block)
        : block_(block),
          bins_(block + 1),
          partitions_((count + block - 1) / block),
          time_(fftwBuffer<float>(2 * block)),
          spectrum_(fftwBuffer<fftwf_complex>(bins_)),
          filterRe_(partitions_ * bins_),
          filterIm_(partitions_ * bins_),
          historyRe_(partitions_ * bins_),
          historyIm_(partitions_ * bins_),
          accRe_(bins_),
          accIm_(bins_),
          scale_(1.0f / static_cast<float>(2 * block)),
          transforms_(2 * block, time_.get(), spectrum_.get()) {
        for (std::size_t p = 0; p < partitions_; ++p) {
            std::fill_n(time_.get(), 2 * block, 0.0f);
            const std::size_t begin = p * block;
            std::copy(taps + begin, taps + std::min(begin + block, count), time_.get());
            transforms_.forward(time_.get(), spectrum_.get());
            split(filterRe_.data() + p * bins_, filterIm_.data() + p * bins_);
        }
        std::fill_n(time_.get(), 2 * block, 0.0f);
        output_ = fftwBuffer<float>(2 * block);
    }
    PartitionedStage(const PartitionedStage&) = delete;
    PartitionedStage& operator=(const PartitionedStage&) = delete;

    // Takes one block of input and writes the block of output for the same samples.
    void step(const float* in, float* out) {
        std::copy_n(in, block_, time_.get() + block_);
        transforms_.forward(time_.get(), spectrum_.get());
        std::copy_n(time_.get() + block_, block_, time_.get());
        split(historyRe_.data() + newest_ * bins_, historyIm_.data() + newest_ * bins_);
        std::fill(accRe_.begin(), accRe_.end(), 0.0f);
        std::fill(accIm_.begin(), accIm_.end(), 0.0f);
        std::size_t slot = newest_;
        for (std::size_t p = 0; p < partitions_; ++p) {
            multiplyAdd(accRe_.data(), accIm_.data(), filterRe_.data() + p * bins_, filterIm_.data() + p * bins_,
                        historyRe_.data() + slot * bins_, historyIm_.data() + slot * bins_, bins_);
            slot = slot == 0 ? partitions_ - 1 : slot - 1;
        }
        for (std::size_t k = 0; k < bins_; ++k) {
            spectrum_[k][0] = accRe_[k];
            spectrum_[k][1] = accIm_[k];
        }
        transforms_.inverse(spectrum_.get(), output_.get());
        for (std::size_t j = 0; j < block_; ++j) out[j] = output_[block_ + j] * scale_;
        newest_ = (newest_ + 1) % partitions_;
    }

private:
    void split(float* re, float* im) const {
        for (std::size_t k = 0; k < bins_; ++k) {
            re[k] = spectrum_[k][0];
            im[k] = spectrum_[k][1];
        }
    }

    std::size_t block_, bins_, partitions_;
    FftwBuffer<float> time_;  // previous block | current block
    FftwBuffer<fftwf_complex> spectrum_;
    std::vector<float> filterRe_, filterIm_, historyRe_, historyIm_, accRe_, accIm_;
    FftwBuffer<float> output_;
    float scale_;
    std::size_t newest_ = 0;
    Transforms transforms_;
};

// Gathers runs into blocks of kShortBlock; outputs the last completed block's samples, so the
// latency is one block, as the convolver's.
class Blocked {
public:
    void process(float* x, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, kShortBlock - fill_);
            std::copy_n(x, take, in_.data() + fill_);
            std::copy_n(out_.data() + fill_, take, x);
            fill_ += take;
            x += take;
            n -= take;
            if (fill_ == kShortBlock) {
                block(in_.data(), out_.data());
                fill_ = 0;
            }
        }
    }
    virtual ~Blocked() = default;

protected:
    virtual void block(const float* in, float* out) = 0;

private:
    std::vector<float> in_ = std::vector<float>(kShortBlock, 0.0f), out_ = std::vector<float>(kShortBlock, 0.0f);
    std::size_t fill_ = 0;
};

template <typename Transforms>
class Partitioned final : public Blocked {
public:
    explicit Partitioned(const std::vector<float>& taps) : stage_(taps.data(), taps.size(), kShortBlock) {}

private:
    void block(const float* in, float* out) override { stage_.step(in, out); }
    PartitionedStage<Transforms> stage_;
};
using PartitionedFft = Partitioned<FftwTransforms>;
#ifdef VELTRO_BENCH_KISSFFT
using PortableFft = Partitioned<KissTransforms>;
#endif

// Taps [0, L) in short blocks, [L, end) in long blocks of L: a long block's output, computed when
// its last short block completes, is wanted L samples later, one short block at a time.
class TwoStageFft final : public Blocked {
public:
    explicit TwoStageFft(const std::vector<float>& taps)
        : head_(taps.data(), kLongBlock, kShortBlock),
          tail_(taps.data() + kLongBlock, taps.size() - kLongBlock, kLongBlock),
          longIn_(kLongBlock, 0.0f),
          longOut_(kLongBlock, 0.0f) {}

private:
    void block(const float* in, float* out) override {
        head_.step(in, out);
        const std::size_t at = shortBlocks_ * kShortBlock;
        for (std::size_t j = 0; j < kShortBlock; ++j) out[j] += longOut_[at + j];
        std::copy_n(in, kShortBlock, longIn_.data() + at);
        if (++shortBlocks_ == kLongBlock / kShortBlock) {
            tail_.step(longIn_.data(), longOut_.data());
            shortBlocks_ = 0;
        }
    }
    PartitionedStage<FftwTransforms> head_, tail_;
    std::vector<float> longIn_, longOut_;
    std::size_t shortBlocks_ = 0;
};

// Direct time-domain convolution: the last L - 1 inputs sit before the current run in one line.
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

// The convolver as the peers are driven.
class Ours {
public:
    explicit Ours(const std::vector<float>& taps) : fir_(taps.data(), taps.size()) {}
    void process(float* x, std::size_t n) { fir_.process(x, n); }

private:
    veltro::dsp::FirConvolver fir_;
};

std::vector<float> tapsOf(std::size_t count) { return noise(count, 1); }

template <typename Filter>
void runStereo(benchmark::State& state) {
    const auto taps = tapsOf(static_cast<std::size_t>(state.range(0)));
    std::vector<std::unique_ptr<Filter>> channels;
    for (int c = 0; c < kChannels; ++c) channels.push_back(std::make_unique<Filter>(taps));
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

void BM_FirConvolver(benchmark::State& state) { runStereo<Ours>(state); }
void BM_PartitionedFft(benchmark::State& state) { runStereo<PartitionedFft>(state); }
#ifdef VELTRO_BENCH_KISSFFT
void BM_PortableFft(benchmark::State& state) { runStereo<PortableFft>(state); }
#endif
void BM_TwoStageFft(benchmark::State& state) { runStereo<TwoStageFft>(state); }
void BM_DirectConvolution(benchmark::State& state) { runStereo<DirectFir>(state); }

BENCHMARK(BM_FirConvolver)->RangeMultiplier(2)->Range(512, 262144)->UseRealTime();
BENCHMARK(BM_PartitionedFft)->RangeMultiplier(2)->Range(512, 262144)->UseRealTime();
#ifdef VELTRO_BENCH_KISSFFT
BENCHMARK(BM_PortableFft)->RangeMultiplier(2)->Range(512, 262144)->UseRealTime();
#endif
BENCHMARK(BM_TwoStageFft)->RangeMultiplier(2)->Range(16384, 262144)->UseRealTime();
BENCHMARK(BM_DirectConvolution)->Arg(512)->Arg(4096)->Arg(8192)->Arg(65536)->UseRealTime();

// The filter's output for `input`, fed in 256-frame runs.
template <typename Filter>
std::vector<float> filtered(const std::vector<float>& taps, std::vector<float> input) {
    Filter filter(taps);
    for (std::size_t at = 0; at < input.size(); at += kRun) filter.process(input.data() + at, kRun);
    return input;
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
    return worst;
}

// Every peer against the convolver on noise longer than the taps, before anything is timed.
// The direct convolution has no latency: its output is compared one block earlier.
void checkOutputs() {
    std::printf("output check (max abs difference from the convolver; noise in [-1, 1], taps in [-1, 1]):\n");
    for (const std::size_t count : {512UL, 4096UL, 8192UL, 65536UL, 262144UL}) {
        const auto taps = tapsOf(count);
        const auto input = noise((count / kRun + 8) * kRun, 3);
        const auto ours = filtered<Ours>(taps, input);
        double peak = 0.0;
        for (const float y : ours) peak = std::max(peak, std::fabs(static_cast<double>(y)));
        std::printf("%8zu taps: peak |y| %8.1f; partitioned FFT %.3g", count, peak,
                    maxDifference(ours, filtered<PartitionedFft>(taps, input)));
#ifdef VELTRO_BENCH_KISSFFT
        std::printf(", portable partitioned FFT %.3g", maxDifference(ours, filtered<PortableFft>(taps, input)));
#endif
        if (count > kLongBlock) std::printf(", two-stage FFT %.3g", maxDifference(ours, filtered<TwoStageFft>(taps, input)));
        if (count <= 8192) {
            auto direct = filtered<DirectFir>(taps, input);
            direct.insert(direct.begin(), kShortBlock, 0.0f);
            direct.resize(ours.size());
            std::printf(", direct %.3g", maxDifference(ours, direct));
        }
        std::printf("\n");
    }
    std::printf("\n");
}

// A time in ns, or "-" where the peer was not run.
std::string cell(double ns) {
    if (ns <= 0.0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ns);
    return text;
}

// "2.35x faster" or "1.20x slower": the convolver's time against the peer's.
std::string against(double ours, double peer) {
    if (ours <= 0.0 || peer <= 0.0) return "-";
    return peer >= ours ? veltro::bench::timesText(peer / ours) + " faster"
                        : veltro::bench::timesText(ours / peer) + " slower";
}

// Collects the figures per tap count and prints the comparison after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto name = r.benchmark_name();
            const auto slash = name.find('/');
            const long taps = std::stol(name.substr(slash + 1));
            ns_[name.substr(0, slash)][taps] = r.GetAdjustedCPUTime() / (kRun * kChannels);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nkernels run as: %s; partitioned and two-stage peers over FFTW single precision "
                    "(FFTW_MEASURE plans), the portable one over KISS FFT\n",
                    dispatchedInstructionSet());
        std::printf("CPU ns per sample; the convolver against each peer; core %% for a 48 kHz stereo stream\n");
        std::printf("%8s %10s %10s %12s %10s %10s   %-14s %-14s %-14s %-14s %8s\n", "taps", "ours", "portable",
                    "partitioned", "two-stage", "direct", "vs portable", "vs partitioned", "vs two-stage", "vs direct",
                    "core %");
        for (const auto& [taps, ns] : ns_["BM_FirConvolver"]) {
            const double portable = get("BM_PortableFft", taps), part = get("BM_PartitionedFft", taps),
                         two = get("BM_TwoStageFft", taps), direct = get("BM_DirectConvolution", taps);
            std::printf("%8ld %10.2f %10s %12s %10s %10s   %-14s %-14s %-14s %-14s %7.3f%%\n", taps, ns,
                        cell(portable).c_str(), cell(part).c_str(), cell(two).c_str(), cell(direct).c_str(),
                        against(ns, portable).c_str(), against(ns, part).c_str(), against(ns, two).c_str(),
                        against(ns, direct).c_str(), ns * 96000.0 * 1e-9 * 100.0);
        }
    }

private:
    double get(const std::string& name, long taps) {
        const auto& m = ns_[name];
        const auto it = m.find(taps);
        return it == m.end() ? 0.0 : it->second;
    }
    std::map<std::string, std::map<long, double>> ns_;
};

// A stereo pair of one filter kind, fed the same noise in 256-frame runs.
template <typename Filter>
class StereoTimer {
public:
    explicit StereoTimer(const std::vector<float>& taps) : left_(taps), right_(taps), source_(noise(kRun * 64, 2)) {}
    // CPU ns per sample over `frames` frames a channel.
    double nsPerSample(std::size_t frames) {
        std::vector<float> a(kRun), b(kRun);
        const double start = veltro::bench::threadCpuNanos();
        for (std::size_t done = 0; done < frames; done += kRun) {
            std::copy_n(source_.data() + offset_, kRun, a.data());
            std::copy_n(source_.data() + offset_, kRun, b.data());
            left_.process(a.data(), kRun);
            right_.process(b.data(), kRun);
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
            offset_ = (offset_ + kRun) % source_.size();
        }
        return (veltro::bench::threadCpuNanos() - start) / static_cast<double>(2 * frames);
    }

private:
    Filter left_, right_;
    std::vector<float> source_;
    std::size_t offset_ = 0;
};

struct Spread {
    double median, low, high;
};
Spread spreadOf(const std::vector<double>& v) {
    return {veltro::bench::medianOf(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// "2.9x faster (2.7-3.1x over 5 alternating rounds)": the peer's time over the convolver's.
std::string roundsText(const Spread& r) {
    char text[96];
    std::snprintf(text, sizeof text, " (%.3g-%.3gx over %d alternating rounds)", r.low, r.high, veltro::bench::kPairs);
    return veltro::bench::timesText(r.median) + (r.median >= 1.0 ? " faster" : " as fast") + text;
}

// A summary row against the plain partitioned convolvers at the convolver's latency: judged against
// the one over FFTW, the one over KISS FFT shown beside it where the build has it (portableNs > 0).
void plainRow(const std::string& what, const std::string& ours, double plainNs, const Spread& vsPlain,
              double portableNs, const Spread& vsPortable) {
    constexpr double kPlainAim = 2.5;
    std::string peer = "plain uniformly partitioned, block 512 (the same 512-sample latency): over FFTW with measured "
                       "plans (the same transforms as ours) " + veltro::bench::figure(plainNs, "ns/sample");
    std::string ratio = roundsText(vsPlain);
    if (portableNs > 0.0) {
        peer += "; over KISS FFT " + veltro::bench::figure(portableNs, "ns/sample");
        ratio += "; " + veltro::bench::timesText(vsPortable.median) + " against the one over KISS FFT";
    } else {
        peer += "; the one over KISS FFT not in this build";
    }
    veltro::bench::summaryRow(what, ours, peer, ratio,
                              veltro::bench::Aim::atLeast(veltro::bench::shown(vsPlain.median), kPlainAim,
                                                          "at least 2.5x faster than the plain partitioned convolver at "
                                                          "the same latency over the same FFT"));
}

// The convolver and its FFT peers timed one after the other in kPairs rounds at every length,
// each round long enough for several periods of the convolver's longest stage; one summary row
// per length against the plain partitioned convolvers, and one against the two-stage at 256k.
void pairedRounds() {
    constexpr std::size_t kFrames = 131072;
    constexpr double kTwoStageAim = 1.0;
    std::printf("\nalternating rounds (%d; %zu frames a channel each; thread CPU ns per sample, medians; ratio = "
                "peer's time / convolver's, median and range)\n",
                veltro::bench::kPairs, kFrames);
    std::printf("%8s %9s %9s %9s %9s   %-20s %-20s %-20s\n", "taps", "ours", "portable", "plain", "two-stage",
                "vs portable", "vs plain", "vs two-stage");
    // Judged on the ratio as printed.
    const auto judged = [](const Spread& r, double aim, const char* text) {
        return veltro::bench::Aim::atLeast(veltro::bench::shown(r.median), aim, text);
    };
    const auto spreadText = [](const Spread& r) {
        char text[48];
        std::snprintf(text, sizeof text, "%5.2fx (%.2f-%.2f)", r.median, r.low, r.high);
        return std::string(text);
    };
    for (std::size_t taps = 512; taps <= 262144; taps *= 2) {
        const auto coefficients = tapsOf(taps);
        StereoTimer<Ours> ours(coefficients);
        StereoTimer<PartitionedFft> plain(coefficients);
#ifdef VELTRO_BENCH_KISSFFT
        auto portable = std::make_unique<StereoTimer<PortableFft>>(coefficients);
#else
        std::unique_ptr<StereoTimer<PartitionedFft>> portable;
#endif
        std::unique_ptr<StereoTimer<TwoStageFft>> two;
        if (taps > kLongBlock) two = std::make_unique<StereoTimer<TwoStageFft>>(coefficients);
        ours.nsPerSample(kFrames / 4);  // warm every one before the first round
        plain.nsPerSample(kFrames / 4);
        if (portable) portable->nsPerSample(kFrames / 4);
        if (two) two->nsPerSample(kFrames / 4);
        std::vector<double> oursNs, plainNs, portableNs, twoNs, vsPlain, vsPortable, vsTwo;
        for (int round = 0; round < veltro::bench::kPairs; ++round) {
            oursNs.push_back(ours.nsPerSample(kFrames));
            plainNs.push_back(plain.nsPerSample(kFrames));
            vsPlain.push_back(plainNs.back() / oursNs.back());
            if (portable) {
                portableNs.push_back(portable->nsPerSample(kFrames));
                vsPortable.push_back(portableNs.back() / oursNs.back());
            }
            if (two) {
                twoNs.push_back(two->nsPerSample(kFrames));
                vsTwo.push_back(twoNs.back() / oursNs.back());
            }
        }
        const double o = veltro::bench::medianOf(oursNs), p = veltro::bench::medianOf(plainNs);
        const Spread rp = spreadOf(vsPlain);
        std::printf("%8zu %9.2f %9s %9.2f %9s   %-20s %-20s %-20s\n", taps, o,
                    portable ? cell(veltro::bench::medianOf(portableNs)).c_str() : "-", p,
                    two ? cell(veltro::bench::medianOf(twoNs)).c_str() : "-",
                    portable ? spreadText(spreadOf(vsPortable)).c_str() : "-", spreadText(rp).c_str(),
                    two ? spreadText(spreadOf(vsTwo)).c_str() : "-");
        const std::string what = "FIR convolver, " + std::to_string(taps) + " taps, stereo 256-frame runs, CPU time";
        plainRow(what, veltro::bench::figure(o, "ns/sample"), p, rp, veltro::bench::medianOf(portableNs),
                 portable ? spreadOf(vsPortable) : Spread{0.0, 0.0, 0.0});
        if (two && taps == 262144) {
            const Spread rt = spreadOf(vsTwo);
            veltro::bench::summaryRow(what, veltro::bench::figure(o, "ns/sample"),
                                      "two-stage (512, then 8192) over FFTW " +
                                          veltro::bench::figure(veltro::bench::medianOf(twoNs), "ns/sample"),
                                      roundsText(rt), judged(rt, kTwoStageAim, "at least as fast as the two-stage convolver"));
        }
    }
    std::printf("\n");
}

// A filter as a bus runs it: one stereo block of kRun frames per block period at 48 kHz, the
// thread asleep in between (the rest of the machine runs and takes the caches), for `seconds`; CPU
// ns per sample.
template <typename Filter>
class PacedStereo {
public:
    explicit PacedStereo(const std::vector<float>& taps) : left_(taps), right_(taps) {}
    double nsPerSample(double seconds) {
        const auto period = std::chrono::nanoseconds(std::llround(static_cast<double>(kRun) / 48000.0 * 1e9));
        const long count = std::lround(seconds * 48000.0 / static_cast<double>(kRun));
        auto next = std::chrono::steady_clock::now();
        const double start = veltro::bench::threadCpuNanos();
        for (long i = 0; i < count; ++i) {
            next += period;
            std::this_thread::sleep_until(next);
            left_.process(a_.data(), kRun);
            right_.process(b_.data(), kRun);
        }
        return (veltro::bench::threadCpuNanos() - start) / (static_cast<double>(count) * kRun * kChannels);
    }

private:
    Filter left_, right_;
    std::vector<float> a_ = noise(kRun, 6), b_ = noise(kRun, 7);
};

// Back to back, a block finds the last one's spectra (about 1 MiB a channel at 64k taps) in the
// caches; paced as a device paces it, it does not: this is what a bus's correction filter costs.
// The convolver and the plain peers paced in alternating rounds, judged as the rows back to back.
void pacedRounds() {
    constexpr std::size_t kTaps = 65536;
    constexpr double kSeconds = 0.6;
    const auto coefficients = tapsOf(kTaps);
    PacedStereo<Ours> ours(coefficients);
    PacedStereo<PartitionedFft> plain(coefficients);
#ifdef VELTRO_BENCH_KISSFFT
    auto portable = std::make_unique<PacedStereo<PortableFft>>(coefficients);
#else
    std::unique_ptr<PacedStereo<PartitionedFft>> portable;
#endif
    std::vector<double> oursNs, plainNs, portableNs, vsPlain, vsPortable;
    for (int round = 0; round < veltro::bench::kPairs; ++round) {
        oursNs.push_back(ours.nsPerSample(kSeconds));
        plainNs.push_back(plain.nsPerSample(kSeconds));
        vsPlain.push_back(plainNs.back() / oursNs.back());
        if (portable) {
            portableNs.push_back(portable->nsPerSample(kSeconds));
            vsPortable.push_back(portableNs.back() / oursNs.back());
        }
    }
    const double o = veltro::bench::medianOf(oursNs);
    std::printf("%zu taps paced one 256-frame stereo block per period at 48 kHz (%d alternating rounds of %.1f s): ours "
                "%.2f ns per sample, %.3f %% of a core; plain over FFTW %.2f",
                kTaps, veltro::bench::kPairs, kSeconds, o, o * 96000.0 * 1e-9 * 100.0, veltro::bench::medianOf(plainNs));
    if (portable) std::printf("; plain over KISS FFT %.2f", veltro::bench::medianOf(portableNs));
    std::printf("\n");
    plainRow("FIR convolver, " + std::to_string(kTaps) +
                 " taps, paced as a bus runs it (one 256-frame stereo block per period at 48 kHz), CPU time",
             veltro::bench::figure(o, "ns/sample") + ", " + veltro::bench::percentText(o * 96000.0 * 1e-9) + " of a core",
             veltro::bench::medianOf(plainNs), spreadOf(vsPlain), veltro::bench::medianOf(portableNs),
             portable ? spreadOf(vsPortable) : Spread{0.0, 0.0, 0.0});
}

}  // namespace

int main(int argc, char** argv) {
    checkOutputs();
    const int status = veltro::bench::runBenchmarks<RatioReporter>(argc, argv);
    pairedRounds();
    pacedRounds();
    return status;
}
