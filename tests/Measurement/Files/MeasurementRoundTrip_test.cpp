// The measurement chain against references computed independently in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

#include "Measurement/Analysis/MeasurementEngine.hpp"

namespace veltro {
namespace {

constexpr double kRoundTripRate = 48000.0;
constexpr std::size_t kResponseLength = 40000;
constexpr std::size_t kDelay = 120;

// A decaying resonance: amplitude * r^n * sin(w n), truncated at kResponseLength (r^40000 = 1e-9).
struct Resonance {
    double hz;
    double amplitude;
    double radius() const { return std::exp(std::log(1e-9) / static_cast<double>(kResponseLength)); }
    double omega() const { return 2.0 * M_PI * hz / kRoundTripRate; }
};

// h = a unit impulse after kDelay samples plus the resonances.
std::vector<double> responseOf(const std::vector<Resonance>& resonances) {
    std::vector<double> h(kResponseLength, 0.0);
    h[kDelay] = 1.0;
    for (const Resonance& res : resonances)
        for (std::size_t n = 0; n < kResponseLength; ++n)
            h[n] += res.amplitude * std::pow(res.radius(), static_cast<double>(n)) * std::sin(res.omega() * static_cast<double>(n));
    return h;
}

// The sweep through h: the delayed sweep plus each resonance as its two-pole recursion
// (the same impulse response; its tail past kResponseLength is below -180 dB).
std::vector<float> record(const std::vector<float>& sweep, const std::vector<Resonance>& resonances) {
    std::vector<double> y(sweep.size() + kResponseLength - 1, 0.0);
    for (std::size_t i = 0; i < sweep.size(); ++i) y[i + kDelay] += static_cast<double>(sweep[i]);
    for (const Resonance& res : resonances) {
        const double r = res.radius(), w = res.omega();
        const double a1 = 2.0 * r * std::cos(w), a2 = -r * r, b1 = res.amplitude * r * std::sin(w);
        double y1 = 0.0, y2 = 0.0, x1 = 0.0;
        for (std::size_t n = 0; n < y.size(); ++n) {
            const double out = a1 * y1 + a2 * y2 + b1 * x1;
            y[n] += out;
            y2 = y1;
            y1 = out;
            x1 = n < sweep.size() ? static_cast<double>(sweep[n]) : 0.0;
        }
    }
    return std::vector<float>(y.begin(), y.end());
}

// 20 log10 |H(f)| of h by the direct sum.
double responseDb(const std::vector<double>& h, double hz) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / kRoundTripRate);
    std::complex<double> rotor = 1.0, sum = 0.0;
    for (double v : h) {
        sum += v * rotor;
        rotor *= step;
    }
    return 20.0 * std::log10(std::abs(sum));
}

TEST(MeasurementRoundTrip, DeconvolvedSweepRecoversTheResponse) {
    const MeasurementEngine engine;
    const auto sweep = engine.generateLogSweep();
    const std::vector<Resonance> resonances{{63.0, 0.002}};
    const std::vector<double> h = responseOf(resonances);

    const std::vector<float> ir = engine.deconvolve(record(sweep.sweep, resonances), sweep.inverseFilter);
    const std::vector<float> reference = engine.deconvolve(sweep.sweep, sweep.inverseFilter);
    const std::size_t H = sweep.inverseFilter.size();
    ASSERT_EQ(ir.size(), sweep.sweep.size() + kResponseLength - 1 + H - 1);
    const auto peak = std::max_element(ir.begin(), ir.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(static_cast<std::size_t>(peak - ir.begin()), H - 1 + kDelay);

    const FrequencyResponse measured = engine.computeFrequencyResponse(ir, kRoundTripRate);
    const FrequencyResponse alone = engine.computeFrequencyResponse(reference, kRoundTripRate);
    ASSERT_EQ(measured.binCount(), 262145u);  // both through the same 2^19-point transform
    ASSERT_EQ(alone.binCount(), measured.binCount());

    // Every 97th bin from 40 Hz to 16 kHz, and every bin around the resonance.
    const double width = kRoundTripRate / 524288.0;
    std::vector<std::size_t> bins;
    for (auto k = static_cast<std::size_t>(40.0 / width); static_cast<double>(k) * width <= 16000.0; k += 97) bins.push_back(k);
    const auto first = static_cast<std::size_t>(58.0 / width), last = static_cast<std::size_t>(68.0 / width);
    for (std::size_t k = first; k <= last; ++k) bins.push_back(k);

    double worst = 0.0;
    for (std::size_t k : bins) {
        const double difference = static_cast<double>(measured.magnitudesDb[k] - alone.magnitudesDb[k]);
        worst = std::max(worst, std::fabs(difference - responseDb(h, static_cast<double>(measured.frequencies[k]))));
    }
    EXPECT_LT(worst, 0.05);

    std::size_t measuredPeak = first, referencePeak = first;
    double best = -1e9, bestReference = -1e9;
    for (std::size_t k = first; k <= last; ++k) {
        const double difference = static_cast<double>(measured.magnitudesDb[k] - alone.magnitudesDb[k]);
        if (difference > best) best = difference, measuredPeak = k;
        const double ref = responseDb(h, static_cast<double>(measured.frequencies[k]));
        if (ref > bestReference) bestReference = ref, referencePeak = k;
    }
    EXPECT_LE(measuredPeak > referencePeak ? measuredPeak - referencePeak : referencePeak - measuredPeak, 1u);
    EXPECT_NEAR(measured.frequencies[measuredPeak], 63.0f, 1.0f);

    // The sweep deconvolved on its own is flat over the band.
    const FrequencyResponse smoothed = engine.smoothOctave(alone, 3.0f);
    const auto [low, high] = std::minmax_element(smoothed.magnitudesDb.begin() + static_cast<std::ptrdiff_t>(40.0 / width),
                                                 smoothed.magnitudesDb.begin() + static_cast<std::ptrdiff_t>(16000.0 / width));
    EXPECT_LT(*high - *low, 1.0f);
}

// Mean power of every window by binary search and a fresh double sum; -400 dB floor.
std::vector<float> directSmoothing(const std::vector<float>& f, const std::vector<float>& db, float fraction) {
    const float ratio = std::pow(2.0f, 1.0f / (2.0f * fraction));
    std::vector<double> power(db.size());
    for (std::size_t j = 0; j < db.size(); ++j) power[j] = std::pow(10.0, static_cast<double>(db[j]) / 10.0);
    std::vector<float> out(db);
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!(f[i] > 0.0f)) continue;
        const auto lo = std::lower_bound(f.begin(), f.end(), f[i] / ratio);
        const auto hi = std::upper_bound(f.begin(), f.end(), f[i] * ratio);
        double sum = 0.0;
        for (auto it = lo; it != hi; ++it) sum += power[static_cast<std::size_t>(it - f.begin())];
        const auto members = static_cast<double>(hi - lo);
        if (members == 0) continue;
        const double mean = sum / members;
        out[i] = mean > 1e-30 ? static_cast<float>(10.0 * std::log10(mean)) : -400.0f;
    }
    return out;
}

