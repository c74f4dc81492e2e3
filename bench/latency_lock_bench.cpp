// Render cost of the latency lock against libsoxr's very-high-quality and
// medium-quality converters on the same signal and ratio, and the quality of
// all three (THD+N of sines at 1, 10 and 18 kHz). The summary's cost rows are
// the median of alternating pairs (lock, then libsoxr VHQ), each row with the
// worst THD+N of either, so the two are compared at the quality each gives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <time.h>

#include <soxr.h>

#include "Audio/Timing/LatencyLock.hpp"
#include "BenchSupport.hpp"

using veltro::LatencyLock;

namespace {

// At 48000 Hz nominal this makes the real output rate 48000 * 1.00008 = 48003.84 Hz. It enters
// both the lock's timestamps and libsoxr's output rate, so the two sides have to keep using the
// same figure for the comparison to hold.
constexpr double kDriftPpm = 80.0;  // output clock fast against the capture
// Serves as the capture chunk, the render block and libsoxr's input block alike, in frames rather
// than samples; buffers are sized kBlock * kChannels.
constexpr int kBlock = 512;
constexpr int kChannels = 2;

struct Conversion {
    const char* name;
    double sourceRate;
    double outputRate;
};
// Equal nominal rates still need resampling, because the drift leaves a ratio of 1.00008.
const Conversion kEqual{"48k->48k", 48000.0, 48000.0};
const Conversion kUp{"44.1k->48k", 44100.0, 48000.0};

// A capture stream and an output stream on one host timeline, the output
// clock drifted; renders through the lock block by block.
class LockStream {
public:
    // The lock is told the nominal rates only; the drift reaches it through outputPeriod_, which
    // goes into each render call. The 0.03 passed here is the same figure as the head start in
    // captureTime, so change the two together.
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
        // Worked out from the block count instead of by adding periods up, so rounding does not
        // build up over a long run.
        const double presentation = 1.0 + static_cast<double>(blocks_ * kBlock) * outputPeriod_;
        // For 48k->48k the first call has due = 1 + 512 / 48003.84 = 1.01067 s. Chunks start at
        // 0.97 s and every 512 / 48000 s after, so four are written (frames 0 to 1536) and the one
        // at frame 2048, due at 1.01267 s, waits for the next call.
        const double due = presentation + kBlock * outputPeriod_;  // capture runs ahead of the render
        while (captureTime(captured_) < due) {
            for (int i = 0; i < kBlock; ++i) {
                // The phase comes from the absolute frame number, which keeps the sine continuous
                // across chunks; a seam would show up as distortion in the THD+N figure.
                const auto v = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * hz_ * static_cast<double>(captured_ + i) / sourceRate_));
                for (int c = 0; c < kChannels; ++c) chunk_[static_cast<std::size_t>(i * kChannels + c)] = v;
            }
            // The timestamp belongs to the chunk's first frame, so captured_ may only advance
            // after the write.
            lock_.write(chunk_.data(), kBlock, captureTime(captured_), capturePeriod_);
            captured_ += kBlock;
        }
        lock_.render(out_.data(), kBlock, presentation, outputPeriod_, 0.0);
        ++blocks_;
        return out_.data();
    }
    // Timing runs write precomputed chunks only.
    void nextWithoutSignal() {
        // Follows the same schedule as next() but sends whatever chunk next() left behind, so no
        // std::sin is timed. Call next() first, or the chunk is still all zeros. The repeated
        // chunk does not join up with itself (1 kHz at 48 kHz fits 10.67 cycles in 512 frames), so
        // this output is fit for timing and not for measuring quality.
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
    // Frame 0 lies at 0.97 s, 30 ms before the first presentation time of 1.0 s.
    double captureTime(std::int64_t frame) const { return 1.0 - 0.03 + static_cast<double>(frame) * capturePeriod_; }

    LatencyLock lock_;
    double sourceRate_;
    double capturePeriod_;
    double outputPeriod_;
    double hz_;
    std::vector<float> chunk_;
    std::vector<float> out_;
    // Both counters carry on across next() and nextWithoutSignal(), so a stream can be locked with
    // one and timed with the other without a jump in its timeline.
    std::int64_t blocks_ = 0;
    std::int64_t captured_ = 0;
};

