// Time the access flag is held per EQ load with 0, 1 and 2 stored 65,536-tap FIRs:
// the prepared chains installed by moving pointers (the FIRs kept running), against a
// full rebuild of every chain and FIR as the baseline, in the same run. Also shows
// the preparation done before the flag is taken. Then the impulse-response replace: a stereo
// 8192-tap pair replacing an earlier pair under the 8-band EQ, the flag held against one
// 256-frame block at 48 kHz, the preparation before it, and the wrapper's whole call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "BenchSupport.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Models/PEQBandText.hpp"
#include "veltro_dsp.h"
#include "veltro_dsp/chain_update.hpp"

namespace {

using veltro::bench::noise;
using veltro::dsp::ChainUpdate;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTaps = 65536;
constexpr const char* kEq =
    R"([{"type":"high_pass","freq":25,"q":0.7},{"type":"low_shelf","freq":90,"gain":3},)"
    R"({"type":"peaking","freq":180,"q":4,"gain":-5},{"type":"peaking","freq":420,"q":2,"gain":-2},)"
    R"({"type":"peaking","freq":1100,"q":1,"gain":1.5},{"type":"peaking","freq":2500,"q":3,"gain":-3},)"
    R"({"type":"peaking","freq":5200,"q":2,"gain":2},{"type":"high_shelf","freq":9000,"gain":-1.5}])";

struct EngineDeleter {
    void operator()(VeltroDspEngine* e) const { veltro_dsp_destroy(e); }
};
using Engine = std::unique_ptr<VeltroDspEngine, EngineDeleter>;

// A stereo engine running the EQ and `firs` FIRs (one per channel).
struct Setup {
    explicit Setup(int firs) : engine(veltro_dsp_create(2, 48000.0)) {
        for (int f = 0; f < firs; ++f) taps.push_back(noise(kTaps, static_cast<unsigned>(10 + f), 0.01f));
        veltro_dsp_load_peq(engine.get(), kEq);
        for (std::uint32_t c = 0; c < taps.size(); ++c)
            veltro_dsp_load_fir(engine.get(), taps[c].data(), static_cast<std::uint32_t>(kTaps), c);
        std::vector<float> block(2 * 256, 0.1f);
        veltro_dsp_process(engine.get(), block.data(), 256, 2);
    }
    // What the wrapper builds before taking the flag for an EQ load.
    std::unique_ptr<ChainUpdate> prepare() const {
        auto update = std::make_unique<ChainUpdate>(engine.get());
        update->add_parametric_eq(kEq);
        for (std::uint32_t c = 0; c < taps.size(); ++c) update->add_fir(taps[c].data(), kTaps, c);
        return update;
    }
    Engine engine;
    std::vector<std::vector<float>> taps;
    std::atomic<int> flag{0};
};

// Takes the flag, installs the prepared chains and releases it, as the wrapper does; the seconds held.
double installUnderFlag(std::atomic<int>& flag, Engine& engine, ChainUpdate& update) {
    const auto start = Clock::now();
    int expected = 0;
    flag.compare_exchange_strong(expected, 1);
    const bool installed = veltro::dsp::install(engine.get(), update);
    flag.store(0);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(installed);
    return std::chrono::duration<double>(end - start).count();
}

// Flag taken, prepared chains installed, flag released: what an EQ load holds now.
void BM_FlagHeld(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto update = setup.prepare();
        state.SetIterationTime(installUnderFlag(setup.flag, setup.engine, *update));
        update.reset();  // the replaced chains are freed after the flag
    }
}

