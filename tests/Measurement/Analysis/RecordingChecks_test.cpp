// Recordings that cannot be trusted: a clock drift between the player and the
// microphone moves the arrival within the sweep, and a recording clipped below full
// scale has flat tops, one rounded by a soft curve blunt ones. Each is made offline from a sweep through a known path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/Analysis/RecordingChecks.hpp"
#include "Measurement/Recording/MeasuredBand.hpp"
#include "Measurement/Recording/MeasurementRecording.hpp"
#include "Measurement/Session/MeasurementSession.hpp"

namespace veltro {
namespace {

constexpr double kChecksRate = 48000.0;
constexpr float kChecksSeconds = 5.0f;

// A seat of a room: direct sound 6 ms away, two reflections and a 47 Hz mode.
std::vector<float> checkedSeatPath() {
    std::vector<float> path(static_cast<std::size_t>(0.3 * kChecksRate), 0.0f);
    path[288] = 0.5f;
    path[288 + 139] += 0.17f;
    path[288 + 250] -= 0.12f;
    for (std::size_t n = 288; n < path.size(); ++n) {
        const double t = static_cast<double>(n - 288) / kChecksRate;
        path[n] += static_cast<float>(0.004 * std::exp(-t / 0.06) * std::cos(2.0 * std::numbers::pi * 47.0 * t));
    }
    return path;
}

TEST(RecordingChecks, DriftAndFlatTopsAreFoundAndACleanRecordingPasses) {
    const MeasurementEngine e;
    const auto sweep = e.generateLogSweep(20.0f, 20000.0f, kChecksSeconds, static_cast<float>(kChecksRate));
    const std::vector<float> played = MeasurementSignal::attenuated(sweep.sweep, -20.0f, kChecksRate,
                                                                    MeasurementSignal::kFadeSeconds, sweep.topFadeSeconds);
    const std::vector<float> inverse = MeasurementSession::scaledInverseFilter(
        sweep.sweep, played, sweep.inverseFilter, -20.0f, kChecksRate, sweep.topFadeSeconds);
    const RecordingChecks::Sweep made{20.0f, 20000.0f, kChecksSeconds, kChecksRate, sweep.validTopHz};
    std::vector<float> heard = e.deconvolve(played, checkedSeatPath());  // twice the convolution
    for (float& v : heard) v *= 0.5f;
    heard.resize(played.size() + static_cast<std::size_t>(kChecksRate), 0.0f);
    float peak = 0.0f;
    for (const float v : heard) peak = std::max(peak, std::fabs(v));

    struct Case {
        const char* name;
        double driftPpm;
        float clipAt;  // of the peak; 1: not clipped
        bool drifts, clipped;
        float roundAt = 0.0f;  // a tanh-like curve's limit, of the peak; 0: none
    };
    const Case cases[] = {
        {"clean", 0.0, 1.0f, false, false},
        {"20 ppm fast", 20.0, 1.0f, true, false},
        {"50 ppm slow", -50.0, 1.0f, true, false},
        {"100 ppm fast", 100.0, 1.0f, true, false},
        {"clipped at half its peak", 0.0, 0.5f, false, true},
        {"clipped at nine tenths of its peak", 0.0, 0.9f, false, true},
        {"clipped at half its peak, 50 ppm fast", 50.0, 0.5f, true, true},
        {"rounded 6 dB below its peak", 0.0, 1.0f, false, true, 0.5f},
        {"rounded at its peak", 0.0, 1.0f, false, true, 1.0f},
        {"rounded 6 dB below its peak, 50 ppm slow", -50.0, 1.0f, true, true, 0.5f},
        {"a curve 12 dB above its peak leaves it round", 0.0, 1.0f, false, false, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The microphone's clock runs at rate x (1 + drift) against the player's.
        std::vector<float> recording =
            c.driftPpm == 0.0 ? heard : MeasurementRecording::resample(heard, kChecksRate, kChecksRate * (1.0 + c.driftPpm * 1e-6));
        for (float& v : recording) v = std::clamp(v, -c.clipAt * peak, c.clipAt * peak);
        if (c.roundAt > 0.0f) {
            const float limit = c.roundAt * peak;
            for (float& v : recording) v = limit * std::tanh(v / limit);
        }
        const std::vector<float> impulse = e.deconvolve(recording, inverse);
        const auto drift = RecordingChecks::arrivalDriftPpm(impulse, made);
        ASSERT_TRUE(drift);
        const std::vector<std::string> warnings = RecordingChecks::warnings(recording, impulse, made);
        const auto says = [&](const char* what) {
            return std::any_of(warnings.begin(), warnings.end(),
                               [&](const std::string& w) { return w.find(what) != std::string::npos; });
        };
        EXPECT_EQ(says("drift"), c.drifts) << *drift << " ppm";
        if (c.driftPpm == 0.0) {
            EXPECT_LT(std::fabs(*drift), 1.0);
        }
        EXPECT_EQ(says("clipped"), c.clipped) << RecordingChecks::flatTopShare(recording);
        if (c.driftPpm != 0.0) {
            EXPECT_NEAR(*drift, c.driftPpm, 0.1 * std::fabs(c.driftPpm));
        }
        std::printf("%s: arrival drift %.1f ppm, %.2f %% of the loud samples on flat tops, loud crest %.3f, "
                    "%zu warning(s)\n",
                    c.name, *drift, 100.0 * RecordingChecks::flatTopShare(recording),
                    RecordingChecks::loudHalfWaveCrest(recording).value_or(0.0), warnings.size());
    }
}

}  // namespace
}  // namespace veltro

namespace veltro {
namespace {
// A 44.1 kHz microphone: the sweep the room wizard plays at 48 kHz, heard through the seat,
// recorded at the microphone's rate on its own clock and converted back as a recording is.
TEST(RecordingChecks, A44kMicrophoneReadsRealDriftAndNoneWhereTheArrivalSlipsOnce) {
    const MeasurementEngine e;
    const auto sweep = e.generateLogSweep(20.0f, 20000.0f, kChecksSeconds, static_cast<float>(kChecksRate));
    const std::vector<float> played = MeasurementSignal::attenuated(sweep.sweep, -24.0f, kChecksRate,
                                                                    MeasurementSignal::kFadeSeconds, sweep.topFadeSeconds);
    const std::vector<float> inverse = MeasurementSession::scaledInverseFilter(
        sweep.sweep, played, sweep.inverseFilter, -24.0f, kChecksRate, sweep.topFadeSeconds);
    constexpr double kMicRate = 44100.0;
    const RecordingChecks::Sweep made{20.0f, 20000.0f, kChecksSeconds, kChecksRate,
                                      MeasuredBand::topHz(sweep.validTopHz, kChecksRate, kChecksRate, kMicRate)};
    std::vector<float> heard = e.deconvolve(played, checkedSeatPath());
    for (float& v : heard) v *= 0.5f;
    heard.resize(played.size() + static_cast<std::size_t>(kChecksRate), 0.0f);

    struct Case {
        double driftPpm;
        double slipAt;  // seconds into the recording where it slips by one sample; 0: none
    };
    std::vector<Case> cases = {{0.0, 0.0}, {1.6, 0.0}};
    // Slips while the outer bands the check reads play (1.4 to 2.8 and 5.7 to 11 kHz). One
    // while the middle band plays moves its arrival halfway, and three bands cannot tell
    // that from a drift.
    for (const double at : {3.2, 3.3, 3.4, 3.5, 3.6, 4.1, 4.2, 4.3, 4.4, 4.5}) cases.push_back({1.6, at});
    for (const double ppm : {50.0, -50.0, 100.0, -100.0, 200.0, -200.0}) cases.push_back({ppm, 0.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.driftPpm) + " ppm, slip at " + std::to_string(c.slipAt) + " s");
        std::vector<float> atMic = MeasurementRecording::resample(heard, kChecksRate, kMicRate * (1.0 + c.driftPpm * 1e-6));
        if (c.slipAt > 0.0) atMic.insert(atMic.begin() + static_cast<std::ptrdiff_t>(c.slipAt * kMicRate), 0.0f);
        const std::vector<float> recording = MeasurementRecording::resample(atMic, kMicRate, kChecksRate);
        const std::vector<float> impulse = e.deconvolve(recording, inverse);
        const auto drift = RecordingChecks::arrivalDriftPpm(impulse, made);
        ASSERT_TRUE(drift);
        const std::vector<std::string> warnings = RecordingChecks::warnings(recording, impulse, made);
        if (std::fabs(c.driftPpm) < RecordingChecks::driftLimitPpm) {
            EXPECT_TRUE(warnings.empty()) << *drift << " ppm: " << warnings.front();
        } else {
            EXPECT_NEAR(*drift, c.driftPpm, 0.1 * std::fabs(c.driftPpm));
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("drift apart"), std::string::npos);
        }
    }
}
}  // namespace
}  // namespace veltro
