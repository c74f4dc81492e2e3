// veltro_dsp_process on a stereo 256-frame block at 48 kHz with 0, 10 and 24 peaking bands,
// against a plain scalar cascade of the same sections in transposed direct form II (the textbook
// form the engine's vectorised cascade replaces), measured in the same run. Every iteration copies
// a fresh input block into the buffer (as a capture callback would) and processes it. Before the
// cascade is timed, its output is checked against the engine's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "filters/biquad.hpp"
#include "filters/peq_reader.hpp"
#include "veltro_dsp.h"

namespace {

constexpr uint32_t kFrames = 256;
constexpr uint32_t kChannels = 2;
constexpr double kRate = 48000.0;
constexpr double kBlockNs = kFrames / kRate * 1e9;  // 5.33 ms
constexpr int kCheckBlocks = 64;                    // blocks compared before timing the cascade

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

// The baseline: a plain loop in 32-bit floats, the fastest of the simple loop orders tried (frame
// by frame, both channels stepped together through every section, the states in memory). Channel
// by channel and section by section over the interleaved block, or over a de-interleaved copy, took
// 2-2.7 times as long, so a ratio against those would flatter the engine. The sections'
// coefficients are designed by the library from the same band text the engine reads.
class ScalarCascade {
public:
    explicit ScalarCascade(const std::string& bands) {
        const auto parsed = veltro::dsp::parse_peq_json(bands);
        if (!parsed) return;
        for (const auto& band : *parsed) {
            const veltro::dsp::Biquad designed(band.type, static_cast<float>(kRate), band.frequency, band.q,
                                               band.gain);
            sections_.push_back({designed.b0, designed.b1, designed.b2, designed.a1, designed.a2});
        }
        state_.assign(sections_.size() * kChannels, State{});
    }

    std::size_t sections() const { return sections_.size(); }

