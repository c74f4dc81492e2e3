// Auto-PEQ on simulated speakers in simulated rooms, measured at two or three seats
// through the steps of a position measurement: bands only on real peaks, none
// below the reliable range, and the correction lowers the bass ripple without
// making the midrange worse, and each cut ends on the level. Prints the table of results.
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
#include "Platform/Audio/Simulated/FractionalDelay.hpp"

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

// The wizard's room: direct sound 3.2 ms away (between samples), two reflections and
// a 120 Hz mode of Q 4, at two seats.
std::vector<float> wizardSeat(int position) {
    constexpr double modeDb[2] = {8.0, 6.0};
    constexpr double reflectionSeconds[2][2] = {{0.0021, 0.0047}, {0.0029, 0.0063}};
    constexpr float reflectionGains[2][2] = {{0.3f, -0.2f}, {0.25f, -0.15f}};
    std::vector<float> ir(static_cast<std::size_t>(0.25 * kRate), 0.0f);
    ir[0] = 1.0f;
    for (int k = 0; k < 2; ++k)
        ir[static_cast<std::size_t>(std::lround(reflectionSeconds[position][k] * kRate))] += reflectionGains[position][k];
    ir = filtered(std::move(ir), peaking(120.0, 4.0, modeDb[position]));
    const auto taps = fractionalDelayTaps(0.6);
    std::vector<float> path(153 + ir.size() + taps.size(), 0.0f);
    for (std::size_t n = 0; n < ir.size(); ++n)
        for (std::size_t i = 0; i < taps.size(); ++i) path[153 + n + i - kFractionalDelayLead] += 0.5f * ir[n] * taps[i];
    return path;
}

// The level a correction cuts down to, from the true response: the mean dB over the
// correction range at 1/24-octave steps of the response smoothed at 1/3 octave.
double rangeLevel(const MeasurementEngine& e, const FrequencyResponse& truth) {
    const std::vector<double> levels =
        curve(e, truth, 3.0f, MeasurementCorrectionPolicy::lowerLimitHz, MeasurementCorrectionPolicy::upperLimitHz);
    double sum = 0.0;
    for (std::size_t i = 0; i < levels.size(); i += 2) sum += levels[i];  // 1/48 -> 1/24 octave
    return sum / static_cast<double>((levels.size() + 1) / 2);
}