// The baseline: every chain and FIR rebuilt, as an EQ load did under the flag before.
void BM_FullRebuild(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto start = Clock::now();
        veltro_dsp_load_peq(setup.engine.get(), kEq);
        for (std::uint32_t c = 0; c < setup.taps.size(); ++c)
            veltro_dsp_load_fir(setup.engine.get(), setup.taps[c].data(), static_cast<std::uint32_t>(kTaps), c);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The preparation before the flag (the running FIRs are found and kept).
void BM_PrepareOffTheFlag(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto start = Clock::now();
        auto update = setup.prepare();
        const auto end = Clock::now();
        benchmark::DoNotOptimize(update.get());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The impulse-response replace: a stereo engine running the EQ and one pair, and the pair that
// replaces it; each iteration swaps the two, as repeated imports do.
constexpr std::size_t kImportTaps = 8192;
constexpr double kBlockNanos = 256.0 / 48000.0 * 1e9;

struct ReplaceSetup {
    ReplaceSetup() : engine(veltro_dsp_create(2, 48000.0)), bands(*veltro::peqtext::read(kEq)) {
        for (unsigned p = 0; p < 2; ++p)
            pairs.push_back({noise(kImportTaps, 20 + 2 * p, 0.01f), noise(kImportTaps, 21 + 2 * p, 0.01f)});
        veltro::dsp::ChainUpdate first(engine.get());
        first.add_parametric_eq(bands);
        for (std::uint32_t c = 0; c < 2; ++c) first.add_fir(pairs[0][c].data(), kImportTaps, c);
        veltro::dsp::install(engine.get(), first);
        std::vector<float> block(2 * 256, 0.1f);
        veltro_dsp_process(engine.get(), block.data(), 256, 2);
    }
    // What DspEngineWrapper::replaceFIR builds before taking the flag: the bands installed last and
    // the new pair, each convolver planned and transformed.
    std::unique_ptr<ChainUpdate> prepare(std::size_t pair) const {
        auto update = std::make_unique<ChainUpdate>(engine.get());
        update->add_parametric_eq(bands);
        for (std::uint32_t c = 0; c < 2; ++c) update->add_fir(pairs[pair][c].data(), kImportTaps, c);
        return update;
    }
    Engine engine;
    veltro::EQBands bands;
    std::vector<std::vector<std::vector<float>>> pairs;
    std::atomic<int> flag{0};
};

// Flag taken, the replacing chains installed, flag released.
void BM_ReplaceFlagHeld(benchmark::State& state) {
    ReplaceSetup setup;
    std::size_t next = 1;
    double longest = 0.0;
    for (auto _ : state) {
        auto update = setup.prepare(next);
        const double seconds = installUnderFlag(setup.flag, setup.engine, *update);
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
        update.reset();
        next = 1 - next;
    }
    state.counters["longest_ns"] = longest * 1e9;
}

// The preparation before the flag.
void BM_ReplacePrepare(benchmark::State& state) {
    ReplaceSetup setup;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto update = setup.prepare(1);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(update.get());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The wrapper's whole call on the main thread: preparation, flag, and freeing the old pair.
void BM_ReplaceWrapperCall(benchmark::State& state) {
    veltro::DspEngineWrapper wrapper(48000.0, 2);
    ReplaceSetup taps;
    wrapper.loadPEQ(std::optional<veltro::EQBands>(taps.bands), true);
    wrapper.replaceFIR(veltro::FIRSource::impulseResponseImport, taps.pairs[0]);
    std::size_t next = 1;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool replaced = wrapper.replaceFIR(veltro::FIRSource::impulseResponseImport, taps.pairs[next]);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(replaced);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        next = 1 - next;
    }
}

BENCHMARK(BM_FlagHeld)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FullRebuild)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareOffTheFlag)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceFlagHeld)->Iterations(3000)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ReplacePrepare)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceWrapperCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

class HoldReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto name = r.benchmark_name();
            const auto slash = name.find('/');
            const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
            if (name.rfind("BM_Replace", 0) == 0) {
                replace_[name.substr(0, slash)] = ns;
                if (const auto it = r.counters.find("longest_ns"); it != r.counters.end()) longestHold_ = it->second;
                continue;
            }
            const long firs = std::stol(name.substr(slash + 1));
            times_[name.substr(0, slash)][firs] = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!times_.empty()) printEqLoads();
        if (!replace_.empty()) printReplace();
    }

private:
    void printEqLoads() {
        std::printf("\nflag held per EQ load, 65,536-tap FIRs\n");
        std::printf("%6s %16s %20s %12s %22s\n", "FIRs", "held now (ns)", "full rebuild (ns)", "ratio",
                    "prepared before (ns)");
        for (const auto& [firs, held] : times_["BM_FlagHeld"]) {
            const double rebuild = times_["BM_FullRebuild"][firs];
            const double prepare = times_["BM_PrepareOffTheFlag"][firs];
            std::printf("%6ld %16.0f %20.0f %11.0fx %22.0f\n", firs, held, rebuild, held > 0 ? rebuild / held : 0.0,
                        prepare);
        }
    }
    void printReplace() {
        const double held = replace_["BM_ReplaceFlagHeld"];
        const double prepare = replace_["BM_ReplacePrepare"];
        const double call = replace_["BM_ReplaceWrapperCall"];
        std::printf("\nstereo 8192-tap FIR pair replacing an earlier one under an 8-band EQ\n");
        std::printf("  flag held            %10.0f ns  (%.4f %% of one 256-frame block at 48 kHz, %.2f ms)\n", held,
                    100.0 * held / kBlockNanos, kBlockNanos / 1e6);
        std::printf("  longest hold         %10.0f ns  (%.4f %% of the block)\n", longestHold_,
                    100.0 * longestHold_ / kBlockNanos);
        std::printf("  prepared before it   %10.0f ns\n", prepare);
        std::printf("  whole wrapper call   %10.0f ns\n", call);
        veltro::bench::summaryRow("flag held, stereo 8192-tap FIR replace under an 8-band EQ",
                                  veltro::bench::figure(held / 1e3, "us"),
                                  "one 256-frame block at 48 kHz: " + veltro::bench::figure(kBlockNanos / 1e3, "us") +
                                      " (aim: a tenth)",
                                  veltro::bench::percentText(held / kBlockNanos),
                                  veltro::bench::Aim::atMost(held / kBlockNanos, 0.1, "at most a tenth of a block"));
    }

    std::map<std::string, std::map<long, double>> times_;
    std::map<std::string, double> replace_;
    double longestHold_ = 0.0;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<HoldReporter>(argc, argv); }
