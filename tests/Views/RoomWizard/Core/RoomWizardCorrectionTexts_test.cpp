/*
 * Pins the texts, slider scales and button rules of the wizard's correction step, and the
 * conversion of filter taps between sample rates. The text and rule tests pass literal inputs to
 * free functions and share no state. The last test runs a whole chain: resonantRoom makes an
 * impulse response, the measurement engine designs a filter from it, tapsForBusRate converts that
 * filter, and dipFrequency finds the cut before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"

namespace veltro::roomwizard {
namespace {

// The delay the filter adds: its time zero at half its length, and the convolver's 512-sample block.
TEST(RoomWizardCorrectionTextsTest, LatencyIsHalfTheLengthAndTheConvolverBlockAt48kHz) {
    // 1024 taps give 512 + 512 = 1024 samples, or 21.33 ms at 48000 per second; 16384 taps give
    // 8192 + 512 = 8704 samples, or 181.33 ms. The figures are strings so that the one decimal, as
    // in 32.0, is checked too.
    const struct {
        std::int64_t taps;
        const char* figure;
    } cases[] = {{1024, "21.3"}, {2048, "32.0"}, {4096, "53.3"}, {8192, "96.0"}, {16384, "181.3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(latencyFigure(c.taps), c.figure) << c.taps;
        EXPECT_EQ(firLatencyText(static_cast<std::size_t>(c.taps)),
                  std::string("Latency: ") + c.figure + " ms at 48 kHz, other outputs delayed to match");
        EXPECT_NE(firHelpText(c.taps).find(std::string("latency (") + c.figure +
                                           " ms at 48 kHz; the other outputs are delayed to match)."),
                  std::string::npos);
    }
}

TEST(RoomWizardCorrectionTextsTest, ValueTexts) {
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {smoothingText(3.0f), "1/3 octave"},   {smoothingText(1.0f), "1/1 octave"},
        {smoothingText(12.0f), "1/12 octave"}, {smoothingText(5.9f), "1/5 octave"},
        {maxBandsText(8), "8"},                {maxBandsText(16), "16"},
        {thresholdText(2.0f), "2.0 dB"},       {thresholdText(5.5f), "5.5 dB"},
        {defaultQText(4.0f), "4.0"},           {defaultQText(0.5f), "0.5"},
        {filterLengthText(4096), "4096 taps"}, {filterLengthText(3000), "3000 taps"},
        {regularizationText(0.01f), "0.010"},  {regularizationText(0.1f), "0.100"},
        {regularizationText(0.0234f), "0.023"}, {firTapsText(4096), "FIR Filter: 4096 taps"},
        {bandsHeader(3), "3 PEQ Correction Bands:"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RoomWizardCorrectionTextsTest, FilterLengthsAreTheFiveOffered) {
    const std::int64_t lengths[] = {1024, 2048, 4096, 8192, 16384};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(kFilterLengths[i].length, lengths[i]);
        EXPECT_EQ(filterLengthIndex(lengths[i]), i);
    }
    EXPECT_STREQ(kFilterLengths[0].text, "1024 (low latency)");
    EXPECT_STREQ(kFilterLengths[2].text, "4096 (balanced)");
    // 1024 sits at index 0, so a length that is not offered has to give an empty result and not
    // zero.
    EXPECT_FALSE(filterLengthIndex(3000)) << "a length not offered shows no row";
}

// Each slider step stores the decimal it shows, and the stored value finds its step again.
TEST(RoomWizardCorrectionTextsTest, SliderScalesRoundTripOnTheirGrid) {
    struct Case {
        const char* name;
        SteppedScale scale;
        double lower, step;
        // One less than the number of positions: the threshold has 10 steps and 11 positions, from
        // 1.0 to 1.0 + 0.5 * 10 = 6.0.
        int steps;
        int decimals;
    };
    const Case cases[] = {
        {"threshold", thresholdScale(), 1.0, 0.5, 10, 1},          {"default Q", defaultQScale(), 0.5, 0.5, 23, 1},
        {"regularization", regularizationScale(), 0.001, 0.001, 99, 3}, {"max bands", maxBandsScale(), 1.0, 1.0, 15, 0},
        {"smoothing", smoothingScale(), 1.0, 1.0, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.scale.count(), c.steps);
        for (int i = 0; i <= c.steps; ++i) {
            const std::string decimal = numtext::fixed(c.lower + c.step * i, c.decimals);
            const float stored = static_cast<float>(c.scale.valueAt(i));
            EXPECT_EQ(stored, *numtext::parseFloat(decimal)) << i;
            // Widening a float brings its error along: 0.1f becomes about 0.1000000015, which is
            // off the 0.001 grid, so indexOf has to tolerate a small distance from the step.
            EXPECT_EQ(c.scale.indexOf(static_cast<double>(stored)), i) << decimal;
        }
    }
    EXPECT_EQ(regularizationText(static_cast<float>(regularizationScale().valueAt(0))), "0.001");
    EXPECT_EQ(regularizationText(static_cast<float>(regularizationScale().valueAt(99))), "0.100");
    EXPECT_EQ(maxBandsFromSlider(7.0), 7);
    EXPECT_EQ(maxBandsFromSlider(7.99), 7);
}

TEST(RoomWizardCorrectionTextsTest, ComputeIsOfferedWithAnAverageOutsideSweepsAndComputing) {
    const struct {
        MeasurementPhase phase;
        bool enabled;
    } cases[] = {
        {MeasurementPhase::idle(), true},
        {MeasurementPhase::configuringDevices(), true},
        {MeasurementPhase::calibratingLevels(), true},
        {MeasurementPhase::playingSweep(0.0), false},
        {MeasurementPhase::playingSweep(0.5), false},
        {MeasurementPhase::playingSweep(1.0), false},
        {MeasurementPhase::computing(), false},
        {MeasurementPhase::analysisReady(), true},
        {MeasurementPhase::correctionReady(), true},
        {MeasurementPhase::error("No measurement data available"), true},
    };
    // The phase matters only once there is an average; without one the answer is no in each phase
    // of the table.
    for (const auto& c : cases) {
        EXPECT_EQ(canComputeCorrection(true, c.phase), c.enabled) << c.phase.displayName();
        EXPECT_FALSE(canComputeCorrection(false, c.phase)) << c.phase.displayName();
    }
}

TEST(RoomWizardCorrectionTextsTest, ApplyNeedsATargetNothingAppliedAndACorrection) {
    // Enabled means target and not applied and (fir or bands): either kind of correction is
    // enough, and one already applied blocks the button.
    const struct {
        bool target, applied, fir, bands, enabled;
    } cases[] = {
        {true, false, true, false, true},   {true, false, false, true, true},  {true, false, true, true, true},
        {true, false, false, false, false}, {false, false, true, true, false}, {true, true, true, true, false},
        {true, true, false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canApplyCorrection(c.target, c.applied, c.fir, c.bands), c.enabled)
            << c.target << c.applied << c.fir << c.bands;
}

TEST(RoomWizardCorrectionTextsTest, BandSummaryRows) {
    // 1.25 and 2.25 are exact in binary and so true ties; they must round away from zero to 1.3
    // and 2.3, where rounding half to even would give 1.2 and 2.2. The colour follows the
    // unrounded gain: -0.04 reads -0.0 dB and is still red, while 0.0 is green.
    const struct {
        CorrectionBand band;
        const char *frequency, *q, *gain;
        ColorRole role;
    } cases[] = {
        {CorrectionBand(125.9f, 4.0f, -3.46f), "126 Hz", "Q 4.0", "-3.5 dB", ColorRole::Red},
        {CorrectionBand(1000.0f, 0.5f, 0.0f), "1000 Hz", "Q 0.5", "+0.0 dB", ColorRole::Green},
        {CorrectionBand(63.2f, 12.0f, 1.25f), "63 Hz", "Q 12.0", "+1.3 dB", ColorRole::Green},
        {CorrectionBand(19999.9f, 2.25f, -0.04f), "20000 Hz", "Q 2.3", "-0.0 dB", ColorRole::Red},
    };
    for (const auto& c : cases) {
        const BandSummaryRow row = bandSummaryRow(c.band);
        EXPECT_EQ(row.frequency, c.frequency);
        EXPECT_EQ(row.q, c.q);
        EXPECT_EQ(row.gain, c.gain);
        EXPECT_EQ(row.gainRole, c.role) << c.gain;
    }
}

TEST(RoomWizardCorrectionTextsTest, WhatApplySaysItDid) {
    EXPECT_EQ(appliedCutsText(3, "Main"), "Applied 3 cuts to Main");
    EXPECT_EQ(appliedCutsText(1, "Sub <b>"), "Applied 1 cut to Sub <b>");
    EXPECT_EQ(appliedFilterText(4096, "Main"), "Applied a 4096-tap correction filter to Main");
    EXPECT_EQ(appliedFilterText(16384, "Left"), "Applied a 16384-tap correction filter to Left");
}

// ---- Taps for the bus's rate

// The frequency of the deepest point between 800 Hz and 1250 Hz, in 1 Hz steps.
double dipFrequency(const std::vector<float>& taps, double rate) {
    // The strict less-than keeps the first of equal minima. Inside veltro, testing names
    // veltro::testing and not GoogleTest's namespace.
    double best = 800.0, lowest = 1e9;
    for (double hz = 800.0; hz <= 1250.0; hz += 1.0)
        if (const double db = testing::tapsLevelDbAt(taps, hz, rate); db < lowest) lowest = db, best = hz;
    return best;
}

// A room with a decaying 1 kHz mode, at `rate`.
std::vector<float> resonantRoom(double rate) {
    // 0.2 s is over six times the 30 ms decay constant, so the mode has faded to about exp(-6.7) =
    // 0.0013 of its start where the response ends.
    std::vector<float> ir(static_cast<std::size_t>(0.2 * rate), 0.0f);
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        // At 1 kHz the mode sums to roughly 0.02 * 0.03 * 44100 / 2 = 13 times the unit impulse
        // added below, a peak of about 23 dB for the filter to cut.
        ir[n] = static_cast<float>(0.02 * std::exp(-t / 0.03) * std::cos(2.0 * std::numbers::pi * 1000.0 * t));
    }
    ir[0] += 1.0f;
    return ir;
}

TEST(RoomWizardCorrectionTextsTest, TapsDesignedAtAnotherRateKeepTheirFrequenciesAndLevel) {
    const MeasurementEngine engine;
    CorrectionConfig config;
    config.firLength = 4096;
    const std::vector<float> design = engine.computeCorrectionFIR(resonantRoom(44100.0), 44100.0, config);
    ASSERT_EQ(design.size(), 4096u);

    EXPECT_EQ(tapsForBusRate(design, 48000.0, 48000.0), design) << "equal rates load the taps unchanged";
    // Taps played unchanged at the new rate would move the cut to 1000 * 48000 / 44100 = 1088 Hz,
    // still within the range dipFrequency searches but far outside the 1 % tolerance below.
    const std::vector<float> loaded = tapsForBusRate(design, 44100.0, 48000.0);
    const double designDip = dipFrequency(design, 44100.0);
    EXPECT_NEAR(designDip, 1000.0, 30.0) << "the correction cuts the mode";
    EXPECT_NEAR(dipFrequency(loaded, 48000.0), designDip, 0.01 * designDip);
    // 500 Hz lies away from the cut. Resampling without scaling the taps by the rate ratio would
    // shift the level by 20 * log10(48000 / 44100) = 0.74 dB, well over the 0.1 dB allowed.
    EXPECT_NEAR(testing::tapsLevelDbAt(loaded, 500.0, 48000.0), testing::tapsLevelDbAt(design, 500.0, 44100.0), 0.1);

    // The filter keeps unity level: its power averages 0 dB over 100 Hz to 10 kHz (1/24 octave).
    double power = 0.0;
    // Goes up in the loop header together with the frequency, so it ends as the number of summed
    // points, about 160 over 6.6 octaves.
    int count = 0;
    for (double hz = 100.0; hz <= 10000.0; hz *= std::exp2(1.0 / 24.0), ++count)
        power += std::pow(10.0, testing::tapsLevelDbAt(loaded, hz, 48000.0) / 10.0);
    EXPECT_NEAR(10.0 * std::log10(power / count), 0.0, 1.0);
}

}  // namespace
}  // namespace veltro::roomwizard