    void process(float* interleaved, uint32_t frames) {
        static_assert(kChannels == 2);
        const std::size_t count = sections_.size();
        State* left = state_.data();
        State* right = state_.data() + count;
        for (uint32_t i = 0; i < frames; ++i) {
            float l = interleaved[2 * i], r = interleaved[2 * i + 1];
            for (std::size_t s = 0; s < count; ++s) {
                const Section& k = sections_[s];
                const float yl = left[s].z1 + k.b0 * l;
                const float yr = right[s].z1 + k.b0 * r;
                left[s].z1 = left[s].z2 + (k.b1 * l - k.a1 * yl);
                right[s].z1 = right[s].z2 + (k.b1 * r - k.a1 * yr);
                left[s].z2 = k.b2 * l - k.a2 * yl;
                right[s].z2 = k.b2 * r - k.a2 * yr;
                l = yl;
                r = yr;
            }
            interleaved[2 * i] = l;
            interleaved[2 * i + 1] = r;
        }
    }

private:
    struct Section {
        float b0, b1, b2, a1, a2;
    };
    struct State {
        float z1 = 0.0f, z2 = 0.0f;
    };
    std::vector<Section> sections_;
    std::vector<State> state_;
};

// Runs the engine and the cascade side by side from silence over kCheckBlocks blocks;
// true when every sample is the same.
bool cascadeMatchesEngine(const std::string& bands) {
    VeltroDspEngine* engine = veltro_dsp_create(kChannels, kRate);
    veltro_dsp_load_peq(engine, bands.c_str());
    ScalarCascade cascade(bands);
    bool same = true;
    for (int b = 0; b < kCheckBlocks && same; ++b) {
        const auto input = veltro::bench::noise(kFrames * kChannels, 100 + static_cast<unsigned>(b), 0.5f);
        std::vector<float> fromEngine = input, fromCascade = input;
        veltro_dsp_process(engine, fromEngine.data(), kFrames, kChannels);
        cascade.process(fromCascade.data(), kFrames);
        same = std::memcmp(fromEngine.data(), fromCascade.data(), input.size() * sizeof(float)) == 0;
    }
    veltro_dsp_destroy(engine);
    return same;
}

// ns per frame per section, as a counter (shown in seconds).
void countSections(benchmark::State& state, std::size_t sections) {
    if (sections == 0) return;
    state.counters["perFrameSection"] =
        benchmark::Counter(static_cast<double>(kFrames * sections), benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

void BM_ScalarCascade(benchmark::State& state) {
    const std::string bands = peaking_bands(static_cast<int>(state.range(0)));
    if (!cascadeMatchesEngine(bands)) {
        state.SkipWithError("the scalar cascade's output differs from the engine's");
        return;
    }
    ScalarCascade cascade(bands);
    std::vector<float> buffer(kFrames * kChannels);
    for (auto _ : state) {
        std::memcpy(buffer.data(), source().data(), buffer.size() * sizeof(float));
        cascade.process(buffer.data(), kFrames);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    countSections(state, cascade.sections());
}

void BM_Process(benchmark::State& state) {
    const std::string bands = peaking_bands(static_cast<int>(state.range(0)));
    VeltroDspEngine* engine = veltro_dsp_create(kChannels, kRate);
    veltro_dsp_load_peq(engine, bands.c_str());
    std::vector<float> buffer(kFrames * kChannels);
    for (auto _ : state) {
        std::memcpy(buffer.data(), source().data(), buffer.size() * sizeof(float));
        veltro_dsp_process(engine, buffer.data(), kFrames, kChannels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    veltro_dsp_destroy(engine);
    countSections(state, static_cast<std::size_t>(state.range(0)));
}

BENCHMARK(BM_ScalarCascade)->ArgName("bands")->Arg(0)->Arg(10)->Arg(24);
BENCHMARK(BM_Process)->ArgName("bands")->Arg(0)->Arg(10)->Arg(24);

// Prints, per band count, the engine's and the cascade's CPU time per block and per frame,
// per frame and section, the cascade's time over the engine's (the engine's speed-up) and the
// engine's share of one block.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.error_occurred) {
                failed_ = true;
                continue;
            }
            const std::string name = r.benchmark_name();
            const double ns = r.GetAdjustedCPUTime();
            const int bands = std::stoi(name.substr(name.find('/') + 1 + std::string("bands:").size()));
            (name.rfind("BM_Process", 0) == 0 ? process_ns_ : cascade_ns_)[bands] = ns;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nstereo block of %u frames at 48 kHz (%.2f ms), CPU time\n", kFrames, kBlockNs / 1e6);
        std::printf("%5s %12s %12s %11s %11s %14s %14s %10s %8s\n", "bands", "engine ns", "cascade ns",
                    "engine/frm", "casc./frm", "engine/frm/sec", "casc./frm/sec", "speed-up", "block");
        for (const auto& [bands, ns] : process_ns_) {
            const auto c = cascade_ns_.find(bands);
            const double cascade = c == cascade_ns_.end() ? 0.0 : c->second;
            const double perSection = bands > 0 ? static_cast<double>(kFrames) * bands : 0.0;
            const double speedUp = ns > 0 ? cascade / ns : 0.0;
            std::printf("%5d %12.1f %12.1f %11.2f %11.2f %14.3f %14.3f %9.2fx %7.3f%%\n", bands, ns, cascade,
                        ns / kFrames, cascade / kFrames, perSection > 0 ? ns / perSection : 0.0,
                        perSection > 0 ? cascade / perSection : 0.0, speedUp, ns / kBlockNs * 100.0);
            if (bands > 0 && cascade > 0)
                veltro::bench::summaryRow("EQ, " + std::to_string(bands) + " peaking bands, stereo 256-frame block, CPU time",
                                          veltro::bench::figure(ns / 1e3, "us"),
                                          "plain TDF-II cascade " + veltro::bench::figure(cascade / 1e3, "us"),
                                          veltro::bench::timesText(speedUp) + " faster",
                                          veltro::bench::Aim::atLeast(speedUp, 1.0, "at least as fast as the cascade"));
        }
        if (failed_) std::printf("\nerror: a baseline failed its check; its figures are missing\n");
    }
    bool failed() const { return failed_; }

private:
    std::map<int, double> process_ns_, cascade_ns_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
