// veltro_dsp_process on a stereo 256-frame block at 48 kHz with 0, 10 and 24 peaking bands,
// against a plain copy of the same buffer measured in the same run. Every iteration copies
// a fresh input block into the buffer (as a capture callback would) and, for the engine
// runs, processes it; the copy alone is the baseline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "veltro_dsp.h"

namespace {

constexpr uint32_t kFrames = 256;
constexpr uint32_t kChannels = 2;
constexpr double kRate = 48000.0;
constexpr double kBlockNs = kFrames / kRate * 1e9;  // 5.33 ms

// Peaking bands spread log-evenly from 30 Hz to 16 kHz, alternately boosting and cutting.
std::string peaking_bands(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        const double freq = 30.0 * std::pow(16000.0 / 30.0, count > 1 ? i / double(count - 1) : 0.0);
        char band[128];
        std::snprintf(band, sizeof band, R"(%s{"type":"peaking","freq":%d,"q":1.4,"gain":%d})", i ? "," : "",
                      static_cast<int>(freq), i % 2 ? -3 : 3);
        text += band;
    }
    return text + "]";
}

const std::vector<float>& source() {
    static const std::vector<float> block = veltro::bench::noise(kFrames * kChannels, 5, 0.5f);
    return block;
}

void BM_Copy(benchmark::State& state) {
    std::vector<float> buffer(kFrames * kChannels);
    for (auto _ : state) {
        std::memcpy(buffer.data(), source().data(), buffer.size() * sizeof(float));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

void BM_Process(benchmark::State& state) {
    VeltroDspEngine* engine = veltro_dsp_create(kChannels, kRate);
    veltro_dsp_load_peq(engine, peaking_bands(static_cast<int>(state.range(0))).c_str());
    std::vector<float> buffer(kFrames * kChannels);
    for (auto _ : state) {
        std::memcpy(buffer.data(), source().data(), buffer.size() * sizeof(float));
        veltro_dsp_process(engine, buffer.data(), kFrames, kChannels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    veltro_dsp_destroy(engine);
}

BENCHMARK(BM_Copy);
BENCHMARK(BM_Process)->ArgName("bands")->Arg(0)->Arg(10)->Arg(24);

// Prints ns per frame, the ratio to the copy and the share of one block's duration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const std::string name = r.benchmark_name();
            const double ns = r.GetAdjustedRealTime();
            if (name.rfind("BM_Copy", 0) == 0) {
                copy_ns_ = ns;
            } else {
                process_ns_[std::stoi(name.substr(name.find('/') + 1 + std::string("bands:").size()))] = ns;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstereo block of %u frames at 48 kHz (%.2f ms); copy baseline %.1f ns per block\n", kFrames,
                    kBlockNs / 1e6, copy_ns_);
        std::printf("%6s %14s %12s %16s %16s\n", "bands", "ns per block", "ns per frame", "ratio to copy",
                    "share of block");
        for (const auto& [bands, ns] : process_ns_) {
            std::printf("%6d %14.1f %12.2f %15.1fx %15.3f%%\n", bands, ns, ns / kFrames,
                        copy_ns_ > 0 ? ns / copy_ns_ : 0.0, ns / kBlockNs * 100.0);
        }
    }

private:
    double copy_ns_ = 0;
    std::map<int, double> process_ns_;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
