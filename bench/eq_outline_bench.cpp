// One EQ response outline (frequencies, the DSP library's response of the typed bands and the plot
// points) for 1, 8, 16 and 32 bands at plot widths 600, 1200 and 2400, against a plain
// double-precision magnitude loop (cookbook coefficients, |B|²/|A|² summed in dB) over the same
// bands and frequencies, its cos/sin of ω and 2ω computed once per point and shared by every band,
// in the same run. The interactive EQ graph draws n + 2 outlines per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "Models/EQBand.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Views/MixerPages/Common/Core/ConsoleResponsePlan.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "veltro_dsp/eq_response.hpp"

namespace {

using veltro::EQBand;
using veltro::EQBands;
using veltro::EQBandType;

constexpr double kRate = 48000.0;
constexpr double kHeight = 300.0;

// A spread of the usual band types over the audible range.
EQBands bandsOf(int count) {
    // The table is cycled with i % 8, so a single band is just one peaking filter, while 8, 16 and
    // 32 bands hold whole cycles with four peaking bands in each.
    static const EQBandType kTypes[] = {EQBandType::Peaking, EQBandType::LowShelf, EQBandType::Peaking,
                                        EQBandType::HighShelf, EQBandType::Peaking, EQBandType::HighPass,
                                        EQBandType::Peaking, EQBandType::LowPass};
    EQBands bands;
    for (int i = 0; i < count; ++i) {
        // Centres sit in the middle of equal logarithmic slices of 30 Hz to 18 kHz, so neither end
        // is reached and no band passes half of kRate. One band lands at 30 * sqrt(600), about 735
        // Hz; 32 bands run from about 33 Hz to about 16.3 kHz.
        const double f = 30.0 * std::pow(600.0, (i + 0.5) / count);
        // Q steps through 0.7 to 1.9 and is never zero, which design() needs because it divides by
        // it. Gains are whole decibels from -6 to 6: band 0 gets -6, band 1 gets 1, band 2 gets
        // -5.
        bands.push_back(veltro::makeEQBand(kTypes[i % 8], static_cast<float>(f), static_cast<float>(0.7 + 0.3 * (i % 5)),
                                           static_cast<float>(((i * 7) % 13) - 6)));
    }
    return bands;
}

// The outline's frequencies, as the curve computes them.
std::vector<float> frequenciesFor(double width) {
    // One segment per two units of width, at least 32: width 600 gives n = 300, and 2400 gives
    // 1200.
    const int n = std::max(static_cast<int>(width * 0.5), 32);
    std::vector<float> out;
    // The end is included, so there are n + 1 points, 301 at width 600. The exponent runs from
    // 1.30103 to 4.30103, which is 20 Hz to 20 kHz in equal ratios.
    for (int i = 0; i <= n; ++i)
        out.push_back(std::pow(10.0f, 1.30103f + 3.0f * static_cast<float>(i) / static_cast<float>(n)));
    return out;
}

// a0 is not stored: design() divides it out, so users of these values must take it as 1.
struct Coefficients {
    double b0, b1, b2, a1, a2;
};

// Cookbook biquad, normalised by a0.
Coefficients design(const EQBand& band) {
    const double w0 = 2.0 * std::numbers::pi * static_cast<double>(band.frequency) / kRate;
    const double c = std::cos(w0), s = std::sin(w0);
    const double alpha = s / (2.0 * static_cast<double>(band.q));
    // The exponent is gain / 40, not / 20, because A is the square root of the linear gain: the
    // peaking and shelf formulas reach A * A. At -6 dB A is about 0.708 and A * A about 0.501.
    const double A = std::pow(10.0, static_cast<double>(band.gain) / 40.0);
    // These defaults pass the signal unchanged, so a type without a branch below adds 0 dB.
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    const auto type = static_cast<EQBandType>(band.type);
    if (type == EQBandType::Peaking) {
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
    } else if (type == EQBandType::LowShelf || type == EQBandType::HighShelf) {
        const double k = 2 * std::sqrt(A) * alpha;
        // The two shelves mirror each other in frequency, so one set of formulas serves both, with
        // the sign flipping the cosine terms and the middle coefficients.
        const double sign = type == EQBandType::LowShelf ? 1.0 : -1.0;
        b0 = A * ((A + 1) - sign * (A - 1) * c + k);
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c);
        b2 = A * ((A + 1) - sign * (A - 1) * c - k);
        a0 = (A + 1) + sign * (A - 1) * c + k;
        a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * c);
        a2 = (A + 1) + sign * (A - 1) * c - k;
    } else if (type == EQBandType::LowPass) {
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    } else if (type == EQBandType::HighPass) {
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void BM_Outline(benchmark::State& state) {
    const auto bands = bandsOf(static_cast<int>(state.range(0)));
    const double width = static_cast<double>(state.range(1));
    for (auto _ : state) {
        // The curve is built anew in each iteration, so its construction is timed together with
        // outline().
        auto outline = veltro::EQResponseCurve(bands, width, kHeight).outline();
        benchmark::DoNotOptimize(outline.points.data());
    }
}

// The frequencies and the work rows are made once, outside the timed loop; the trigonometry, the
// coefficients and the summing are inside it.
void BM_HoistedDoubleLoop(benchmark::State& state) {
    const auto bands = bandsOf(static_cast<int>(state.range(0)));
    const auto frequencies = frequenciesFor(static_cast<double>(state.range(1)));
    const std::size_t n = frequencies.size();
    std::vector<double> db(n), c1(n), s1(n), c2(n), s2(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 2.0 * std::numbers::pi * static_cast<double>(frequencies[i]) / kRate;
            c1[i] = std::cos(w), s1[i] = std::sin(w), c2[i] = std::cos(2 * w), s2[i] = std::sin(2 * w);
            // The sums must restart here, since the band loop only adds to them and the row
            // outlives the iteration.
            db[i] = 0.0;
        }
        for (const auto& band : bands) {
            const Coefficients k = design(band);
            for (std::size_t i = 0; i < n; ++i) {
                // Numerator and denominator are evaluated on the unit circle: one sample of delay
                // contributes cos w - i sin w, two samples the same at 2w.
                const double nr = k.b0 + k.b1 * c1[i] + k.b2 * c2[i], ni = -(k.b1 * s1[i] + k.b2 * s2[i]);
                const double dr = 1 + k.a1 * c1[i] + k.a2 * c2[i], di = -(k.a1 * s1[i] + k.a2 * s2[i]);
                // Ten times the log of a power ratio equals twenty times the log of the magnitude,
                // so no square root is needed. Adding decibels multiplies the responses of bands
                // in series. The logarithm is taken per band and point: 32 bands at width 2400
                // take 32 * 1201 = 38,432 of them.
                db[i] += 10.0 * std::log10((nr * nr + ni * ni) / (dr * dr + di * di));
            }
        }
        benchmark::DoNotOptimize(db.data());
    }
}