TEST(MeasurementAutoPeq, BandsOnlyOnRealPeaksAndTheBassLevelledInEveryRoom) {
    const MeasurementEngine e;
    // Each peak is cut to the correction range's level by its own height and width, not
    // below it, so the bass as a whole comes within 0.15 dB (mean over 30-300 Hz at 1/24
    // octave) of the floor cut-only bands can reach: everything that stands above that
    // level cut exactly down to it. Bands go on peaks at least the threshold (2 dB) high,
    // and a broad one on a bass lift below the threshold with the area of a threshold-high
    // peak a third of an octave wide (the reflections' lift in the wizard's room, up to
    // 1 dB over 30-110 Hz). Bass before -> after (floor), rms about the mean: flat 4.11 ->
    // 2.30 (2.09), falling treble 4.11 -> 2.17 (1.94), high- and low-passed 3.88 -> 2.07
    // (1.79), the wizard's room 2.42 -> 1.38 (1.11) dB; that measure rewards cutting
    // below the level, which the mean off the floor and the deepest point of each cut do
    // not (0.07, 0.09, 0.13 and 0.15 dB below the level).
    struct Case {
        const char* name;
        std::vector<std::vector<float>> paths;
        double lowered;               // rms taken off, at least
        double thirdRms, thirdWorst;  // third-octave bass spread after, at most
    };
    const auto seats = [](const std::vector<Biquad>& speaker) {
        std::vector<std::vector<float>> paths;
        for (int p = 0; p < 3; ++p) paths.push_back(withSpeaker(seat(p), speaker));
        return paths;
    };
    const Case cases[] = {
        {"flat", seats({}), 1.8, 1.85, 3.75},
        {"falling above 12 kHz", seats({gentleLowPass(12000.0)}), 1.8, 1.7, 3.6},
        {"40 Hz high-pass, 12 kHz low-pass", seats({highPass(40.0, 0.707), lowPass(12000.0, 0.707)}), 1.8, 1.6, 3.2},
        {"the wizard's room", {wizardSeat(0), wizardSeat(1)}, 1.0, 1.35, 3.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrequencyResponse> measured, truth;
        for (const std::vector<float>& path : c.paths) {
            const std::vector<float> ir = testing::sweepThroughPath(e, 2.0f, path);
            measured.push_back(e.computeFrequencyResponse(e.windowedImpulse(ir, kRate), kRate));
            std::vector<float> padded = path;
            padded.resize(ir.size(), 0.0f);
            truth.push_back(e.computeFrequencyResponse(padded, kRate));
        }
        // As the correction takes it: averaged, the sweep's band kept.
        const FrequencyResponse average = *e.averageFrequencyResponses(measured);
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
            EXPECT_LT(band.gainDb(), 0.0f);
            if (band.frequency() < 300.0f || band.frequency() > 3000.0f) continue;
            // A midrange band stands on a peak of the true response above its level an octave around.
            const std::vector<double> around =
                curve(e, trueAverage, 3.0f, static_cast<double>(band.frequency()) / 2.0, static_cast<double>(band.frequency()) * 2.0);
            double local = 0;
            for (double v : around) local += v;
            local /= static_cast<double>(around.size());
            EXPECT_GT(static_cast<double>(testing::levelAt(trueThird, band.frequency())) - local, 1.0);
        }

        // The true response through the bands, all of them at once (summed in double).
        FrequencyResponse corrected = trueAverage;
        for (std::size_t i = 1; i < corrected.binCount(); ++i) {
            double change = 0.0;
            for (const CorrectionBand& band : bands)
                change += gainDb(peaking(band.frequency(), band.q(), band.gainDb()), corrected.frequencies[i]);
            corrected.magnitudesDb[i] = static_cast<float>(static_cast<double>(corrected.magnitudesDb[i]) + change);
        }
        const Spread bassBefore = spread(curve(e, trueAverage, 24.0f, 30.0, 300.0));
        const Spread bassAfter = spread(curve(e, corrected, 24.0f, 30.0, 300.0));
        const Spread thirdBefore = spread(curve(e, trueAverage, 3.0f, 30.0, 300.0));
        const Spread thirdAfter = spread(curve(e, corrected, 3.0f, 30.0, 300.0));
        const Spread midBefore = spread(curve(e, trueAverage, 24.0f, 250.0, 4000.0));
        const Spread midAfter = spread(curve(e, corrected, 24.0f, 250.0, 4000.0));
        // The mode is cut; the reflections' comb is the room's, which cut-only bands leave.
        EXPECT_LT(bassAfter.rms, bassBefore.rms - c.lowered);
        EXPECT_LT(bassAfter.worst, bassBefore.worst - 1.0);
        // The floor: the true bass with everything above the range's level cut down to it.
        const double level = rangeLevel(e, trueAverage);
        std::vector<double> floorCurve = curve(e, trueAverage, 24.0f, 30.0, 300.0);
        const std::vector<double> bassCorrected = curve(e, corrected, 24.0f, 30.0, 300.0);
        // Each cut ends on the level: over its span (between the band's half-gain points),
        // where the true response stood above the level, the corrected response with every
        // band, read as the design reads it (1/24 octave below 300 Hz, 1/3 above) at 1/96-octave
        // steps, lies at most 0.2 dB below the level at its deepest point.
        const FrequencyResponse fineBefore = e.smoothOctave(trueAverage, 24.0f), fineAfter = e.smoothOctave(corrected, 24.0f);
        const FrequencyResponse correctedThird = e.smoothOctave(corrected, 3.0f);
        const auto read = [&](const FrequencyResponse& fine, const FrequencyResponse& third, double hz) {
            return static_cast<double>(testing::levelAt(hz < 300.0 ? fine : third, static_cast<float>(hz)));
        };
        double deepest = 0.0, deepestHz = 0.0;
        for (const CorrectionBand& band : bands) {
            const double octaves = 2.0 / std::numbers::ln2 * std::asinh(1.0 / (2.0 * static_cast<double>(band.q())));
            const double centre = static_cast<double>(band.frequency());
            for (double hz = centre * std::exp2(-octaves / 2.0); hz <= centre * std::exp2(octaves / 2.0); hz *= std::exp2(1.0 / 96.0))
                if (read(fineBefore, trueThird, hz) > level && read(fineAfter, correctedThird, hz) - level < deepest) {
                    deepest = read(fineAfter, correctedThird, hz) - level;
                    deepestHz = hz;
                }
        }
        EXPECT_GE(deepest, -0.2);
        double offFloor = 0.0;
        for (std::size_t i = 0; i < floorCurve.size(); ++i) {
            floorCurve[i] = std::min(floorCurve[i], level);
            offFloor += bassCorrected[i] - floorCurve[i];
        }
        offFloor /= static_cast<double>(floorCurve.size());
        const Spread floor = spread(floorCurve);
        EXPECT_LE(std::fabs(offFloor), 0.15);
        EXPECT_LE(thirdAfter.rms, c.thirdRms);
        EXPECT_LE(thirdAfter.worst, c.thirdWorst);
        EXPECT_LE(midAfter.rms, midBefore.rms + 0.01);
        std::printf("%s: %zu bands; cuts %.2f dB below the level at their deepest point (%.0f Hz); 30-300 Hz %+.2f dB off the "
                    "floor, %.2f -> %.2f dB rms (floor %.2f), %.2f -> %.2f dB at most (1/24 octave), "
                    "%.2f -> %.2f dB rms, %.2f -> %.2f dB at most (1/3 octave); 250 Hz-4 kHz %.2f -> %.2f dB rms\n",
                    c.name, bands.size(), -deepest, deepestHz, offFloor, bassBefore.rms, bassAfter.rms, floor.rms, bassBefore.worst, bassAfter.worst,
                    thirdBefore.rms, thirdAfter.rms, thirdBefore.worst, thirdAfter.worst, midBefore.rms, midAfter.rms);
        for (const CorrectionBand& band : bands)
            std::printf("  %.1f Hz %.2f dB Q %.2f\n", static_cast<double>(band.frequency()),
                        static_cast<double>(band.gainDb()), static_cast<double>(band.q()));
    }
}

