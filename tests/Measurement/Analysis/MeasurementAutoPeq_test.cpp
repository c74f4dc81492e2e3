// Auto-PEQ on simulated speakers in a simulated room, measured at three seats
// through the steps of a position measurement: bands only on real peaks, none
// below the reliable range, and the correction lowers the bass ripple without
// making the midrange worse. Prints the table of results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <vector>

#include "Measurement/Analysis/MeasurementCorrectionPolicy.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/SweepThroughPath.hpp"

namespace veltro {
namespace {

constexpr double kRate = 48000.0;

// One seat of the room: direct sound, three reflections and a decaying 63 Hz mode.
std::vector<float> seat(int position) {
    constexpr float reflections[3][3] = {{0.35f, -0.25f, 0.15f}, {0.3f, -0.2f, 0.2f}, {0.4f, -0.3f, 0.1f}};
    std::vector<float> ir(static_cast<std::size_t>(0.45 * kRate), 0.0f);
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        ir[n] = static_cast<float>(0.003 * std::exp(-t / 0.04) * std::cos(2.0 * std::numbers::pi * 63.0 * t));
    }
    ir[0] += 1.0f;
    constexpr std::size_t delays[3] = {160, 480, 1120};  // 1/300, 3/300 and 7/300 s
    for (int k = 0; k < 3; ++k) ir[delays[k]] += reflections[position][k];
    return ir;
}

struct Biquad {
    double b0, b1, b2, a1, a2;
};

Biquad highPass(double f, double q) {
    const double w = 2.0 * std::numbers::pi * f / kRate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

Biquad lowPass(double f, double q) {
    const double w = 2.0 * std::numbers::pi * f / kRate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// First-order low-pass (bilinear): -6 dB per octave above f.
Biquad gentleLowPass(double f) {
    const double k = std::tan(std::numbers::pi * f / kRate);
    return {k / (1.0 + k), k / (1.0 + k), 0.0, (k - 1.0) / (k + 1.0), 0.0};
}

Biquad peaking(double f, double q, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * f / kRate;
    const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w), a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha / a) / a0};
}

std::vector<float> filtered(std::vector<float> x, const Biquad& s) {
    double z1 = 0, z2 = 0;
    for (float& v : x) {
        const double in = v, out = s.b0 * in + z1;
        z1 = s.b1 * in - s.a1 * out + z2;
        z2 = s.b2 * in - s.a2 * out;
        v = static_cast<float>(out);
    }
    return x;
}

double gainDb(const Biquad& s, double f) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
    return 20.0 * std::log10(std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z)));
}

std::vector<float> withSpeaker(std::vector<float> ir, const std::vector<Biquad>& speaker) {
    ir.resize(ir.size() + static_cast<std::size_t>(0.3 * kRate), 0.0f);
    for (const Biquad& s : speaker) ir = filtered(std::move(ir), s);
    return ir;
}

// Levels at 1/48-octave steps over [from, to] of a response smoothed at `fraction`.
std::vector<double> curve(const MeasurementEngine& e, const FrequencyResponse& raw, float fraction, double from,
                          double to) {
    const FrequencyResponse smoothed = e.smoothOctave(raw, fraction);
    std::vector<double> out;
    for (double f = from; f <= to; f *= std::exp2(1.0 / 48.0))
        out.push_back(static_cast<double>(testing::levelAt(smoothed, static_cast<float>(f))));
    return out;
}

struct Spread {
    double rms, worst;
};

Spread spread(const std::vector<double>& levels) {
    double mean = 0;
    for (double v : levels) mean += v;
    mean /= static_cast<double>(levels.size());
    Spread s{0, 0};
    for (double v : levels) {
        s.rms += (v - mean) * (v - mean);
        s.worst = std::max(s.worst, std::fabs(v - mean));
    }
    s.rms = std::sqrt(s.rms / static_cast<double>(levels.size()));
    return s;
}