// The order, bands then width, is relied on by range(0) and range(1) and by the parsing in
// OutlineReporter. Both benchmarks apply this same list, so every outline has a peer under the
// same key.
void arguments(benchmark::internal::Benchmark* b) {
    for (const int bands : {1, 8, 16, 32})
        for (const int width : {600, 1200, 2400}) b->Args({bands, width});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Outline)->Apply(arguments);
BENCHMARK(BM_HoistedDoubleLoop)->Apply(arguments);

// The console's response line of one bus: an order-8 crossover followed by 10 peaking bands, at
// 301 points (600 wide), against the bare response call of the DSP library on the same bands and frequencies.
veltro::OutputBusConfig crossoverBus() {
    veltro::OutputBusConfig bus("Bus", "sink");
    bus.crossover = veltro::CrossoverConfig{veltro::CrossoverConfig::FilterType::highPass, 80.0f, 8};
    EQBands bands;
    // The centres run from 40 Hz to 16 kHz in equal ratios; the gains differ from band to band
    // within -5 to 5 dB, and band 1 has 0 dB.
    for (int i = 0; i < 10; ++i)
        bands.push_back(veltro::makeEQBand(EQBandType::Peaking, static_cast<float>(40.0 * std::pow(400.0, i / 9.0)), 1.2f,
                                           static_cast<float>(((i * 5) % 11) - 5)));
    bus.userBands = veltro::PEQBandText(std::move(bands));
    return bus;
}

