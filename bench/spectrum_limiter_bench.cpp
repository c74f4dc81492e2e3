// Spectrum analyser per 2048-frame stereo feed, against the bare 2048-point FFT
// it runs on; look-ahead limiter per 256-frame stereo block at 48 kHz (72-frame
// look-ahead, limiting noise at -6 dB), against the same limiter written as a
// scan of the whole window per frame, and against the block's real-time budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Audio/Bus/LookaheadPeakLimiter.hpp"
#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "BenchSupport.hpp"
#include "veltro_dsp/fft.hpp"

namespace {

using veltro::bench::noise;

void BM_SpectrumFeed(benchmark::State& state) {
    veltro::SpectrumAnalyzer analyser;
    analyser.setEnabled(true);
    const auto block = noise(2048 * 2, 3, 0.5f);
    for (auto _ : state) {
        analyser.processInterleaved(block.data(), 2048, 2);
        // Nothing reads the analyser's results here, so the clobber makes the compiler treat
        // memory as observed and keep the writes inside the timed loop.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpectrumFeed)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareFft2048(benchmark::State& state) {
    veltro::dsp::RealFft fft(2048);
    veltro::dsp::AlignedArray<float> in(2048);
    // A real transform of N points yields N/2 + 1 bins: 2048 / 2 + 1 = 1025.
    veltro::dsp::AlignedArray<std::complex<float>> out(1025);
    const auto block = noise(2048, 3, 0.5f);
    std::copy(block.begin(), block.end(), in.data());
    for (auto _ : state) {
        fft.forward(in.data(), out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareFft2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Limiter256(benchmark::State& state) {
    veltro::LookaheadPeakLimiter limiter(48000, 2, 1.5, 80, -6.0f);
    // 64 stereo blocks, 32,768 floats. The offset advances 512 floats per pass and returns to 0
    // after 64 passes; as the length is a whole multiple of the block, the copy never runs past
    // the end.
    const auto source = noise(256 * 2 * 64, 5, 1.0f);
    std::vector<float> block(256 * 2);
    std::size_t offset = 0;
    for (auto _ : state) {
        // The limiter works in place, so each pass needs fresh input; otherwise it would be fed
        // its own already limited output. The copy is timed, here and in the scan baseline alike.
        std::copy_n(source.data() + offset, block.size(), block.data());
        limiter.processInterleaved(block.data(), 256);
        benchmark::DoNotOptimize(block.data());
        offset = (offset + block.size()) % source.size();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Limiter256)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: the same gain law with a scan of every peak in the delay line per frame.
class ScanLimiter {
public:
    // The delay must be at least 1, since process() indexes both buffers at pos_. They start
    // zeroed, so the first `delay` output frames are silent.
    ScanLimiter(std::int64_t delay, float threshold, float release)
        : delay_(delay), line_(static_cast<std::size_t>(delay) * 2), history_(static_cast<std::size_t>(delay)),
          t_(threshold), r_(release) {}
    void process(float* buffer, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames; ++i) {
            float* frame = buffer + i * 2;
            const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
            float window = peak;
            // The history still holds the peak of the frame about to leave the delay line, so the
            // window spans that frame, those behind it and the incoming one.
            for (float h : history_) window = std::max(window, h);
            const float target = window > t_ ? t_ / window : 1.0f;
            // The gain drops to a lower target at once and recovers exponentially: from 0.5
            // towards 1.0 with a coefficient of 0.9, the next value is 0.55. With a coefficient
            // between 0 and 1 it never exceeds the target.
            gain_ = target < gain_ ? target : target + r_ * (gain_ - target);
            for (int c = 0; c < 2; ++c) {
                const float in = frame[c];
                frame[c] = line_[static_cast<std::size_t>(pos_ * 2 + c)] * gain_;
                line_[static_cast<std::size_t>(pos_ * 2 + c)] = in;
            }
            // Stored only after the scan: this slot held the outgoing frame's peak, which the gain
            // just applied had to cover.
            history_[static_cast<std::size_t>(pos_)] = peak;
            if (++pos_ == delay_) pos_ = 0;
        }
    }

private:
    std::int64_t delay_;
    std::vector<float> line_, history_;
    float t_, r_, gain_ = 1.0f;
    std::int64_t pos_ = 0;
};

void BM_LimiterScan256(benchmark::State& state) {
    // Processes no audio; it only supplies the delay, threshold and release, so that both limiters
    // run with the same parameters.
    veltro::LookaheadPeakLimiter shape(48000, 2, 1.5, 80, -6.0f);
    ScanLimiter limiter(shape.delaySamples(), shape.thresholdLinear(), shape.releaseCoeff());
    const auto source = noise(256 * 2 * 64, 5, 1.0f);
    std::vector<float> block(256 * 2);
    std::size_t offset = 0;
    for (auto _ : state) {
        std::copy_n(source.data() + offset, block.size(), block.data());
        limiter.process(block.data(), 256);
        benchmark::DoNotOptimize(block.data());
        offset = (offset + block.size()) % source.size();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_LimiterScan256)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public veltro::bench::TimesReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Times are in nanoseconds. Looking up a name with no recorded time gives 0, hence the
        // checks before dividing by a measured time.
        const double feed = times_["BM_SpectrumFeed"], fft = times_["BM_BareFft2048"], lim = times_["BM_Limiter256"];
        std::printf("\nspectrum feed (2048 frames)  %8.2f us, bare FFT %6.2f us, ratio %.1fx\n", feed / 1e3, fft / 1e3,
                    fft > 0 ? feed / fft : 0.0);
        // 256 frames at 48 kHz last about 5.33 ms, so a limiter time of 53.3 us would print as
        // 1.000%.
        const double blockPeriodNs = 256.0 / 48000.0 * 1e9;
        const double scan = times_["BM_LimiterScan256"];
        std::printf("limiter (256 frames, stereo) %8.2f us, %.2f ns/frame, %.3f%% of the block period\n", lim / 1e3,
                    lim / 256.0, lim / blockPeriodNs * 100.0);
        std::printf("limiter with a full window scan %5.2f us, speed-up %.1fx\n", scan / 1e3, lim > 0 ? scan / lim : 0.0);
    }
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<RatioReporter>(argc, argv); }