// Rooms of modes of Q 2-10 at 30-200 Hz on a direct sound (two of them with early
// reflections), corrected on their true response and measured against the target level
// (the level the bands cut down to) on the response at 1/24 octave, 1/48-octave steps:
// no former peak (a mode's centre that stood above the level) ends more than 0.25 dB
// below it, and 30-300 Hz as a whole (its mean dB) lies within 0.15 dB of the cut-to-level floor,
// the response with every part above the target level cut exactly down to it. Prints per
// room the peaks left above the level, the deepest cut below it, the mean and rms off the
// floor, and the rms about the curve's mean before and after.
TEST(MeasurementAutoPeq, ModesCutToTheTargetLevelAndNotBelow) {
    const MeasurementEngine e;
    struct Mode {
        double hz, q, db;
    };
    struct Room {
        const char* name;
        std::vector<Mode> modes;
        bool reflections;
    };
    const Room rooms[] = {
        {"one narrow mode", {{45.0, 10.0, 9.0}}, false},
        {"broad and narrow", {{30.0, 2.0, 6.0}, {120.0, 4.0, 6.0}, {190.0, 10.0, 5.0}}, false},
        {"axial series", {{55.0, 10.0, 12.0}, {110.0, 8.0, 8.0}, {165.0, 6.0, 6.0}}, false},
        {"modes and a null", {{35.0, 5.0, 7.0}, {80.0, 5.0, -6.0}, {150.0, 2.0, 4.0}, {200.0, 8.0, 6.0}}, false},
        {"close pair", {{63.0, 8.0, 10.0}, {75.0, 3.0, 5.0}}, false},
        {"narrow mode, reflections", {{45.0, 10.0, 9.0}}, true},
        {"axial series, reflections", {{55.0, 10.0, 12.0}, {110.0, 8.0, 8.0}, {165.0, 6.0, 6.0}}, true},
    };
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.name);
        std::vector<float> path(static_cast<std::size_t>(kRate), 0.0f);
        path[0] = 1.0f;
        if (room.reflections) {
            path[230] = 0.3f;   // 4.8 ms
            path[410] = -0.2f;  // 8.5 ms
        }
        for (const Mode& m : room.modes) path = filtered(std::move(path), peaking(m.hz, m.q, m.db));
        const FrequencyResponse truth = e.computeFrequencyResponse(path, kRate);
        const std::vector<CorrectionBand> bands = e.computeCorrectionPEQ(truth, kRate);
        ASSERT_FALSE(bands.empty());
        FrequencyResponse corrected = truth;
        for (std::size_t i = 1; i < corrected.binCount(); ++i)
            for (const CorrectionBand& band : bands)
                corrected.magnitudesDb[i] += static_cast<float>(
                    gainDb(peaking(band.frequency(), band.q(), band.gainDb()), corrected.frequencies[i]));

        const double level = rangeLevel(e, truth);
        const std::vector<double> before = curve(e, truth, 24.0f, 30.0, 300.0);
        const std::vector<double> after = curve(e, corrected, 24.0f, 30.0, 300.0);
        double peakLeft = -100.0, deepest = 0.0, meanOff = 0.0, rmsOff = 0.0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const double off = after[i] - std::min(before[i], level);
            meanOff += off;
            rmsOff += off * off;
            if (before[i] > level) peakLeft = std::max(peakLeft, after[i] - level);
        }
        // The former peaks: the modes that stood above the level, read at their centres.
        const FrequencyResponse fineBefore = e.smoothOctave(truth, 24.0f);
        const FrequencyResponse fineAfter = e.smoothOctave(corrected, 24.0f);
        for (const Mode& m : room.modes) {
            const auto hz = static_cast<float>(m.hz);
            if (static_cast<double>(testing::levelAt(fineBefore, hz)) > level)
                deepest = std::min(deepest, static_cast<double>(testing::levelAt(fineAfter, hz)) - level);
        }
        meanOff /= static_cast<double>(before.size());
        rmsOff = std::sqrt(rmsOff / static_cast<double>(before.size()));
        EXPECT_GE(deepest, -0.25);
        EXPECT_LE(std::fabs(meanOff), 0.15);
        std::printf("%s: %zu bands; %+.2f dB above the level at most, former peaks %.2f dB below it at most; "
                    "%+.2f dB mean, %.2f dB rms off the floor; 30-300 Hz %.2f -> %.2f dB rms about the mean\n",
                    room.name, bands.size(), peakLeft, deepest < 0.0 ? -deepest : 0.0, meanOff, rmsOff, spread(before).rms, spread(after).rms);
    }
}

}  // namespace
}  // namespace veltro
