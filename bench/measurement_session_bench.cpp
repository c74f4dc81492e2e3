// A measurement session's own work against what it stands on, measured in the
// same run: one simulated 5 s position end to end (wall time; the waits are
// virtual) against the deconvolution of a recording of the same length alone,
// and saving plus loading one 580,000-sample impulse response against
// nlohmann-json's dump and parse of the same document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchSupport.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/MeasurementSessionRig.hpp"
#include "Platform/Files/Paths.hpp"

namespace {

using veltro::MeasurementSessionTestAccess;
using veltro::testing::MeasurementSessionRig;

// Set by BM_SimulatedPosition and read by BM_DeconvolutionAlone, so that both work on recordings
// of equal length. This relies on the benchmarks running in the order they are registered. The
// save and load pair shares response() in the same way, and RatioReporter sets each pair side by
// side once all runs are done.
std::size_t gRecordingSamples = 0;  // of the last simulated position

void BM_SimulatedPosition(benchmark::State& state) {
    for (auto _ : state) {
        // Only measure() is timed: the rig is built while the clock is paused, and the inner block
        // ends before the clock resumes, so its destruction is left out too.
        state.PauseTiming();
        {
            MeasurementSessionRig rig;
            // The 5 s here must agree with the inverse filter's length below and with the sweep in
            // BM_DeconvolutionAlone.
            MeasurementSessionTestAccess::set(rig.session->sweepDurationSecs(), 5.0f);
            state.ResumeTiming();
            const bool ended = rig.measure("");
            state.PauseTiming();
            const auto& positions = rig.session->positions().get();
            if (!ended || positions.size() != 1) {
                state.SkipWithError(("position failed: " + rig.session->phase().get().message()).c_str());
                // Leaving here keeps front() below from being called on an empty list.
                break;
            }
            // Full convolution gives recording + inverse - 1 samples, so the recording's length is
            // found by undoing that: a response of 578,399 samples with a 240,000-sample inverse
            // came from 338,400.
            const std::size_t inverse = static_cast<std::size_t>(5.0f * 48000.0f);
            gRecordingSamples = positions.front().impulseResponse().samples().size() + 1 - inverse;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SimulatedPosition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same sweep recorded as a simulated position records it: lead, sweep, tail and noise.
void BM_DeconvolutionAlone(benchmark::State& state) {
    const veltro::MeasurementEngine engine;
    const auto sweep = engine.generateLogSweep(20.0f, 20000.0f, 5.0f, 48000.0f);
    // Zero means no simulated position has succeeded in this run, for instance when a filter left
    // it out. The fallback is 26,400 samples of lead, 240,000 of sweep and 72,000 of tail at 48
    // kHz.
    const std::size_t length = gRecordingSamples ? gRecordingSamples : 338400;
    std::vector<float> recording = veltro::bench::noise(length, 11, 1e-4f);
    // The second bound keeps the sweep inside the recording if the measured length is shorter than
    // lead plus sweep.
    for (std::size_t i = 0; i < sweep.sweep.size() && 26400 + i < length; ++i) recording[26400 + i] += 0.015f * sweep.sweep[i];
    for (auto _ : state) benchmark::DoNotOptimize(engine.deconvolve(recording, sweep.inverseFilter));
}
BENCHMARK(BM_DeconvolutionAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t kResponseSamples = 580000;

veltro::ImpulseResponse response() {
    return veltro::ImpulseResponse(veltro::Uuid::random(), "Seat A", 48000.0, veltro::bench::noise(kResponseSamples, 12),
                                   veltro::ImpulseResponse::TimePoint(std::chrono::seconds(1772389325)));
}

void BM_SaveAndLoad(benchmark::State& state) {
    veltro::testing::MeasurementSessionRig rig;
    const veltro::MeasurementEngine& engine = rig.session->engine();
    veltro::ImpulseResponse ir = response();
    const auto raw = engine.computeFrequencyResponse(ir.samples(), 48000.0);
    // The position is placed in the session directly, with one computed spectrum used for both
    // arguments, so no measurement has to run and none of this setup is timed.
    MeasurementSessionTestAccess::setAlways(rig.session->positions(), {veltro::MeasurementPosition(veltro::Uuid::random(), ir.label(), ir, raw, raw,
                                                                  ir.measuredAt())});
    veltro::TemporaryDirectory folder;
    const auto saved = folder.path() / "saved";
    for (auto _ : state) {
        // Every file in the folder is decoded below, so the figure stands for one response only
        // while a save leaves a single file there.
        rig.session->saveImpulseResponses(saved);
        // The load's file work: read and decode (its spectrum and smoothing are no JSON work).
        for (const auto& entry : std::filesystem::directory_iterator(saved))
            benchmark::DoNotOptimize(
                veltro::ImpulseResponseFiles::decode(veltro::ImpulseResponseFiles::readFile(entry.path())));
    }
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannDumpAndParse(benchmark::State& state) {
    const std::string text = veltro::ImpulseResponseFiles::encode(response());
    // Parsed once outside the loop, so the timed part is a dump and a parse in memory, with no
    // file access.
    const nlohmann::json document = nlohmann::json::parse(text);
    for (auto _ : state) {
        const std::string dumped = document.dump(2);
        benchmark::DoNotOptimize(nlohmann::json::parse(dumped));
    }
}
BENCHMARK(BM_NlohmannDumpAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public veltro::bench::TimesReporter {
public:
    // Times are looked up by benchmark name as plain strings, so renaming a benchmark means
    // changing it here as well. Each ratio is the session's time over its baseline: 300 ms against
    // 200 ms prints 1.50x.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nsimulated 5 s position %8.1f ms, deconvolution of its recording alone %8.1f ms, ratio %.2fx\n",
                    ms("BM_SimulatedPosition"), ms("BM_DeconvolutionAlone"),
                    ratio(ms("BM_SimulatedPosition"), ms("BM_DeconvolutionAlone")));
        std::printf("save+load 580,000 samples %8.1f ms, nlohmann dump+parse %8.1f ms, ratio %.2fx\n",
                    ms("BM_SaveAndLoad"), ms("BM_NlohmannDumpAndParse"),
                    ratio(ms("BM_SaveAndLoad"), ms("BM_NlohmannDumpAndParse")));
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
