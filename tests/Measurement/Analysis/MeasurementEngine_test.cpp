#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {
namespace {

float maxMagnitude(const std::vector<float>& v) {
    float peak = 0.0f;
    for (float x : v) peak = std::max(peak, std::fabs(x));
    return peak;
}

// ---- Test signals

TEST(MeasurementEngineSignals, SweepLengthsStartAndInverseScale) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    const auto sweep = engine.generateLogSweep();
    ASSERT_EQ(sweep.sweep.size(), 240000u);
    ASSERT_EQ(sweep.inverseFilter.size(), 240000u);
    EXPECT_EQ(sweep.sweep[0], 0.0f);
    EXPECT_TRUE(log.sink().contains("MeasurementEngine",
                                    "Generated log sweep: 240000 samples, 20.000000-20000.000000 Hz, 5.000000s"));

    // inverse[0] = last sample * n/E (the envelope starts at 1 where the reversed sweep is at
    // f2), with n/E close to 2; its last sample is the first sweep sample, 0.
    double energy = 0.0;
    for (float s : sweep.sweep) energy += static_cast<double>(s) * static_cast<double>(s);
    const double scale = 240000.0 / energy;
    EXPECT_NEAR(scale, 2.0, 0.01);
    EXPECT_NEAR(sweep.inverseFilter[0], static_cast<double>(sweep.sweep.back()) * scale, 1e-5);
    EXPECT_EQ(sweep.inverseFilter.back(), 0.0f);
    // Near its end the reversed sweep is at f1, weighted by about f1/f2.
    EXPECT_LT(maxMagnitude(std::vector<float>(sweep.inverseFilter.end() - 2000, sweep.inverseFilter.end())), 0.0025f);

    // The instantaneous frequency rises: count zero crossings in the first and last 10 ms.
    const auto crossings = [&](std::size_t from, std::size_t to) {
        int count = 0;
        for (std::size_t i = from + 1; i < to; ++i) count += (sweep.sweep[i - 1] < 0.0f) != (sweep.sweep[i] < 0.0f);
        return count;
    };
    EXPECT_LE(crossings(0, 480), 2);
    EXPECT_GE(crossings(240000 - 480, 240000), 300);
}

TEST(MeasurementEngineSignals, LengthsTruncateTheFloatProduct) {
    const MeasurementEngine engine;
    struct Case {
        float seconds;
        std::size_t samples;
    };
    for (const Case& c : {Case{1.0f, 48000}, Case{0.99999f, 47999}, Case{0.0f, 0}, Case{-1.0f, 0}}) {
        EXPECT_EQ(engine.generateLogSweep(20.0f, 20000.0f, c.seconds, 48000.0f).sweep.size(),
                  c.seconds > 0 ? c.samples : 0u)
            << c.seconds;
        EXPECT_EQ(engine.generateTestTone(1000.0f, 0.5f, c.seconds, 48000.0f).size(), c.samples) << c.seconds;
        EXPECT_EQ(engine.generatePinkNoise(0.5f, c.seconds, 48000.0f).size(), c.samples) << c.seconds;
    }
}

TEST(MeasurementEngineSignals, ToneSamplesAndFades) {
    const MeasurementEngine engine;
    const std::vector<float> tone = engine.generateTestTone();
    ASSERT_EQ(tone.size(), 96000u);
    EXPECT_EQ(tone[0], 0.0f);
    EXPECT_EQ(tone.back(), 0.0f);
    // Sample 1 lies in the 480-sample fade: gain 1/480 on 0.5 sin(2 pi 1000 / 48000).
    const float raw1 = static_cast<float>(std::sin(6.283185307179586 * 1000.0 / 48000.0)) * 0.5f;
    EXPECT_EQ(tone[1], raw1 * (1.0f / 480.0f));
    // Past the fade the tone is unfaded.
    const float raw480 = static_cast<float>(std::sin(std::fmod(6.283185307179586 * 1000.0 / 48000.0 * 480.0,
                                                               6.283185307179586))) * 0.5f;
    EXPECT_EQ(tone[480], raw480);
    EXPECT_NEAR(maxMagnitude(tone), 0.5f, 1e-6f);

    struct Case {
        float seconds;
        std::size_t fade;
    };
    // 100 samples: fades of 25; 3 samples: none.
    for (const Case& c : {Case{100.0f / 48000.0f, 25}, Case{3.0f / 48000.0f, 0}}) {
        const std::vector<float> t = engine.generateTestTone(1000.0f, 0.5f, c.seconds, 48000.0f);
        const std::vector<float> unfaded = [&] {
            std::vector<float> v(t.size());
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = static_cast<float>(std::sin(std::fmod(6.283185307179586 * 1000.0 / 48000.0 * static_cast<double>(i),
                                                             6.283185307179586))) * 0.5f;
            return v;
        }();
        for (std::size_t k = 0; k < t.size(); ++k) {
            float gain = 1.0f;
            if (k < c.fade) gain = static_cast<float>(k) / static_cast<float>(c.fade);
            if (t.size() - 1 - k < c.fade) gain = static_cast<float>(t.size() - 1 - k) / static_cast<float>(c.fade);
            EXPECT_EQ(t[k], unfaded[k] * gain) << "sample " << k << " of " << t.size();
        }
    }
}