void BM_ConsoleResponseLine(benchmark::State& state) {
    const std::vector<veltro::OutputBusConfig> buses{crossoverBus()};
    for (auto _ : state) {
        auto outlines = veltro::mixerpages::responseOutlines(buses, false, 600.0, kHeight, kRate);
        benchmark::DoNotOptimize(outlines.front().points.data());
    }
}

void BM_ConsoleResponseBareCall(benchmark::State& state) {
    const EQBands bands = crossoverBus().combinedBands(false).value_or(EQBands{});
    const auto frequencies = frequenciesFor(600.0);
    for (auto _ : state) {
        // The result row is allocated inside the loop, so the bare figure includes that allocation
        // and its zero fill.
        std::vector<float> response(frequencies.size());
        veltro::dsp::eq_frequency_response(bands, static_cast<float>(kRate), frequencies.data(), response.data(),
                                           response.size());
        benchmark::DoNotOptimize(response.data());
    }
}

BENCHMARK(BM_ConsoleResponseLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleResponseBareCall)->Unit(benchmark::kMicrosecond);

class OutlineReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            // With repetitions, the mean stands for them.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            // These benchmarks have no arguments, so they must leave before the parsing below,
            // where std::stoi would throw on the empty text.
            if (r.run_name.function_name.rfind("BM_ConsoleResponse", 0) == 0) {
                console_[r.run_name.function_name] = r.GetAdjustedRealTime() / (r.time_unit == benchmark::kMicrosecond ? 1.0 : 1e3);
                continue;
            }
            // Built from function name and arguments alone, which keeps suffixes such as a
            // repetition count out of the parsing. "BM_Outline/8/1200" yields 8 bands and width
            // 1200.
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            const auto first = name.find('/'), second = name.find('/', first + 1);
            const int bands = std::stoi(name.substr(first + 1, second - first - 1));
            const int width = std::stoi(name.substr(second + 1));
            const double us = r.GetAdjustedRealTime() / (r.time_unit == benchmark::kMicrosecond ? 1.0 : 1e3);
            // A later result under the same key replaces the earlier one, which lets the mean take
            // over from the single repetitions.
            times_[name.substr(0, first)][{bands, width}] = us;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\none outline, 48 kHz, µs; peer: plain double loop, cos/sin once per point; ratio = outline / loop\n");
        std::printf("%6s %6s %12s %18s %8s\n", "bands", "width", "outline", "hoisted loop", "ratio");
        // Rows come out sorted by bands, then width. If a filter left the outlines out, the lookup
        // creates an empty map and no row is printed.
        for (const auto& [key, outline] : times_["BM_Outline"]) {
            // A peer that was not run reads as 0, and the ratio is then printed as 0 instead of
            // dividing by it.
            const double plain = times_["BM_HoistedDoubleLoop"][key];
            std::printf("%6d %6d %12.1f %18.1f %7.2fx\n", key.first, key.second, outline, plain,
                        plain > 0 ? outline / plain : 0.0);
        }
        if (console_.count("BM_ConsoleResponseLine") != 0 && console_.count("BM_ConsoleResponseBareCall") != 0) {
            const double line = console_["BM_ConsoleResponseLine"], bare = console_["BM_ConsoleResponseBareCall"];
            std::printf("\nconsole response line, order-8 crossover + 10 peaking, 301 points: %.1f us, bare call %.1f us, "
                        "ratio %.2fx\n", line, bare, bare > 0 ? line / bare : 0.0);
        }
    }

private:
    // Microseconds by function name, then by bands and width.
    std::map<std::string, std::map<std::pair<int, int>, double>> times_;
    std::map<std::string, double> console_;
};

}  // namespace

int main(int argc, char** argv) { return veltro::bench::runBenchmarks<OutlineReporter>(argc, argv); }