TEST(MeasurementAutoPeq, BandsOnlyOnRealPeaksAndTheBassLevelledInEveryRoom) {
    const MeasurementEngine e;
    // Third-octave bass spread after correction, at most (rms, largest). One cut-only
    // band per peak, of the configured Q, takes the mode; what stays is mostly the first
    // reflection's broad dip at 100-200 Hz, which cuts cannot lift: even cutting all of
    // 30-300 Hz that stands above the correction range's level exactly down to it would
    // leave 1.58, 1.40 and 1.23 dB rms (3.28, 3.03 and 2.60 dB largest).
    struct Case {
        const char* name;
        std::vector<Biquad> speaker;
        double bassRms, bassWorst;
    };
    const Case cases[] = {
        {"flat", {}, 2.5, 4.55},
        {"falling above 12 kHz", {gentleLowPass(12000.0)}, 2.45, 4.5},
        {"40 Hz high-pass, 12 kHz low-pass", {highPass(40.0, 0.707), lowPass(12000.0, 0.707)}, 2.05, 3.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrequencyResponse> measured, truth;
        for (int p = 0; p < 3; ++p) {
            const std::vector<float> path = withSpeaker(seat(p), c.speaker);
            const std::vector<float> ir = testing::sweepThroughPath(e, 2.0f, path);
            measured.push_back(e.computeFrequencyResponse(e.windowedImpulse(ir, kRate), kRate));
            std::vector<float> padded = path;
            padded.resize(ir.size(), 0.0f);
            truth.push_back(e.computeFrequencyResponse(padded, kRate));
        }
        // As the correction takes it: averaged, smoothed, the sweep's band kept.
        const FrequencyResponse average = e.smoothOctave(*e.averageFrequencyResponses(measured), 3.0f);
        FrequencyResponse passband({}, {}, kRate);
        for (std::size_t i = 0; i < average.binCount(); ++i)
            if (average.frequencies[i] >= 20.0f && average.frequencies[i] <= 20000.0f) {
                passband.frequencies.push_back(average.frequencies[i]);
                passband.magnitudesDb.push_back(average.magnitudesDb[i]);
            }
        const std::vector<CorrectionBand> bands = e.computeCorrectionPEQ(passband, kRate);
        ASSERT_FALSE(bands.empty());

        const FrequencyResponse trueAverage = *e.averageFrequencyResponses(truth);
        const FrequencyResponse trueThird = e.smoothOctave(trueAverage, 3.0f);
        for (const CorrectionBand& band : bands) {
            SCOPED_TRACE(band.frequency());
            EXPECT_GE(band.frequency(), MeasurementCorrectionPolicy::lowerLimitHz);
            if (band.frequency() < 300.0f || band.frequency() > 3000.0f) continue;
            // A midrange band stands on a peak of the true response above its level an octave around.
            const std::vector<double> around =
                curve(e, trueAverage, 3.0f, static_cast<double>(band.frequency()) / 2.0, static_cast<double>(band.frequency()) * 2.0);
            double local = 0;
            for (double v : around) local += v;
            local /= static_cast<double>(around.size());
            EXPECT_GT(static_cast<double>(testing::levelAt(trueThird, band.frequency())) - local, 1.0);
        }

        // The true response through the bands.
        FrequencyResponse corrected = trueAverage;
        for (std::size_t i = 1; i < corrected.binCount(); ++i)
            for (const CorrectionBand& band : bands)
                corrected.magnitudesDb[i] += static_cast<float>(
                    gainDb(peaking(band.frequency(), band.q(), band.gainDb()), corrected.frequencies[i]));
        const Spread bassBefore = spread(curve(e, trueAverage, 24.0f, 30.0, 300.0));
        const Spread bassAfter = spread(curve(e, corrected, 24.0f, 30.0, 300.0));
        const Spread thirdBefore = spread(curve(e, trueAverage, 3.0f, 30.0, 300.0));
        const Spread thirdAfter = spread(curve(e, corrected, 3.0f, 30.0, 300.0));
        const Spread midBefore = spread(curve(e, trueAverage, 24.0f, 250.0, 4000.0));
        const Spread midAfter = spread(curve(e, corrected, 24.0f, 250.0, 4000.0));
        // The mode is cut; the reflections' comb is the room's, which cut-only bands leave.
        EXPECT_LT(bassAfter.rms, bassBefore.rms - 1.0);
        EXPECT_LT(bassAfter.worst, bassBefore.worst - 1.0);
        EXPECT_LE(thirdAfter.rms, c.bassRms);
        EXPECT_LE(thirdAfter.worst, c.bassWorst);
        EXPECT_LE(midAfter.rms, midBefore.rms + 0.01);
        std::printf("%s: %zu bands; 30-300 Hz %.2f -> %.2f dB rms, %.2f -> %.2f dB at most (1/24 octave), "
                    "%.2f -> %.2f dB rms, %.2f -> %.2f dB at most (1/3 octave); 250 Hz-4 kHz %.2f -> %.2f dB rms\n",
                    c.name, bands.size(), bassBefore.rms, bassAfter.rms, bassBefore.worst, bassAfter.worst,
                    thirdBefore.rms, thirdAfter.rms, thirdBefore.worst, thirdAfter.worst, midBefore.rms, midAfter.rms);
        for (const CorrectionBand& band : bands)
            std::printf("  %.1f Hz %.2f dB\n", static_cast<double>(band.frequency()), static_cast<double>(band.gainDb()));
    }
}

}  // namespace
}  // namespace veltro