// libsoxr gets no timestamps, so the drift is folded into a fixed output rate. That gives it the
// ratio the lock has to arrive at from its clocks.
double soxrOutputRate(const Conversion& c) { return c.outputRate * (1.0 + kDriftPpm * 1e-6); }

struct SoxrQuality {
    const char* name;
    unsigned long recipe;
};
const SoxrQuality kVHQ{"VHQ", SOXR_VHQ};
const SoxrQuality kMQ{"MQ", SOXR_MQ};
constexpr double kTestFrequencies[] = {1000.0, 10000.0, 18000.0};

// Interleaved float on both sides matches the buffers the lock uses. The single thread matters for
// the paired timing, which reads the CPU time of the calling thread and would miss work done on
// others. The caller owns the converter and releases it with soxr_delete.
soxr_t makeSoxr(const Conversion& c, const SoxrQuality& quality) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(quality.recipe, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    return soxr_create(c.sourceRate, soxrOutputRate(c), kChannels, &error, &io, &q, &rt);
}

// Residual after the best-fitting sine, relative to the sine, in dB.
double thdPlusNoiseDb(const std::vector<double>& x, double hz, double rate) {
    // Sums for a least-squares fit of a * sin + b * cos at the known frequency. With both terms
    // free, the fit takes up any gain or delay of the converter, so neither counts as distortion.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    // Solves the 2x2 normal equations by Cramer's rule. The determinant is zero for an empty
    // input, so callers must pass a good number of samples.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit, residual += (x[i] - fit) * (x[i] - fit);
    }
    // Both sums are powers, hence 10 and not 20: an error a hundred-thousandth of the sine's
    // amplitude gives a ratio of 1e-10, or -100 dB. Whatever the sine does not explain counts,
    // including harmonics, noise and a constant offset.
    return 10.0 * std::log10(residual / signal);
}

// Fits 380 blocks of the left channel, 194560 frames or about four seconds. Both channels carry
// the same signal, so one is enough.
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
    // Room for 2048 output frames per call, where 512 input frames at 44.1 kHz make about 557 on
    // average.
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
        // Skipped only after the block has been converted, so the converter's start-up passes
        // through it but stays out of the fit.
        if (b < 20) continue;
        // The number of frames made differs from call to call, so the loop goes by made and not by
        // a fixed block size.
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
    // One relock is the count expected from first locking on. Any underrun or further relock means
    // the loop timed something other than steady rendering, so the result is reported as an error.
    if (stream.lock().underruns().value() != 0.0 || stream.lock().relocks().value() != 1.0)
        state.SkipWithError("the lock lost its lock");
    state.SetItemsProcessed(state.iterations() * kBlock);
    // A rate inverted is time per frame, in seconds despite the counter's name: 512000 frames in
    // 0.0512 s give 1e7 per second, inverted 1e-7 s. main multiplies by 1e9 to get 100 ns.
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
        // Cost is counted per output frame, as for the lock. Counting the 512 input frames instead
        // would overstate libsoxr's cost at 44.1k->48k, where each block yields about 557.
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
            // Aggregates such as means and medians over repetitions are left out; with
            // repetitions, the last plain run of a name is the one kept.
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration) nsPerFrame[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerFrame;
};

// Output frames each half of a pair produces.
constexpr std::int64_t kPairFrames = 600 * kBlock;

// Nanoseconds per output frame of the lock rendering kPairFrames frames.
double lockNanosPerFrame(LockStream& stream) {
    // Thread CPU time leaves out the time the thread spends descheduled, which wall time would
    // charge to whichever half was running.
    const double t0 = veltro::bench::threadCpuNanos();
    for (std::int64_t done = 0; done < kPairFrames; done += kBlock) stream.nextWithoutSignal();
    return (veltro::bench::threadCpuNanos() - t0) / static_cast<double>(kPairFrames);
}