TEST(MeasurementEngineSignals, PinkNoisePeakFadesAndFreshness) {
    const MeasurementEngine engine;
    const std::vector<float> a = engine.generatePinkNoise();
    const std::vector<float> b = engine.generatePinkNoise();
    ASSERT_EQ(a.size(), 144000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.front(), 0.0f);
    EXPECT_EQ(a.back(), 0.0f);
    // The unfaded middle holds the peak, exactly at the amplitude (its chance of falling in a
    // fade is under 2 %; check both calls' middle then).
    const auto middlePeak = [](const std::vector<float>& v) {
        return maxMagnitude(std::vector<float>(v.begin() + 960, v.end() - 960));
    };
    EXPECT_TRUE(middlePeak(a) == 0.5f || middlePeak(b) == 0.5f);
    EXPECT_LE(maxMagnitude(a), 0.5f);
    // Fades: sample k of the first 960 has at most k/960 of the amplitude.
    for (std::size_t k = 0; k < 960; ++k) {
        EXPECT_LE(std::fabs(a[k]), 0.5f * static_cast<float>(k) / 960.0f + 1e-7f);
        EXPECT_LE(std::fabs(a[a.size() - 1 - k]), 0.5f * static_cast<float>(k) / 960.0f + 1e-7f);
    }
    // Pink: the power falls about 3 dB per octave; compare the two halves of the spectrum crudely by
    // the first difference, which is far weaker than the signal for pink noise.
    double power = 0.0, diff = 0.0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        power += static_cast<double>(a[i] * a[i]);
        diff += static_cast<double>((a[i] - a[i - 1]) * (a[i] - a[i - 1]));
    }
    EXPECT_LT(diff, power);

    const std::vector<float> silent = engine.generatePinkNoise(0.0f);
    EXPECT_EQ(maxMagnitude(silent), 0.0f);
}

// ---- Responses

TEST(MeasurementEngineAnalysis, SpectrumOfAUnitImpulse) {
    const MeasurementEngine engine;
    const FrequencyResponse r = engine.computeFrequencyResponse({1.0f}, 48000.0);
    ASSERT_EQ(r.binCount(), 513u);
    ASSERT_EQ(r.magnitudesDb.size(), 513u);
    EXPECT_EQ(r.sampleRate, 48000.0);
    EXPECT_EQ(r.frequencies[0], 0.0f);
    EXPECT_EQ(r.frequencies[1], 48000.0f / 1024.0f);
    EXPECT_EQ(r.frequencies[512], 24000.0f);
    EXPECT_NEAR(r.magnitudesDb[0], 20.0 * std::log10(2.0 / 1024.0), 1e-4);
    EXPECT_NEAR(r.magnitudesDb[512], 20.0 * std::log10(2.0 / 1024.0), 1e-4);
    for (std::size_t k = 1; k < 512; ++k) ASSERT_NEAR(r.magnitudesDb[k], -48.16, 0.01) << k;
}

TEST(MeasurementEngineAnalysis, SpectrumSizesAndSilence) {
    const MeasurementEngine engine;
    struct Case {
        std::size_t length;
        std::size_t bins;
    };
    for (const Case& c : {Case{1024, 513}, Case{1025, 1025}, Case{1, 513}}) {
        std::vector<float> ir(c.length, 0.0f);
        const FrequencyResponse r = engine.computeFrequencyResponse(ir, 44100.0);
        ASSERT_EQ(r.binCount(), c.bins) << c.length;
        for (float level : r.magnitudesDb) ASSERT_EQ(level, -400.0f);
    }
    EXPECT_EQ(engine.computeFrequencyResponse({}, 48000.0).binCount(), 0u);
}

