// Time the access flag is held per EQ load with 0, 1 and 2 stored 65,536-tap FIRs:
// the prepared chains installed by moving pointers (the FIRs kept running), against a
// full rebuild of every chain and FIR as the baseline, in the same run. Also shows
// the preparation done before the flag is taken.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "BenchSupport.hpp"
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

// Flag taken, prepared chains installed, flag released: what an EQ load holds now.
void BM_FlagHeld(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto update = setup.prepare();
        const auto start = Clock::now();
        int expected = 0;
        setup.flag.compare_exchange_strong(expected, 1);
        const bool installed = veltro::dsp::install(setup.engine.get(), *update);
        setup.flag.store(0);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(installed);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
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

BENCHMARK(BM_FlagHeld)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FullRebuild)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareOffTheFlag)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

class HoldReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto name = r.benchmark_name();
            const auto slash = name.find('/');
            const long firs = std::stol(name.substr(slash + 1));
            const double ns = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
            times_[name.substr(0, slash)][firs] = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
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

private:
    std::map<std::string, std::map<long, double>> times_;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<HoldReporter>(argc, argv); }