// Nanoseconds per output frame of libsoxr converting until it has made kPairFrames frames.
double soxrNanosPerFrame(soxr_t s, const std::vector<float>& in, std::vector<float>& out) {
    std::int64_t produced = 0;
    const double t0 = veltro::bench::threadCpuNanos();
    while (produced < kPairFrames) {
        std::size_t done = 0, made = 0;
        soxr_process(s, in.data(), kBlock, &done, out.data(), out.size() / kChannels, &made);
        produced += static_cast<std::int64_t>(made);
    }
    // Divides by the frames really made, since the last call usually runs past kPairFrames.
    return (veltro::bench::threadCpuNanos() - t0) / static_cast<double>(produced);
}

struct PairedCost {
    double lock, vhq;     // medians, ns per frame
    // Need not equal lock / vhq. Pairs of 10/10, 20/5 and 30/20 have ratios 1, 4 and 1.5 with
    // median 1.5, while the medians 20 and 10 would give 2.
    double ratio;         // median of the pairs' ratios
    double low, high;     // the pairs' lowest and highest ratio
    bool lockHeld;        // the lock never lost its lock while timed
};

// The lock and libsoxr VHQ timed one after the other, kPairs times.
PairedCost pairedCost(const Conversion& c) {
    // One stream and one converter live through all the pairs, so set-up cost stays out of the
    // figures. Taking turns exposes both halves to the same slow changes in machine speed, which
    // then largely cancel in each pair's ratio.
    LockStream stream(c, 1000.0);
    for (int i = 0; i < 40; ++i) stream.next();  // locked, chunk data in place
    soxr_t s = makeSoxr(c, kVHQ);
    std::vector<float> in(kBlock * kChannels), out(4 * kBlock * kChannels);
    for (int i = 0; i < kBlock; ++i)
        for (int ch = 0; ch < kChannels; ++ch)
            in[static_cast<std::size_t>(i * kChannels + ch)] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / c.sourceRate));
    soxrNanosPerFrame(s, in, out);  // warm both before the first pair
    lockNanosPerFrame(stream);
    std::vector<double> lock, vhq, ratios;
    for (int pair = 0; pair < veltro::bench::kPairs; ++pair) {
        lock.push_back(lockNanosPerFrame(stream));
        vhq.push_back(soxrNanosPerFrame(s, in, out));
        ratios.push_back(lock.back() / vhq.back());
    }
    soxr_delete(s);
    // The values must follow the field order of PairedCost. The lock's counters cover the stream's
    // whole life, so trouble during the warm-up also clears lockHeld.
    return {veltro::bench::medianOf(lock), veltro::bench::medianOf(vhq), veltro::bench::medianOf(ratios),
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            stream.lock().underruns().value() == 0.0 && stream.lock().relocks().value() == 1.0};
}

struct Quality {
    double lock[3], vhq[3], mq[3];  // THD+N at kTestFrequencies, dB
    double worstLock, worstVhq;
};

Quality quality(const Conversion& c) {
    Quality q{};
    // Higher is worse and real readings are negative, so the search has to start far below them;
    // the zero left by Quality{} would beat every reading.
    q.worstLock = q.worstVhq = -1000.0;
    for (int i = 0; i < 3; ++i) {
        q.lock[i] = lockThdPlusNoise(c, kTestFrequencies[i]);
        q.vhq[i] = soxrThdPlusNoise(c, kVHQ, kTestFrequencies[i]);
        q.mq[i] = soxrThdPlusNoise(c, kMQ, kTestFrequencies[i]);
        q.worstLock = std::max(q.worstLock, q.lock[i]);
        q.worstVhq = std::max(q.worstVhq, q.vhq[i]);
    }
    return q;
}

