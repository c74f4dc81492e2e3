// The two measurement objects that cross threads, against plain copies measured in the same
// run: the test-signal source's render of a 256-frame stereo block (free, armed, busy) against
// memcpy of that block into a buffer of the recording's size; the microphone recording's append of a 1024-frame block against memcpy
// of that block; and the whole-signal resampling of 35 s mono from 44.1 to 48 kHz against the
// engine's streaming converter fed the same input in 4096-frame blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Timing/SampleRateConverter.hpp"
#include "BenchSupport.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Platform/Core/Logger.hpp"

namespace {

using veltro::bench::noise;

constexpr std::uint32_t kRenderFrames = 256;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kAppendFrames = 1024;
constexpr double kSeconds = 35.0;

void BM_CopyRenderBlock(benchmark::State& state) {
    const std::vector<float> source = noise(kRenderFrames * kChannels, 1, 0.1f);
    std::vector<float> block(source.size());
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), block.size() * sizeof(float));
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyRenderBlock);

void BM_RenderFree(benchmark::State& state) {
    veltro::MeasurementSignal signal;
    std::vector<float> block = noise(kRenderFrames * kChannels, 2, 0.1f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(signal.render(block.data(), kRenderFrames, kChannels));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderFree);

// A 30 s signal, armed again (outside the timing) before it runs out.
void BM_RenderArmed(benchmark::State& state) {
    const std::vector<float> sweep = noise(30 * 48000, 3, 0.1f);
    veltro::MeasurementSignal signal;
    std::optional<veltro::Uuid> token;
    const auto rearm = [&] {
        signal.end(token);
        token = signal.begin(veltro::Uuid::random());
        signal.arm(*token, sweep, 48000.0, 0.0);
    };
    rearm();
    std::vector<float> block(kRenderFrames * kChannels);
    const std::int64_t blocksPerSignal = static_cast<std::int64_t>(sweep.size() / kRenderFrames);
    std::int64_t played = 0;
    for (auto _ : state) {
        if (++played == blocksPerSignal) {
            state.PauseTiming();
            rearm();
            played = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(signal.render(block.data(), kRenderFrames, kChannels));
        benchmark::ClobberMemory();
    }
    signal.end(token);
}
BENCHMARK(BM_RenderArmed);

void BM_RenderBusy(benchmark::State& state) {
    veltro::MeasurementSignal signal;
    const veltro::MeasurementSignal::Hold hold(signal);
    std::vector<float> block(kRenderFrames * kChannels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(signal.render(block.data(), kRenderFrames, kChannels));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderBusy);

// The copy append makes: the block into the next 1024 floats of a 35 s buffer, which at
// 6.7 MB lives beyond the caches as a recording's array does.
void BM_CopyAppendBlock(benchmark::State& state) {
    const std::vector<float> source = noise(kAppendFrames, 4, 0.5f);
    std::vector<float> buffer(static_cast<std::size_t>(48000.0 * kSeconds));
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + kAppendFrames > buffer.size()) at = 0;
        std::memcpy(buffer.data() + at, source.data(), kAppendFrames * sizeof(float));
        at += kAppendFrames;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyAppendBlock);

// Blocks into a 35 s recording, replaced (outside the timing) when it is full.
void BM_Append(benchmark::State& state) {
    const std::vector<float> block = noise(kAppendFrames, 5, 0.5f);
    auto recording = std::make_unique<veltro::MeasurementRecording>(48000.0, kSeconds);
    const std::int64_t blocksPerRecording = static_cast<std::int64_t>(48000.0 * kSeconds) / kAppendFrames;
    std::int64_t time = 0;
    for (auto _ : state) {
        if (time / kAppendFrames == blocksPerRecording) {
            state.PauseTiming();
            recording = std::make_unique<veltro::MeasurementRecording>(48000.0, kSeconds);
            time = 0;
            state.ResumeTiming();
        }
        recording->append(block.data(), kAppendFrames, 48000.0, time);
        time += kAppendFrames;
        benchmark::ClobberMemory();
    }
    if (recording->status() == 0) state.SkipWithError("nothing recorded");
}
BENCHMARK(BM_Append);

const std::vector<float>& microphoneInput() {
    static const std::vector<float> input = noise(static_cast<std::size_t>(44100.0 * kSeconds), 6, 0.5f);
    return input;
}

void BM_Resample35s(benchmark::State& state) {
    const auto& input = microphoneInput();
    for (auto _ : state) benchmark::DoNotOptimize(veltro::MeasurementRecording::resample(input, 44100.0, 48000.0));
}
BENCHMARK(BM_Resample35s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamingConverter35s(benchmark::State& state) {
    static const veltro::ScopedMemoryLog quiet;  // keeps the converter's info line off the console
    const auto& input = microphoneInput();
    constexpr std::uint32_t kBlock = 4096;
    auto converter = veltro::SampleRateConverter::make(44100.0, 48000.0, 1, kBlock);
    std::vector<float> output;
    std::vector<float> scratch(converter->maxOutputFrames());
    for (auto _ : state) {
        converter->reset();
        output.clear();
        output.reserve(static_cast<std::size_t>(48000.0 * kSeconds) + 8192);
        for (std::size_t at = 0; at < input.size(); at += kBlock) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, input.size() - at));
            const std::int64_t produced = converter->convert(input.data() + at, n, scratch.data());
            if (produced > 0) output.insert(output.end(), scratch.begin(), scratch.begin() + produced);
        }
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_StreamingConverter35s)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public veltro::bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double copy = times_["BM_CopyRenderBlock"];
        std::printf("\n");
        for (const char* name : {"BM_RenderFree", "BM_RenderArmed", "BM_RenderBusy"})
            std::printf("%-16s %7.1f ns, memcpy of 256x2 floats %6.1f ns, ratio %.2fx (aim under 100 ns, 2x)\n",
                        name + 3, times_[name], copy, ratio(times_[name], copy));
        std::printf("append 1024       %7.1f ns, memcpy into a 35 s buffer %6.1f ns, ratio %.2fx\n", times_["BM_Append"],
                    times_["BM_CopyAppendBlock"], ratio(times_["BM_Append"], times_["BM_CopyAppendBlock"]));
        const double whole = times_["BM_Resample35s"] / 1e6, streaming = times_["BM_StreamingConverter35s"] / 1e6;
        std::printf("resample 35 s     %7.1f ms (%.0fx real time), streaming converter %7.1f ms (%.0fx), ratio %.2fx\n",
                    whole, ratio(kSeconds * 1e3, whole), streaming, ratio(kSeconds * 1e3, streaming),
                    ratio(whole, streaming));
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