TEST(MeasurementEngineAnalysis, DeconvolveIsTwiceTheConvolution) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    const std::vector<float> y = engine.deconvolve({1.0f, 0.0f, 0.0f}, {0.5f});
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(y[0], 1.0f, 1e-6f);
    EXPECT_NEAR(y[1], 0.0f, 1e-6f);
    EXPECT_NEAR(y[2], 0.0f, 1e-6f);
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Deconvolved: 3 rec + 1 inv -> 3 IR samples"));

    const std::vector<float> z = engine.deconvolve({1.0f, 2.0f}, {3.0f, 4.0f, 5.0f});
    const std::vector<float> expected{6.0f, 20.0f, 26.0f, 20.0f};
    ASSERT_EQ(z.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(z[i], expected[i], 1e-5f);
    EXPECT_TRUE(engine.deconvolve({}, {1.0f}).empty());
}

TEST(MeasurementEngineAnalysis, SmoothingWindowFloorAndUntouchedBins) {
    const MeasurementEngine engine;
    // Bins every 10 Hz from 0 to 2000 Hz; 0 dB except one bin at 1000 Hz raised to +20 dB.
    std::vector<float> f, db;
    for (int i = 0; i <= 200; ++i) {
        f.push_back(static_cast<float>(i) * 10.0f);
        db.push_back(i == 100 ? 20.0f : 0.0f);
    }
    db[0] = -7.0f;
    const FrequencyResponse smoothed = engine.smoothOctave(FrequencyResponse(f, db, 48000.0), 3.0f);
    EXPECT_EQ(smoothed.frequencies, f);
    EXPECT_EQ(smoothed.sampleRate, 48000.0);
    EXPECT_EQ(smoothed.magnitudesDb[0], -7.0f);  // 0 Hz keeps its level
    // The 1000 Hz window is 890.9 .. 1122.5 Hz: bins 900 .. 1120, 23 of them, averaged in power.
    EXPECT_NEAR(smoothed.magnitudesDb[100], 10.0 * std::log10((22.0 + 100.0) / 23.0), 1e-4);
    // Everything -400 dB stays at the floor.
    const FrequencyResponse quiet =
        engine.smoothOctave(FrequencyResponse(f, std::vector<float>(f.size(), -400.0f), 48000.0));
    for (std::size_t i = 1; i < f.size(); ++i) ASSERT_EQ(quiet.magnitudesDb[i], -400.0f);
}

TEST(MeasurementEngineAnalysis, AveragesOfResponses) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    const FrequencyResponse a({100.0f, 200.0f}, {-10.0f, -400.0f}, 48000.0);
    const FrequencyResponse b({110.0f, 210.0f}, {-20.0f, -400.0f}, 44100.0);
    const auto avg = engine.averageFrequencyResponses({a, b});
    ASSERT_TRUE(avg);
    EXPECT_NEAR(avg->magnitudesDb[0], -12.60, 0.01);
    EXPECT_EQ(avg->magnitudesDb[1], -400.0f);
    EXPECT_EQ(avg->frequencies, a.frequencies);
    EXPECT_EQ(avg->sampleRate, 48000.0);

    EXPECT_EQ(engine.averageFrequencyResponses({b}), b);
    EXPECT_FALSE(engine.averageFrequencyResponses({}));

    EXPECT_TRUE(log.sink().records().empty()) << "equal bins: nothing to say";
    // Fewer levels than bins: refused rather than read past the end.
    const FrequencyResponse torn({100.0f, 200.0f}, {-10.0f}, 48000.0);
    EXPECT_FALSE(engine.averageFrequencyResponses({a, torn}));
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Cannot average: a frequency response has fewer levels than bins"));
}