std::string decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Conversion* c : {&kEqual, &kUp}) {
        // These names are the keys RatioReporter stores under and are built again after the run to
        // look the costs up, so both places must change together.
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
        // A benchmark filter can leave out any of the three. Without this check, operator[] would
        // insert a zero cost and the ratios would be meaningless.
        if (!reporter.nsPerFrame.count(lock) || !reporter.nsPerFrame.count(vhq) || !reporter.nsPerFrame.count(mq))
            continue;
        // The counter is a rate inverted: seconds per frame.
        const double l = reporter.nsPerFrame[lock] * 1e9;
        const double v = reporter.nsPerFrame[vhq] * 1e9;
        const double m = reporter.nsPerFrame[mq] * 1e9;
        std::printf("  %-11s lock %7.1f ns/frame, libsoxr VHQ %7.1f (lock/VHQ %.2f), MQ %7.1f (lock/MQ %.2f)\n",
                    c->name, l, v, l / v, m, l / m);
    }

    std::printf("\nTHD+N of a sine at -6 dBFS, output clock +%.0f ppm (dB; lower is better):\n", kDriftPpm);
    std::printf("  %-11s %8s %8s %8s %8s\n", "", "Hz", "lock", "VHQ", "MQ");
    // Keyed by the addresses of kEqual and kUp, which the later loops use again, so the slow THD+N
    // runs happen once per conversion.
    std::map<const Conversion*, Quality> qualities;
    for (const Conversion* c : {&kEqual, &kUp}) {
        const Quality q = quality(*c);
        qualities[c] = q;
        for (int i = 0; i < 3; ++i)
            std::printf("  %-11s %8.0f %8.1f %8.1f %8.1f\n", c->name, kTestFrequencies[i], q.lock[i], q.vhq[i], q.mq[i]);
    }

    std::printf("\nRender cost per output frame, lock and libsoxr VHQ timed alternately (%d pairs, thread CPU time):\n",
                veltro::bench::kPairs);
    for (const Conversion* c : {&kEqual, &kUp}) {
        const PairedCost cost = pairedCost(*c);
        const Quality& q = qualities[c];
        std::printf("  %-11s lock %6.1f ns/frame (worst THD+N %.1f dB), libsoxr VHQ %6.1f (worst THD+N %.1f dB), "
                    "lock/VHQ %.2f (%.2f-%.2f)%s\n",
                    c->name, cost.lock, q.worstLock, cost.vhq, q.worstVhq, cost.ratio, cost.low, cost.high,
                    cost.lockHeld ? "" : "  LOCK LOST");
        // The row below meets its aim only if three things hold together: the ratio is at most
        // 1.25, the lock held, and its worst THD+N is no higher than VHQ's. A ratio of 1.10 with
        // -112 dB against VHQ's -115 dB does not meet it.
        char range[96];
        std::snprintf(range, sizeof range, " (median of %d alternating pairs; %.2f-%.2f)", veltro::bench::kPairs,
                      cost.low, cost.high);
        // The cost beside the quality it buys: the worst of the three test tones for either.
        veltro::bench::summaryRow(std::string("latency lock render cost per stereo frame, ") + c->name,
                                  veltro::bench::figure(cost.lock, "ns") + " at THD+N " + decibels(q.worstLock),
                                  "libsoxr VHQ " + veltro::bench::figure(cost.vhq, "ns") + " at THD+N " +
                                      decibels(q.worstVhq),
                                  veltro::bench::timesText(cost.ratio) + range + (cost.lockHeld ? "" : "; lock lost"),
                                  veltro::bench::Aim::judged(veltro::bench::shown(cost.ratio) <= 1.25 && cost.lockHeld &&
                                                                 q.worstLock <= q.worstVhq,
                                                             "at most 1.25x VHQ at a THD+N as low as VHQ's"));
    }
    for (const Conversion* c : {&kEqual, &kUp}) {
        const Quality& q = qualities[c];
        for (int i = 0; i < 3; ++i) {
            // Beside the cost rows: the quality that cost buys, against the bound and libsoxr VHQ's.
            char margin[32];
            // Distance from the -110 dB bound, where negative is better: -118.3 dB prints as -8.3
            // dB.
            std::snprintf(margin, sizeof margin, "%+.1f dB", q.lock[i] + 110.0);
            char where[64];
            std::snprintf(where, sizeof where, "latency lock THD+N at %.0f kHz, ", kTestFrequencies[i] / 1000.0);
            veltro::bench::summaryRow(where + std::string(c->name), decibels(q.lock[i]),
                                      "bound -110 dB; libsoxr VHQ " + decibels(q.vhq[i]), margin,
                                      veltro::bench::Aim::atMost(q.lock[i], -110.0, "at most -110 dB"));
        }
    }
    benchmark::Shutdown();
    return 0;
}
