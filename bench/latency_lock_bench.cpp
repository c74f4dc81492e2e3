// Render cost of the latency lock against libsoxr's very-high-quality and
// medium-quality converters on the same signal and ratio, and the quality of
// all three (THD+N of sines at 1, 10 and 18 kHz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <soxr.h>

#include "Audio/Timing/LatencyLock.hpp"
#include "BenchSupport.hpp"

using veltro::LatencyLock;

namespace {

constexpr double kDriftPpm = 80.0;  // output clock fast against the capture
constexpr int kBlock = 512;
constexpr int kChannels = 2;

struct Conversion {
    const char* name;
    double sourceRate;
    double outputRate;
};
const Conversion kEqual{"48k->48k", 48000.0, 48000.0};
const Conversion kUp{"44.1k->48k", 44100.0, 48000.0};

// A capture stream and an output stream on one host timeline, the output
// clock drifted; renders through the lock block by block.
class LockStream {
public:
    LockStream(const Conversion& c, double hz)
        : lock_(c.sourceRate, c.outputRate, kChannels, nullptr, nullptr, true, 0.03),
          sourceRate_(c.sourceRate),
          capturePeriod_(1.0 / c.sourceRate),
          outputPeriod_(1.0 / (c.outputRate * (1.0 + kDriftPpm * 1e-6))),
          hz_(hz),
          chunk_(kBlock * kChannels),
          out_(kBlock * kChannels) {}

    // One output block, writing capture chunks as they become due.
    const float* next() {
        const double presentation = 1.0 + static_cast<double>(blocks_ * kBlock) * outputPeriod_;
        const double due = presentation + kBlock * outputPeriod_;  // capture runs ahead of the render
        while (captureTime(captured_) < due) {
            for (int i = 0; i < kBlock; ++i) {
                const auto v = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * hz_ * static_cast<double>(captured_ + i) / sourceRate_));
                for (int c = 0; c < kChannels; ++c) chunk_[static_cast<std::size_t>(i * kChannels + c)] = v;
            }
            lock_.write(chunk_.data(), kBlock, captureTime(captured_), capturePeriod_);
            captured_ += kBlock;
        }
        lock_.render(out_.data(), kBlock, presentation, outputPeriod_, 0.0);
        ++blocks_;
        return out_.data();
    }
    // Timing runs write precomputed chunks only.
    void nextWithoutSignal() {
        const double presentation = 1.0 + static_cast<double>(blocks_ * kBlock) * outputPeriod_;
        const double due = presentation + kBlock * outputPeriod_;
        while (captureTime(captured_) < due) {
            lock_.write(chunk_.data(), kBlock, captureTime(captured_), capturePeriod_);
            captured_ += kBlock;
        }
        lock_.render(out_.data(), kBlock, presentation, outputPeriod_, 0.0);
        ++blocks_;
    }
    const LatencyLock& lock() const { return lock_; }

private:
    double captureTime(std::int64_t frame) const { return 1.0 - 0.03 + static_cast<double>(frame) * capturePeriod_; }

    LatencyLock lock_;
    double sourceRate_;
    double capturePeriod_;
    double outputPeriod_;
    double hz_;
    std::vector<float> chunk_;
    std::vector<float> out_;
    std::int64_t blocks_ = 0;
    std::int64_t captured_ = 0;
};

double soxrOutputRate(const Conversion& c) { return c.outputRate * (1.0 + kDriftPpm * 1e-6); }

struct SoxrQuality {
    const char* name;
    unsigned long recipe;
};
const SoxrQuality kVHQ{"VHQ", SOXR_VHQ};
const SoxrQuality kMQ{"MQ", SOXR_MQ};
constexpr double kTestFrequencies[] = {1000.0, 10000.0, 18000.0};

soxr_t makeSoxr(const Conversion& c, const SoxrQuality& quality) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality.recipe, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    return soxr_create(c.sourceRate, soxrOutputRate(c), kChannels, &error, &io, &q, &rt);
}

// Residual after the best-fitting sine, relative to the sine, in dB.
double thdPlusNoiseDb(const std::vector<double>& x, double hz, double rate) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit, residual += (x[i] - fit) * (x[i] - fit);
    }
    return 10.0 * std::log10(residual / signal);
}

double lockThdPlusNoise(const Conversion& c, double hz) {
    LockStream stream(c, hz);
    std::vector<double> left;
    for (int b = 0; b < 400; ++b) {
        const float* out = stream.next();
        if (b < 20) continue;  // past the acquisition and its fade
        for (int i = 0; i < kBlock; ++i) left.push_back(out[i * kChannels]);
    }
    // The output frames are spaced by the drifted output period.
    return thdPlusNoiseDb(left, hz, c.outputRate * (1.0 + kDriftPpm * 1e-6));
}