TEST(MeasurementEngineAnalysis, UnequalBinCountsAreAveragedOnTheFinestGrid) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    // A 3-bin response at 44.1 kHz and a 6-bin one at 48 kHz, given in either order: the 6 bins
    // and their rate, the coarse levels read there linearly in dB and held beyond its last bin.
    const FrequencyResponse coarse({0.0f, 100.0f, 200.0f}, {0.0f, -10.0f, -20.0f}, 44100.0);
    const FrequencyResponse fine({0.0f, 50.0f, 100.0f, 150.0f, 200.0f, 250.0f}, std::vector<float>(6, -5.0f), 48000.0);
    auto power = [](float db) { return std::pow(10.0f, db / 10.0f); };
    const std::vector<float> coarseOnFine{0.0f, -5.0f, -10.0f, -15.0f, -20.0f, -20.0f};
    for (const auto& pair : {std::vector<FrequencyResponse>{coarse, fine}, std::vector<FrequencyResponse>{fine, coarse}}) {
        const auto avg = engine.averageFrequencyResponses(pair);
        ASSERT_TRUE(avg);
        EXPECT_EQ(avg->frequencies, fine.frequencies);
        EXPECT_EQ(avg->sampleRate, 48000.0);
        ASSERT_EQ(avg->magnitudesDb.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(avg->magnitudesDb[k], 10.0f * std::log10((power(coarseOnFine[k]) + power(-5.0f)) / 2.0f), 1e-4f)
                << fine.frequencies[k];
    }
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Averaged 2 frequency responses on a common grid of 6 bins"));

    // Of two grids with as many bins, the first is taken.
    const FrequencyResponse other({0.0f, 40.0f, 80.0f, 120.0f, 160.0f, 200.0f}, std::vector<float>(6, -5.0f), 96000.0);
    const auto three = engine.averageFrequencyResponses({coarse, other, fine});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->frequencies, other.frequencies);
    EXPECT_EQ(three->sampleRate, 96000.0);

    // An empty response cannot be read on another grid.
    EXPECT_FALSE(engine.averageFrequencyResponses({fine, FrequencyResponse({}, {}, 48000.0)}));
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Cannot average: an empty frequency response among others"));
}

// The same room heard through a short and a long sweep: the two spectra differ only in
// resolution, so their average on the long one's grid is the room's response there.
TEST(MeasurementEngineAnalysis, AShortAndALongMeasurementOfOneRoomAverageToThatRoom) {
    const MeasurementEngine engine;
    std::vector<float> room(4096, 0.0f);
    room[0] = 1.0f;
    room[40] = -0.5f;  // a reflection 0.83 ms later: a comb of about 1.2 kHz spacing
    room[300] = 0.25f;
    const FrequencyResponse shortSweep = engine.computeFrequencyResponse(room, 48000.0);
    // The spectrum's scale divides by the transform's length: eight times the length, eight times
    // the samples for the same level.
    std::vector<float> padded(32768, 0.0f);
    for (std::size_t i = 0; i < room.size(); ++i) padded[i] = 8.0f * room[i];
    const FrequencyResponse longSweep = engine.computeFrequencyResponse(padded, 48000.0);
    ASSERT_EQ(shortSweep.binCount(), 2049u);
    ASSERT_EQ(longSweep.binCount(), 16385u);

    const auto avg = engine.averageFrequencyResponses({shortSweep, longSweep});
    ASSERT_TRUE(avg);
    ASSERT_EQ(avg->frequencies, longSweep.frequencies);
    // Smoothed as the wizard shows it, the average follows the long measurement closely.
    const FrequencyResponse shown = engine.smoothOctave(*avg, 3.0f);
    const FrequencyResponse truth = engine.smoothOctave(longSweep, 3.0f);
    double worst = 0.0;
    for (std::size_t k = 0; k < truth.binCount(); ++k) {
        if (truth.frequencies[k] < 100.0f || truth.frequencies[k] > 16000.0f) continue;
        worst = std::max(worst, std::fabs(static_cast<double>(shown.magnitudesDb[k] - truth.magnitudesDb[k])));
    }
    EXPECT_LT(worst, 0.1);
}

