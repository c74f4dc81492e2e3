// Positions and averaging: the calibration taken out of a measured response
// (checked against a filter's exact response), the power average of the
// positions, and removing positions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

// Members are built top to bottom and each takes a reference to one above it, so their order must
// stay. They are destroyed in reverse, so the rig lets go of its session before the input,
// hardware, executor and clock.
struct AveragingRig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    SimulatedAudioHardware hardware{executor};
    SimulatedAudioInput input{hardware};
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
};

// Puts one bin per level at 100, 200, 300 Hz and so on. Two responses of different length
// therefore share their lower bins, and the longer one reaches further up.
FrequencyResponse flatAt(std::vector<float> levels) {
    std::vector<float> frequencies;
    for (std::size_t i = 0; i < levels.size(); ++i) frequencies.push_back(100.0f * static_cast<float>(i + 1));
    return FrequencyResponse(std::move(frequencies), std::move(levels), 48000.0);
}

// Raw and smoothed are passed in separately and need not agree, so a test can tell a smoothed
// response that was copied from one that was recomputed. The random id lets removePosition pick
// out one position.
MeasurementPosition position(FrequencyResponse raw, FrequencyResponse smoothed) {
    ImpulseResponse ir(Uuid::random(), "p", 48000.0, {1.0f}, {});
    return MeasurementPosition(Uuid::random(), "p", ir, std::move(raw), std::move(smoothed), {});
}

TEST(MeasurementAveraging, CalibrationRemovesTheListedDeviationInterpolatedInHertz) {
    AveragingRig rig;
    MeasurementSession& s = *rig.session;
    const FrequencyResponse measured({50.0f, 100.0f, 120.0f, 150.0f, 200.0f, 10000.0f}, std::vector<float>(6, 0.0f),
                                     48000.0);
    EXPECT_EQ(s.applyCalibration(measured), measured);  // no curve
    // A single point has no neighbour to interpolate towards, so its 0.5 dB holds at every
    // frequency: 0 - 0.5 = -0.5 in all six bins.
    SessionAccess::micCalibrationCurve(s) = {{1000.0f, 0.5f}};
    EXPECT_EQ(s.applyCalibration(measured).magnitudesDb, std::vector<float>(6, -0.5f));
    SessionAccess::micCalibrationCurve(s) = {{100.0f, 1.0f}, {200.0f, 3.0f}};
    const auto corrected = s.applyCalibration(measured);
    // At 120 Hz, a fifth of the way from 100 to 200 Hz, the deviation is 1 + 0.2 * 2 = 1.4 dB, and
    // it is subtracted. Interpolating over log frequency would give about 1.53. Outside the curve
    // its end values hold: 1 dB at 50 Hz, 3 dB at 10 kHz.
    const std::vector<float> expected{-1.0f, -1.0f, -1.4f, -2.0f, -3.0f, -3.0f};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(corrected.magnitudesDb[i], expected[i], 1e-5f) << measured.frequencies[i];
    EXPECT_EQ(corrected.frequencies, measured.frequencies);
    EXPECT_EQ(corrected.sampleRate, measured.sampleRate);
}

// A first-order high shelf of +2 dB above about 5 kHz at 48 kHz: a microphone's
// typical deviation. Its exact response is the reference.
struct Shelf {
    double b0, b1, a1;
    // Bilinear transform of (g s + 1) / (s + 1), with k placing the corner at 5 kHz. At DC the
    // gain is (b0 + b1) / (1 + a1) = 1, or 0 dB; at Nyquist it is (b0 - b1) / (1 - a1) = g, or +2
    // dB.
    Shelf() {
        const double g = std::pow(10.0, 2.0 / 20.0);
        const double k = std::tan(std::numbers::pi * 5000.0 / 48000.0);
        b0 = (g + k) / (1.0 + k);
        b1 = (k - g) / (1.0 + k);
        a1 = (k - 1.0) / (1.0 + k);
    }
    // Evaluates the transfer function on the unit circle, with z1 standing for a delay of one
    // sample, so no FFT or window touches the reference.
    double levelDb(double hz) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
        return 20.0 * std::log10(std::abs((b0 + b1 * z1) / (1.0 + a1 * z1)));
    }
    // Runs a unit impulse through the difference equation of the same coefficients. The pole lies
    // near 0.49, so the tail has died out long before 8192 samples. The state stays in double and
    // just the output is rounded to float.
    std::vector<float> impulse(std::size_t n) const {
        std::vector<float> h(n);
        double x1 = 0, y1 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = i == 0 ? 1.0 : 0.0;
            const double y = b0 * x + b1 * x1 - a1 * y1;
            h[i] = static_cast<float>(y);
            x1 = x;
            y1 = y;
        }
        return h;
    }
};