TEST(MeasurementRoundTrip, LinearSmoothingEqualsTheDirectWindowSums) {
    const MeasurementEngine engine;
    struct Fixture {
        const char* name;
        std::vector<float> levels;
    };
    constexpr std::size_t kBins = 65537;
    std::vector<float> f(kBins);
    for (std::size_t k = 0; k < kBins; ++k) f[k] = static_cast<float>(k) * static_cast<float>(kRoundTripRate / 131072.0);

    std::vector<float> stretches(kBins);
    for (std::size_t k = 0; k < kBins; ++k) stretches[k] = (k / 5000) % 2 == 0 ? 0.0f : -400.0f;
    std::vector<float> random(kBins);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(-60.0f, 20.0f);
    for (float& v : random) v = level(rng);

    for (const Fixture& fixture : {Fixture{"0 and -400 dB stretches", stretches}, Fixture{"random", random}}) {
        const FrequencyResponse smoothed = engine.smoothOctave(FrequencyResponse(f, fixture.levels, kRoundTripRate), 3.0f);
        const std::vector<float> expected = directSmoothing(f, fixture.levels, 3.0f);
        for (std::size_t k = 0; k < kBins; ++k)
            ASSERT_NEAR(smoothed.magnitudesDb[k], expected[k], 1e-3) << fixture.name << ", bin " << k;
    }
}

// The response of h on the dense grid of a 5 s sweep's impulse response (2^19 points,
// 0.09 Hz per bin), unsmoothed as the session hands it to Auto-PEQ.
FrequencyResponse denseResponse(const MeasurementEngine& engine, const std::vector<Resonance>& resonances) {
    const std::vector<double> h = responseOf(resonances);
    std::vector<float> ir(480000, 0.0f);
    std::copy(h.begin(), h.end(), ir.begin());
    return engine.computeFrequencyResponse(ir, kRoundTripRate);
}

TEST(MeasurementRoundTrip, AutoPeqGivesOneBandPerResonance) {
    // Each resonance gets one band within a sixth of an octave of it: the level the
    // resonance stands above rises on its lower side, where the cut leans. The lift its
    // skirt leaves below it, too broad for a peaking cut on the resonance to follow, may
    // get a broad cut of its own, clear of the resonance.
    const MeasurementEngine engine;
    struct Case {
        std::vector<Resonance> resonances;
        std::vector<double> largestFirst;  // the resonances, by their cut
    };
    const Case cases[] = {
        {{{63.0, 0.002}}, {63.0}},
        {{{63.0, 0.0015}, {126.0, 0.003}}, {126.0, 63.0}},
    };
    for (const Case& c : cases) {
        const auto bands = engine.computeCorrectionPEQ(denseResponse(engine, c.resonances), kRoundTripRate);
        std::vector<double> onResonances;
        for (const CorrectionBand& band : bands) {
            SCOPED_TRACE(band.frequency());
            std::size_t on = 0;
            for (const Resonance& r : c.resonances)
                if (std::fabs(std::log2(static_cast<double>(band.frequency()) / r.hz)) <= 1.0 / 6.0) ++on;
            EXPECT_LE(on, 1u);
            if (on == 1) {
                onResonances.push_back(static_cast<double>(band.frequency()));
                continue;
            }
            EXPECT_LE(band.q(), 2.0f);  // anything else is broad
            EXPECT_LT(band.frequency(), 300.0f);
        }
        ASSERT_EQ(onResonances.size(), c.largestFirst.size());
        for (std::size_t i = 0; i < onResonances.size(); ++i)
            EXPECT_NEAR(onResonances[i], c.largestFirst[i], c.largestFirst[i] / 9.0);
    }
}

}  // namespace
}  // namespace veltro