double soxrThdPlusNoise(const Conversion& c, const SoxrQuality& quality, double hz) {
    soxr_t s = makeSoxr(c, quality);
    std::vector<float> in(kBlock * kChannels), out(4 * kBlock * kChannels);
    std::vector<double> left;
    std::int64_t frame = 0;
    for (int b = 0; b < 400; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const auto v = static_cast<float>(
                0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame + i) / c.sourceRate));
            for (int ch = 0; ch < kChannels; ++ch) in[static_cast<std::size_t>(i * kChannels + ch)] = v;
        }
        frame += kBlock;
        std::size_t done = 0, made = 0;
        soxr_process(s, in.data(), kBlock, &done, out.data(), 4 * kBlock, &made);
        if (b < 20) continue;
        for (std::size_t i = 0; i < made; ++i) left.push_back(out[i * kChannels]);
    }
    soxr_delete(s);
    return thdPlusNoiseDb(left, hz, soxrOutputRate(c));
}

void lockRender(benchmark::State& state, const Conversion& c) {
    LockStream stream(c, 1000.0);
    for (int i = 0; i < 40; ++i) stream.next();  // locked, chunk data in place
    for (auto _ : state) {
        stream.nextWithoutSignal();
        benchmark::ClobberMemory();
    }
    if (stream.lock().underruns().value() != 0.0 || stream.lock().relocks().value() != 1.0)
        state.SkipWithError("the lock lost its lock");
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void soxrConvert(benchmark::State& state, const Conversion& c, const SoxrQuality& quality) {
    soxr_t s = makeSoxr(c, quality);
    std::vector<float> in(kBlock * kChannels), out(4 * kBlock * kChannels);
    for (int i = 0; i < kBlock; ++i)
        for (int ch = 0; ch < kChannels; ++ch)
            in[static_cast<std::size_t>(i * kChannels + ch)] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / c.sourceRate));
    std::int64_t produced = 0;
    for (auto _ : state) {
        std::size_t done = 0, made = 0;
        soxr_process(s, in.data(), kBlock, &done, out.data(), 4 * kBlock, &made);
        produced += static_cast<std::int64_t>(made);
        benchmark::ClobberMemory();
    }
    soxr_delete(s);
    state.SetItemsProcessed(produced);
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(produced),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Keeps the per-frame cost of every run so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("ns_per_frame");
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration) nsPerFrame[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Conversion* c : {&kEqual, &kUp}) {
        benchmark::RegisterBenchmark((std::string("LockRender/stereo/") + c->name).c_str(), lockRender, *c);
        for (const SoxrQuality* q : {&kVHQ, &kMQ})
            benchmark::RegisterBenchmark((std::string("Soxr") + q->name + "/stereo/" + c->name).c_str(), soxrConvert,
                                         *c, *q);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRender cost per output frame (stereo, output clock +%.0f ppm), baselines libsoxr VHQ and MQ at the "
                "same ratio:\n",
                kDriftPpm);
    for (const Conversion* c : {&kEqual, &kUp}) {
        const std::string lock = std::string("LockRender/stereo/") + c->name;
        const std::string vhq = std::string("SoxrVHQ/stereo/") + c->name;
        const std::string mq = std::string("SoxrMQ/stereo/") + c->name;
        if (!reporter.nsPerFrame.count(lock) || !reporter.nsPerFrame.count(vhq) || !reporter.nsPerFrame.count(mq))
            continue;
        // The counter is a rate inverted: seconds per frame.
        const double l = reporter.nsPerFrame[lock] * 1e9;
        const double v = reporter.nsPerFrame[vhq] * 1e9;
        const double m = reporter.nsPerFrame[mq] * 1e9;
        std::printf("  %-11s lock %7.1f ns/frame, libsoxr VHQ %7.1f (lock/VHQ %.2f), MQ %7.1f (lock/MQ %.2f)\n",
                    c->name, l, v, l / v, m, l / m);
        veltro::bench::summaryRow(std::string("latency lock render cost per stereo frame, ") + c->name,
                                  veltro::bench::figure(l, "ns"), "libsoxr VHQ " + veltro::bench::figure(v, "ns"),
                                  veltro::bench::timesText(l / v));
    }
    std::printf("\nTHD+N of a sine at -6 dBFS, output clock +%.0f ppm (dB; lower is better):\n", kDriftPpm);
    std::printf("  %-11s %8s %8s %8s %8s\n", "", "Hz", "lock", "VHQ", "MQ");
    for (const Conversion* c : {&kEqual, &kUp}) {
        for (const double hz : kTestFrequencies) {
            const double lock = lockThdPlusNoise(*c, hz);
            const double vhq = soxrThdPlusNoise(*c, kVHQ, hz);
            std::printf("  %-11s %8.0f %8.1f %8.1f %8.1f\n", c->name, hz, lock, vhq, soxrThdPlusNoise(*c, kMQ, hz));
            // Beside the cost rows: the quality that cost buys, against the bound and libsoxr VHQ's.
            char margin[32];
            std::snprintf(margin, sizeof margin, "%+.1f dB", lock + 110.0);
            char where[64];
            std::snprintf(where, sizeof where, "latency lock THD+N at %.0f kHz, ", hz / 1000.0);
            veltro::bench::summaryRow(where + std::string(c->name), veltro::bench::figure(lock, "dB"),
                                      "bound -110 dB; libsoxr VHQ " + veltro::bench::figure(vhq, "dB"), margin);
        }
    }
    benchmark::Shutdown();
    return 0;
}