TEST(MeasurementAveraging, AMicrophonesShelfCalibratedOutReadsFlat) {
    AveragingRig rig;
    MeasurementSession& s = *rig.session;
    const Shelf shelf;
    // Samples the exact shelf every 1/24 octave in ascending frequency, close enough together that
    // straight lines between the points follow its slope.
    for (double f = 10.0; f <= 24000.0; f *= std::pow(2.0, 1.0 / 24.0))
        SessionAccess::micCalibrationCurve(s).push_back({static_cast<float>(f), static_cast<float>(shelf.levelDb(f))});
    std::vector<float> unit(8192, 0.0f);
    unit[0] = 1.0f;
    // A bare impulse goes through the same analysis at the same length, so whatever the engine
    // itself does to a level is in both responses and drops out of the difference.
    const FrequencyResponse flat = s.engine().computeFrequencyResponse(unit, 48000.0);
    const FrequencyResponse heard = s.engine().computeFrequencyResponse(shelf.impulse(8192), 48000.0);
    const FrequencyResponse corrected = s.applyCalibration(heard);
    double worst = 0;
    double worstUncorrected = 0;
    for (std::size_t i = 0; i < flat.binCount(); ++i) {
        if (flat.frequencies[i] < 100.0f || flat.frequencies[i] > 16000.0f) continue;
        worst = std::max(worst, std::fabs(static_cast<double>(corrected.magnitudesDb[i] - flat.magnitudesDb[i])));
        worstUncorrected = std::max(worstUncorrected, std::fabs(static_cast<double>(heard.magnitudesDb[i] - flat.magnitudesDb[i])));
    }
    EXPECT_LT(worst, 0.1);
    // At 16 kHz the shelf stands at about 1.94 dB, so an uncorrected error above 1.5 dB shows that
    // the small error above comes from the calibration.
    EXPECT_GT(worstUncorrected, 1.5);  // the shelf was there to take out
}

TEST(MeasurementAveraging, AveragesFollowThePositions) {
    AveragingRig rig;
    MeasurementSession& s = *rig.session;
    int rawWrites = 0;
    auto connection = s.averagedRawResponse().changed.connect([&](const auto&) { ++rawWrites; });

    // One position: both its responses as they are, whatever the fraction now.
    const auto a = position(flatAt({0.0f, 0.0f}), flatAt({1.0f, 1.0f}));
    MeasurementSessionTestAccess::setAlways(s.positions(), {a});
    // The last value, 6, is the smoothing fraction that the smoothOctave calls below must match.
    MeasurementSessionTestAccess::setAlways(s.correctionConfig(), CorrectionConfig{4096, 0.01f, 8, 2.0f, 4.0f, 6.0f});
    s.updateAveragedResponses();
    EXPECT_EQ(s.averagedRawResponse().get(), a.rawFrequencyResponse());
    EXPECT_EQ(s.averagedSmoothedResponse().get(), a.smoothedFrequencyResponse());

    // Two: the power average (0 dB and -10 dB make -2.60 dB), smoothed once at the current fraction.
    const auto b = position(flatAt({-10.0f, -10.0f}), flatAt({7.0f, 7.0f}));
    MeasurementSessionTestAccess::setAlways(s.positions(), {a, b});
    s.updateAveragedResponses();
    ASSERT_TRUE(s.averagedRawResponse().get().has_value());
    // In power, 0 dB is 1 and -10 dB is 0.1; their mean is 0.55.
    EXPECT_NEAR(s.averagedRawResponse().get()->magnitudesDb[0], 10.0f * std::log10(1.1f / 2.0f), 1e-4f);
    EXPECT_EQ(s.averagedSmoothedResponse().get(), s.engine().smoothOctave(*s.averagedRawResponse().get(), 6.0f));

    // Unequal bin counts (another sweep length): averaged on the finest grid, and smoothed.
    const auto c = position(flatAt({0.0f, 0.0f, 0.0f}), flatAt({0.0f, 0.0f, 0.0f}));
    MeasurementSessionTestAccess::setAlways(s.positions(), {a, b, c});
    s.updateAveragedResponses();
    ASSERT_TRUE(s.averagedRawResponse().get().has_value());
    EXPECT_EQ(s.averagedRawResponse().get()->frequencies, c.rawFrequencyResponse().frequencies);
    // Neither a nor b has a bin at 300 Hz, yet both still count there at their level from 200 Hz:
    // (1 + 0.1 + 1) / 3 = 0.7, about -1.55 dB.
    EXPECT_NEAR(s.averagedRawResponse().get()->magnitudesDb[2], 10.0f * std::log10(2.1f / 3.0f), 1e-4f);
    EXPECT_EQ(s.averagedSmoothedResponse().get(), s.engine().smoothOctave(*s.averagedRawResponse().get(), 6.0f));

    // A response that cannot be averaged: no average, and no stale smoothed one either.
    const auto torn = position(FrequencyResponse({100.0f, 200.0f}, {0.0f}, 48000.0), flatAt({0.0f, 0.0f}));
    MeasurementSessionTestAccess::setAlways(s.positions(), {a, torn});
    s.updateAveragedResponses();
    EXPECT_FALSE(s.averagedRawResponse().get().has_value());
    EXPECT_FALSE(s.averagedSmoothedResponse().get().has_value());
    // One write for each of the four updates, including the one that cleared the average.
    EXPECT_EQ(rawWrites, 4);
}