TEST(MeasurementEngineAnalysis, AverageOfImpulseResponsesTruncates) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    const std::vector<float> avg = engine.averageImpulseResponses({{1, 2, 3, 4}, {3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(avg, (std::vector<float>{2, 3, 4, 5}));
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Averaged 2 impulse responses (4 samples each)"));
    EXPECT_EQ(engine.averageImpulseResponses({{1, 2}}), (std::vector<float>{1, 2}));
    EXPECT_TRUE(engine.averageImpulseResponses({}).empty());
    EXPECT_TRUE(engine.averageImpulseResponses({{}, {1}}).empty());
}

TEST(MeasurementEngineAnalysis, BandLevelsAverageDecibels) {
    const MeasurementEngine engine;
    std::vector<float> f, db;
    for (int i = 1; i <= 2000; ++i) {
        f.push_back(static_cast<float>(i));
        db.push_back(i % 2 == 0 ? 0.0f : -20.0f);  // dB mean -10, power mean would be about -3
    }
    const FrequencyResponse r(f, db, 48000.0);
    const std::vector<float> levels = engine.fractionalOctaveBandLevels(r, 100.0f, 1000.0f);
    ASSERT_EQ(levels.size(), 10u);  // 100 Hz * 2^(k/3) up to 1000 Hz: k = 0 .. 9 (k = 10 is 1008 Hz)
    for (float level : levels) EXPECT_NEAR(level, -10.0f, 1.0f);

    EXPECT_TRUE(engine.fractionalOctaveBandLevels(r, 0.0f, 1000.0f).empty());
    EXPECT_TRUE(engine.fractionalOctaveBandLevels(r, 1000.0f, 1000.0f).empty());
    EXPECT_TRUE(engine.fractionalOctaveBandLevels(r, 2000.0f, 1000.0f).empty());
    EXPECT_TRUE(engine.fractionalOctaveBandLevels(FrequencyResponse(f, {}, 48000.0), 100.0f, 1000.0f).empty());
    // Bands with no bins are left out: bins only up to 2000 Hz.
    EXPECT_EQ(engine.fractionalOctaveBandLevels(r, 1000.0f, 8000.0f, 1.0f).size(), 2u);
    // A step that rounds to 1 ends the bands instead of repeating one forever.
    EXPECT_EQ(engine.fractionalOctaveBandLevels(r, 100.0f, 1000.0f, 1e9f).size(), 1u);
}

TEST(MeasurementEngineAnalysis, BlockLevels) {
    const MeasurementEngine engine;
    EXPECT_NEAR(engine.rmsLevel({0.5f, -0.5f}), 20.0 * std::log10(0.5), 1e-5);
    EXPECT_NEAR(engine.peakLevel({0.1f, -0.5f, 0.25f}), 20.0 * std::log10(0.5), 1e-5);
    EXPECT_EQ(engine.rmsLevel({0.0f, 0.0f}), -100.0f);
    EXPECT_EQ(engine.peakLevel({1e-21f}), -100.0f);
    EXPECT_EQ(engine.rmsLevel({}), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(engine.peakLevel({}), -std::numeric_limits<float>::infinity());
}

// ---- Correction design

FrequencyResponse responseWithPeaks(const std::vector<std::pair<float, float>>& peaks) {
    // Log-spaced bins 10 Hz .. 24 kHz, 0 dB with Gaussian bumps (in octaves) of the given heights.
    std::vector<float> f, db;
    for (int i = 0; i <= 2000; ++i) {
        const float freq = 10.0f * std::pow(2400.0f, static_cast<float>(i) / 2000.0f);
        float level = 0.0f;
        for (const auto& [centre, height] : peaks) {
            const float octaves = std::log2(freq / centre);
            level += height * std::exp(-octaves * octaves / (2.0f * 0.02f));
        }
        f.push_back(freq);
        db.push_back(level);
    }
    return FrequencyResponse(f, db, 48000.0);
}

TEST(MeasurementEngineCorrection, AutoPeqOrderThresholdAndBand) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    EXPECT_TRUE(engine.computeCorrectionPEQ(responseWithPeaks({}), 48000.0).empty());  // flat: no peaks

    const auto bands = engine.computeCorrectionPEQ(responseWithPeaks({{200.0f, 8.0f}, {2000.0f, 14.0f}}), 48000.0);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_NEAR(bands[0].frequency(), 2000.0f, 40.0f);  // the larger deviation first
    EXPECT_NEAR(bands[1].frequency(), 200.0f, 4.0f);
    EXPECT_GT(-bands[0].gainDb(), -bands[1].gainDb());
    for (const auto& band : bands) {
        EXPECT_EQ(band.filterType(), "peaking");
        EXPECT_GT(band.q(), 2.0f);  // as narrow as the bump, a third of an octave at half height
        EXPECT_LT(band.q(), 8.0f);
        EXPECT_LE(band.gainDb(), -2.0f);
    }
    EXPECT_NE(bands[0].id(), bands[1].id());
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Auto-PEQ: found 2 peaks, generated 2 correction bands"));

    // Peaks below 20 Hz or above half the rate never become bands.
    EXPECT_TRUE(engine.computeCorrectionPEQ(responseWithPeaks({{12.0f, 20.0f}}), 32000.0).empty());
    EXPECT_TRUE(engine.computeCorrectionPEQ(responseWithPeaks({{20000.0f, 20.0f}}), 32000.0).empty());

    CorrectionConfig none;
    none.maxPEQBands = 0;
    EXPECT_TRUE(engine.computeCorrectionPEQ(responseWithPeaks({{200.0f, 8.0f}}), 48000.0, none).empty());
    EXPECT_TRUE(engine.computeCorrectionPEQ(FrequencyResponse(), 48000.0).empty());
}

// A cookbook peaking filter's gain in dB at `hz` (rate 48 kHz).
double peakingLevel(double hz, double centre, double q, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * centre / 48000.0;
    const double alpha = std::sin(w) / (2.0 * q);
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
    const std::complex<double> b = (1.0 + alpha * a) - 2.0 * std::cos(w) * z + (1.0 - alpha * a) * z * z;
    const std::complex<double> d = (1.0 + alpha / a) - 2.0 * std::cos(w) * z + (1.0 - alpha / a) * z * z;
    return 20.0 * std::log10(std::abs(b / d));
}

TEST(MeasurementEngineCorrection, AutoPeqCutsAModeByItsOwnHeightAndWidth) {
    // A room mode shaped like a peaking filter: the cut has its frequency, Q and height,
    // whether the mode is broad or narrow, and leaves nothing of it standing out.
    const MeasurementEngine engine;
    struct Mode {
        double hz, q, gainDb;
    };
    for (const Mode mode : {Mode{100.0, 2.0, 9.0}, Mode{80.0, 8.0, 6.0}, Mode{150.0, 4.0, 12.0}, Mode{45.0, 10.0, 11.0}}) {
        SCOPED_TRACE(::testing::Message() << mode.hz << " Hz, Q " << mode.q << ", " << mode.gainDb << " dB");
        std::vector<float> f, db;
        for (int i = 0; i <= 4000; ++i) {
            const double hz = 10.0 * std::pow(2400.0, i / 4000.0);
            f.push_back(static_cast<float>(hz));
            db.push_back(static_cast<float>(peakingLevel(hz, mode.hz, mode.q, mode.gainDb)));
        }
        const FrequencyResponse response(f, db, 48000.0);
        const auto bands = engine.computeCorrectionPEQ(response, 48000.0);
        ASSERT_EQ(bands.size(), 1u);
        // The level cut to: the mean dB of the third-octave curve over 25 Hz - 16 kHz, 1/24-octave steps.
        const FrequencyResponse third = engine.smoothOctave(response, 3.0f);
        double level = 0.0;
        int steps = 0;
        for (double hz = 25.0; hz <= 16000.0; hz *= std::exp2(1.0 / 24.0), ++steps)
            level += static_cast<double>(third.magnitudesDb[static_cast<std::size_t>(std::lround(4000.0 * std::log(hz / 10.0) / std::log(2400.0)))]);
        level /= steps;
        EXPECT_NEAR(bands[0].frequency(), mode.hz, mode.hz * 0.02);
        // The part above the level is a little narrower than the whole mode.
        EXPECT_GE(bands[0].q(), 0.95 * mode.q);
        EXPECT_LE(bands[0].q(), 1.5 * mode.q);
        // Down to the level and not below it, at its deepest point over its span (between
        // its half-gain points) where the mode stood above the level; a peaking band is
        // wider at its foot than the part above the level, so its shoulders are left a
        // little above.
        EXPECT_LE(bands[0].gainDb(), level - mode.gainDb + 0.25);
        EXPECT_GE(bands[0].gainDb(), level - mode.gainDb - 0.75);
        const double octaves = 2.0 / std::numbers::ln2 * std::asinh(1.0 / (2.0 * static_cast<double>(bands[0].q())));
        double worst = -100.0, deepest = 0.0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double after = static_cast<double>(db[i]) + peakingLevel(f[i], bands[0].frequency(), bands[0].q(), bands[0].gainDb());
            worst = std::max(worst, after);
            if (std::fabs(std::log2(static_cast<double>(f[i] / bands[0].frequency()))) <= octaves / 2.0 && static_cast<double>(db[i]) > level)
                deepest = std::min(deepest, after - level);
        }
        EXPECT_GE(deepest, -0.2);
        EXPECT_LT(worst, level + 1.3);
    }
}

TEST(MeasurementEngineCorrection, AutoPeqCutsABroadBassLiftBelowTheThresholdByItsArea) {
    // A lift below the peak threshold gets a broad cut of its own when it lies in the
    // bass and holds as much as a threshold-high peak a third of an octave wide; never in
    // the midrange, never when small, never a second band on a mode.
    const MeasurementEngine engine;
    struct Lift {
        double hz, octaves, gainDb;  // Gaussian in octaves: centre, standard deviation, height
    };
    struct Mode {
        double hz, q, gainDb;
    };
    struct Case {
        const char* name;
        std::vector<Lift> lifts;
        std::vector<Mode> modes;
        std::size_t broad, narrow;
    };
    const Case cases[] = {
        {"a broad bass lift", {{60.0, 0.6, 1.5}}, {}, 1, 0},
        {"a small bass lift", {{60.0, 0.2, 1.0}}, {}, 0, 0},
        {"a broad midrange lift", {{1000.0, 0.6, 1.5}}, {}, 0, 0},
        {"a mode on a lift", {{50.0, 0.6, 1.5}}, {{150.0, 4.0, 8.0}}, 1, 1},
        {"a mode alone", {}, {{63.0, 4.0, 8.0}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> f, db;
        for (int i = 0; i <= 4000; ++i) {
            const double hz = 10.0 * std::pow(2400.0, i / 4000.0);
            double level = 0.0;
            for (const Lift& lift : c.lifts) {
                const double x = std::log2(hz / lift.hz) / lift.octaves;
                level += lift.gainDb * std::exp(-0.5 * x * x);
            }
            for (const Mode& mode : c.modes) level += peakingLevel(hz, mode.hz, mode.q, mode.gainDb);
            f.push_back(static_cast<float>(hz));
            db.push_back(static_cast<float>(level));
        }
        const auto bands = engine.computeCorrectionPEQ(FrequencyResponse(f, db, 48000.0), 48000.0);
        std::size_t broad = 0, narrow = 0;
        for (const CorrectionBand& band : bands) {
            SCOPED_TRACE(band.frequency());
            EXPECT_LT(band.gainDb(), 0.0f);
            const bool onMode = std::any_of(c.modes.begin(), c.modes.end(), [&](const Mode& mode) {
                return std::fabs(std::log2(static_cast<double>(band.frequency()) / mode.hz)) < 1.0 / 6.0;
            });
            if (onMode) {
                ++narrow;
                continue;
            }
            ++broad;
            EXPECT_LE(band.q(), 2.2f);
            ASSERT_FALSE(c.lifts.empty());
            EXPECT_NEAR(std::log2(static_cast<double>(band.frequency()) / c.lifts[0].hz), 0.0, 0.5);
            EXPECT_LT(band.gainDb(), -0.5f);
            EXPECT_GT(band.gainDb(), -3.0f);
        }
        EXPECT_EQ(broad, c.broad);
        EXPECT_EQ(narrow, c.narrow);
    }
}

TEST(MeasurementEngineCorrection, EqualDeviationsKeepTheLowerFrequencies) {
    const MeasurementEngine engine;
    // Flat tops of equal height: every bin of a plateau counts; with one band the lowest wins.
    std::vector<float> f, db;
    for (int i = 0; i < 400; ++i) {
        f.push_back(20.0f + static_cast<float>(i) * 50.0f);
        db.push_back((i / 40) % 2 == 1 ? 6.0f : 0.0f);
    }
    CorrectionConfig config;
    config.smoothingFraction = 1000.0f;  // a window narrower than one bin: the smoothing keeps the plateaus
    config.maxPEQBands = 3;
    const auto bands = engine.computeCorrectionPEQ(FrequencyResponse(f, db, 48000.0), 48000.0, config);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_GE(bands[0].frequency(), f[40]);  // on the lowest plateau
    EXPECT_LE(bands[0].frequency(), f[79]);
    for (const auto& band : bands) {
        const auto plateau = static_cast<int>((band.frequency() - 20.0f) / 50.0f) / 40;
        EXPECT_EQ(plateau % 2, 1) << band.frequency();
    }
}

TEST(MeasurementEngineCorrection, InverseFirOfAUnitImpulseIsAUnitTapAtTheCentre) {
    ScopedMemoryLog log;
    const MeasurementEngine engine;
    struct Case {
        int length;
        std::size_t centre;
        float scale;  // of the response: the design does not follow it
    };
    // One tap is unwindowed; 4097 centres on 2048.
    for (const Case& c : {Case{4096, 2048, 1.0f}, Case{4096, 2048, 13400.0f}, Case{1, 0, 1.0f}, Case{4097, 2048, 0.5f}}) {
        SCOPED_TRACE(c.length);
        CorrectionConfig config;
        config.firLength = c.length;
        const std::vector<float> t = engine.computeCorrectionFIR({c.scale}, 48000.0, config);
        ASSERT_EQ(t.size(), static_cast<std::size_t>(c.length));
        EXPECT_NEAR(t[c.centre], 1.0f, 1e-4f);
        for (std::size_t i = 0; i < t.size(); ++i)
            if (i != c.centre) {
                ASSERT_NEAR(t[i], 0.0f, 1e-5f) << i;
            }
    }
    EXPECT_TRUE(log.sink().contains("MeasurementEngine", "Computed FIR correction: 4096 taps, reg=0.010000"));
    // A silent response has nothing to invert.
    const std::vector<float> silent = engine.computeCorrectionFIR(std::vector<float>(64, 0.0f), 48000.0);
    EXPECT_EQ(silent, std::vector<float>(4096, 0.0f));
}

// An engine keeps its largest transform's arrays for the designs and previews after it, of any
// size up to that one: whatever an earlier call left in them, each result is a fresh engine's.
TEST(MeasurementEngineCorrection, DesignsAndPreviewsOnOneEngineMatchAFreshEngine) {
    ScopedMemoryLog log;
    constexpr double kRate = 48000.0;
    // An arrival at 3000 samples, a little before it for the lead's fade, a ringing decay after it.
    const auto room = [](std::size_t length) {
        std::vector<float> r(length);
        for (std::size_t i = 0; i < length; ++i) {
            const auto t = static_cast<double>(i);
            const double after = t - 3000.0;
            r[i] = static_cast<float>(i < 3000 ? 1e-3 * std::sin(0.7 * t)
                                               : 0.6 * std::exp(-after / 700.0) * std::sin(0.031 * after));
        }
        r[std::min<std::size_t>(3000, length - 1)] = 1.0f;
        return r;
    };
    struct Case {
        std::size_t length;
        int taps;
    };
    const MeasurementEngine shared;
    // Large, small, between, then larger than all before.
    for (const Case& c : {Case{60000, 4096}, Case{3400, 256}, Case{9000, 1024}, Case{3400, 3}, Case{120000, 8192}}) {
        SCOPED_TRACE(c.length);
        SCOPED_TRACE(c.taps);
        const std::vector<float> response = room(c.length);
        CorrectionConfig config;
        config.firLength = c.taps;
        const std::vector<float> taps = shared.computeCorrectionFIR(response, kRate, config);
        ASSERT_EQ(taps, MeasurementEngine().computeCorrectionFIR(response, kRate, config));
        const FrequencyResponse raw = shared.computeFrequencyResponse(response, kRate);
        EXPECT_EQ(shared.correctedResponse(raw, taps, 3.0f).magnitudesDb,
                  MeasurementEngine().correctedResponse(raw, taps, 3.0f).magnitudesDb);
    }
}

TEST(MeasurementEngineCorrection, BandsAsText) {
    const MeasurementEngine engine;
    EXPECT_EQ(engine.correctionBandsToJSON({}), "[]");
    EXPECT_EQ(engine.correctionBandsToJSON({CorrectionBand(63.0f, 4.0f, -6.5f)}),
              R"([{"type":"peaking","freq":63.0,"q":4.0,"gain":-6.5}])");
    EXPECT_EQ(engine.correctionBandsToJSON({CorrectionBand(63.0f, 4.0f, -6.5f), CorrectionBand("notch", 1000.0f, 0.707f, 0.0f)}),
              R"([{"type":"peaking","freq":63.0,"q":4.0,"gain":-6.5},{"type":"notch","freq":1000.0,"q":0.707,"gain":0.0}])");
}

}  // namespace
}  // namespace veltro