TEST(MeasurementAveraging, RemovingPositionsRecomputesAndTheLastClearsTheCorrection) {
    AveragingRig rig;
    MeasurementSession& s = *rig.session;
    const auto a = position(flatAt({0.0f}), flatAt({0.0f}));
    const auto b = position(flatAt({-10.0f}), flatAt({-10.0f}));
    const auto c = position(flatAt({-20.0f}), flatAt({-20.0f}));
    MeasurementSessionTestAccess::setAlways(s.positions(), {a, b, c});
    s.updateAveragedResponses();
    // From here the session looks as if a correction had been designed and applied, so the checks
    // below can tell what a removal keeps and what it clears.
    MeasurementSessionTestAccess::setAlways(s.correctionFIR(), std::vector<float>{1.0f});
    MeasurementSessionTestAccess::set(s.hasAppliedCorrection(), true);
    SessionAccess::measurementConfiguration(s) = "snapshot";
    MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::correctionReady());

    s.removePosition(c.id());
    ASSERT_EQ(s.positions().get().size(), 2u);
    // With c included the mean power was (1 + 0.1 + 0.01) / 3, about -4.32 dB, so -2.60 dB shows
    // that the average was recomputed from a and b.
    EXPECT_NEAR(s.averagedRawResponse().get()->magnitudesDb[0], 10.0f * std::log10(1.1f / 2.0f), 1e-4f);
    // While positions remain, the phase, the applied flag and the taps stay as they were, although
    // the average beneath them has changed.
    EXPECT_EQ(s.phase().get(), MeasurementPhase::correctionReady());
    EXPECT_TRUE(s.hasAppliedCorrection().get());
    EXPECT_TRUE(s.correctionFIR().get().has_value());

    int rawWrites = 0;
    // Connected after the first removal, so the count starts from zero for the next one.
    auto connection2 = s.averagedRawResponse().changed.connect([&](const auto&) { ++rawWrites; });
    s.removePosition(Uuid::random());  // nothing matches: recomputed all the same
    EXPECT_EQ(s.positions().get().size(), 2u);
    EXPECT_EQ(rawWrites, 1);

    s.removePosition(a.id());
    s.removePosition(b.id());
    EXPECT_TRUE(s.positions().get().empty());
    EXPECT_FALSE(s.averagedRawResponse().get().has_value());
    EXPECT_FALSE(s.averagedSmoothedResponse().get().has_value());
    EXPECT_FALSE(SessionAccess::measurementConfiguration(s).has_value());
    EXPECT_FALSE(s.hasAppliedCorrection().get());
    EXPECT_FALSE(s.correctionFIR().get().has_value());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());

    // With no positions at all, a removal clears the correction state and shows idle.
    MeasurementSessionTestAccess::setAlways(s.correctionPEQBands(), std::vector<CorrectionBand>{});
    // Starting from an error shows that the change to idle does not depend on a correction having
    // been ready.
    MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::error("x"));
    s.removePosition(Uuid::random());
    EXPECT_FALSE(s.correctionPEQBands().get().has_value());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
}

}  // namespace
}  // namespace veltro
