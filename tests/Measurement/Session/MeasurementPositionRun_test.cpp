// Measuring a listening position on the simulated room in virtual time: the
// committed position and its response, the refusals before the sweep, the
// failures after it with their two reporting forms, and the operation guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Measurement/Analysis/MeasurementEngine.hpp"
#include "Measurement/MeasurementSessionRig.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using testing::MeasurementSessionRig;
using testing::levelAt;
using testing::peakIndex;

// One sentence covers all the sweep limits, so a case that expects it proves a refusal but not
// which limit caused it. It carries no bus name; the tests pass it through saidOf before comparing
// it with the phase, and the comparison is exact.
constexpr const char* kBadSweep = "Sweep must last 1\u201320 seconds, start at 20 Hz or above, and end below Nyquist";

// Direct sound and one reflection 5 ms later at 40 %.
MeasurementSessionRig::Room reflectingRoom() {
    MeasurementSessionRig::Room room;
    // 241 samples make index 240 the last one. At 48 kHz, 240 / 48000 s is the 5 ms of the
    // reflection, so another session rate would need another index.
    room.impulseResponse.assign(241, 0.0f);
    room.impulseResponse[0] = 1.0f;
    room.impulseResponse[240] = 0.4f;
    return room;
}

// Three measurements run on one rig, so the later ones also have to pass the comparison with the
// configuration stored by the first. The response checks then run on every position, not only the
// newest, which shows that adding a position leaves the earlier ones intact.
TEST(MeasurementPositionRun, CommitsPositionsWithTheirLabelsRangeAndTheRoomsResponse) {
    MeasurementSessionRig rig(reflectingRoom());
    MeasurementSession& s = *rig.session;
    // Seeds the state of a session that was corrected before. The measurement must drop the
    // applied flag but must not touch the bands.
    const std::vector<CorrectionBand> earlier = {CorrectionBand(100.0f, 4.0f, -3.0f)};
    MeasurementSessionTestAccess::set(s.correctionPEQBands(), earlier);
    MeasurementSessionTestAccess::set(s.hasAppliedCorrection(), true);

    ASSERT_TRUE(rig.measure(""));
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    EXPECT_FALSE(s.operationID().get());
    EXPECT_FALSE(s.hasAppliedCorrection().get());
    EXPECT_EQ(s.correctionPEQBands().get(), earlier);  // an earlier correction stays
    ASSERT_TRUE(SessionAccess::measurementConfiguration(s));
    // Nothing on the rig changed during the run, so a snapshot taken now must equal the stored
    // one. Later positions are accepted or refused against this stored configuration.
    EXPECT_EQ(*SessionAccess::measurementConfiguration(s), s.configurationSnapshot(rig.left().id));
    ASSERT_TRUE(s.lastCaptureSNRDb().get());
    EXPECT_GE(*s.lastCaptureSNRDb().get(), 20.0f);

    // Only a truly empty label gets a default name; three blanks are a label of their own and stay
    // untrimmed. The default number counts the positions in the list, not the defaults handed out,
    // so the third measurement becomes "Position 3" although there is no "Position 2".
    ASSERT_TRUE(rig.measure("   "));
    ASSERT_TRUE(rig.measure(""));
    const auto& list = s.positions().get();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].label(), "Position 1");
    EXPECT_EQ(list[1].label(), "   ");
    EXPECT_EQ(list[2].label(), "Position 3");
    EXPECT_TRUE(rig.log->contains("MeasurementSession", "Starting measurement: Position 1"));
    EXPECT_TRUE(rig.log->containsSubstring("Measurement 'Position 3' done: IR="));

    const MeasurementEngine& engine = s.engine();
    for (const MeasurementPosition& p : list) {
        EXPECT_EQ(p.sourceBusID(), rig.left().id);
        EXPECT_EQ(p.correctionRange(), (FrequencyRange{20.0f, 20000.0f}));
        EXPECT_EQ(p.impulseResponse().label(), p.label());
        EXPECT_EQ(p.impulseResponse().sampleRate(), MeasurementSessionRig::kRate);
        // The position and its impulse response are separate objects with ids of their own, even
        // though they share the label.
        EXPECT_NE(p.impulseResponse().id(), p.id());
        // The reflection sits 240 samples after the direct sound, at its level.
        const auto& ir = p.impulseResponse().samples();
        // The direct sound is searched for rather than assumed at index 0, because deconvolution
        // and the delay of the chain may put it anywhere. The assertion after it keeps the read at
        // direct + 240 in range and also proves that the 241 samples of the room fit into the
        // padded copy below.
        const std::size_t direct = peakIndex(ir);
        ASSERT_LT(direct + 240, ir.size());
        // Dividing by the direct peak cancels the overall gain of the chain, which this test
        // doesn't know, so only the ratio 0.4 / 1.0 is compared.
        EXPECT_NEAR(ir[direct + 240] / ir[direct], 0.4f, 0.05f);
        // Smoothed response = the room's on the same grid, smoothed alike, up to one gain.
        std::vector<float> truth(ir.size(), 0.0f);
        // The room's response is padded with zeros to the length of the measured one, so both
        // transforms give the same frequency grid. Without that the bins could not be subtracted
        // index by index.
        std::copy(rig.roomSpec.impulseResponse.begin(), rig.roomSpec.impulseResponse.end(), truth.begin());
        const FrequencyResponse trueSmoothed =
            engine.smoothOctave(engine.computeFrequencyResponse(truth, MeasurementSessionRig::kRate), 3.0f);
        const FrequencyResponse& measured = p.smoothedFrequencyResponse();
        ASSERT_EQ(measured.binCount(), trueSmoothed.binCount());
        std::vector<float> difference;
        // The two curves may differ by one constant gain, so no single difference is checked, only
        // their spread. If all differences were exactly -12 dB the spread would be 0 and the test
        // would pass; values from -13.2 to -11.1 dB spread by 2.1 and fail. The outer ends of the
        // sweep are left out.
        for (std::size_t i = 0; i < measured.binCount(); ++i) {
            const float f = measured.frequencies[i];
            if (f >= 100.0f && f <= 10000.0f) difference.push_back(measured.magnitudesDb[i] - trueSmoothed.magnitudesDb[i]);
        }
        const auto [low, high] = std::minmax_element(difference.begin(), difference.end());
        EXPECT_LT(*high - *low, 2.0f) << p.label();  // within ±1 dB of one gain
    }
    ASSERT_TRUE(s.averagedSmoothedResponse().get());
}

// No room and no session take part here: the attenuated sweep is deconvolved directly with the
// inverse filter scaled for it. Any difference between the two peaks therefore comes from the
// scaling alone.
TEST(MeasurementPositionRun, InverseFilterMakesTheResponseIndependentOfTheTestLevel) {
    const MeasurementEngine engine;
    const auto sweep = engine.generateLogSweep(20.0f, 20000.0f, 1.0f, 48000.0f);
    std::vector<float> peaks;
    // The levels are 25 dB apart, a factor of about 17.8 in amplitude. An inverse filter that
    // ignored the level would let the peaks differ by that factor, while the check allows one part
    // in a thousand.
    for (const float level : {-20.0f, -45.0f}) {
        const auto played = MeasurementSignal::attenuated(sweep.sweep, level, 48000.0);
        const auto inverse = MeasurementSession::scaledInverseFilter(sweep.sweep, played, sweep.inverseFilter, level,
                                                                     48000.0);
        const auto ir = engine.deconvolve(played, inverse);
        peaks.push_back(std::fabs(ir[peakIndex(ir)]));
    }
    EXPECT_NEAR(peaks[0], peaks[1], 1e-3f * peaks[0]);
}

// One row of the refusal table. The setup alters a freshly built rig before the measurement
// starts, so it needs to change only the setting under test.
struct Refusal {
    const char* name;
    std::function<void(MeasurementSessionRig&)> setup;
    std::string sentence;  // empty: accepted, the sweep starts
};

TEST(MeasurementPositionRun, RefusalsBeforeTheSweepClaimNothingAndChangeNothing) {
    // Returns a setup function for the table. The values are captured by copy because the
    // parameters are gone by the time the row is run.
    const auto sweep = [](float start, float end, float seconds) {
        return [=](MeasurementSessionRig& r) {
            MeasurementSessionTestAccess::set(r.session->sweepStartFreq(), start);
            MeasurementSessionTestAccess::set(r.session->sweepEndFreq(), end);
            MeasurementSessionTestAccess::set(r.session->sweepDurationSecs(), seconds);
        };
    };
    const auto crossover = [](CrossoverConfig::FilterType type, float fc) {
        return [=](MeasurementSessionRig& r) { r.left().crossover = CrossoverConfig{type, fc, 4}; };
    };
    // The rows sit on both sides of each limit. A start of 20 Hz and a duration of 20 s are
    // accepted, while 19.9 Hz, 0.99 s and 20.01 s are not. At a session rate of 48 kHz an end of
    // 24000 Hz equals the Nyquist frequency and is refused, since the end must lie below it; equal
    // start and end are refused too. NaN compares false with every number, so those rows catch a
    // check that only rejects values found outside the range.
    const std::vector<Refusal> cases = {
        {"no microphone", [](MeasurementSessionRig& r) { MeasurementSessionTestAccess::set(r.session->selectedInputDevice(), std::nullopt); },
         "No microphone selected"},
        {"not processing", [](MeasurementSessionRig& r) { r.controller->processing = false; },
         "Start DSP processing before testing (bus \u201cLeft\u201d)"},
        {"start 19.9", sweep(19.9f, 20000.0f, 1.0f), kBadSweep},
        {"start 20", sweep(20.0f, 20000.0f, 1.0f), ""},
        {"end at half the rate", sweep(20.0f, 24000.0f, 1.0f), kBadSweep},
        {"end below start", sweep(1000.0f, 1000.0f, 1.0f), kBadSweep},
        {"0.99 s", sweep(20.0f, 20000.0f, 0.99f), kBadSweep},
        {"20 s", sweep(20.0f, 20000.0f, 20.0f), ""},
        {"20.01 s", sweep(20.0f, 20000.0f, 20.01f), kBadSweep},
        {"infinite end", sweep(20.0f, INFINITY, 1.0f), kBadSweep},
        {"NaN start", sweep(NAN, 20000.0f, 1.0f), kBadSweep},
        {"NaN duration", sweep(20.0f, 20000.0f, NAN), kBadSweep},
        {"high-pass at the sweep's end", crossover(CrossoverConfig::FilterType::highPass, 20000.0f),
         "Sweep does not overlap this bus\u2019s passband"},
        {"low-pass at the sweep's start", crossover(CrossoverConfig::FilterType::lowPass, 20.0f),
         "Sweep does not overlap this bus\u2019s passband"},
        {"test level too high", [](MeasurementSessionRig& r) { MeasurementSessionTestAccess::set(r.session->signalLevelDb(), -10.0f); },
         "Test level must be between \u221260 and \u221218 dBFS (bus \u201cLeft\u201d)"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own rig, so a setting or a phase left by one row cannot decide the
        // next.
        MeasurementSessionRig rig;
        c.setup(rig);
        bool started = false;
        // The callback runs while the measurement is in progress and cancels at the first active
        // phase. That proves an accepted sweep really started without playing it to its end, which
        // for the 20 s row would be long. For a refused row the phase never becomes active, so the
        // flag stays false.
        const bool ended = rig.measure("", false, false, [&] {
            if (!started && rig.session->phase().get().isActive()) {
                started = true;
                rig.session->cancel();
            }
        });
        ASSERT_TRUE(ended);
        if (c.sentence.empty()) {
            EXPECT_TRUE(started);
        } else {
            EXPECT_FALSE(started);
            // Said of the bus measured, once.
            EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::error(c.sentence.ends_with("\u201d)") ? c.sentence : saidOf("Left", c.sentence)));
            // A refusal before the sweep is shown in the phase only. Failures after the sweep has
            // begun also write a "Measurement error: " log entry, as the later tests check.
            EXPECT_EQ(rig.errorLogCount(""), 0);
        }
        // These hold for the accepted rows as well: a cancelled sweep releases the operation and
        // leaves neither a position nor an SNR.
        EXPECT_FALSE(rig.session->operationID().get());
        EXPECT_TRUE(rig.session->positions().get().empty());
        EXPECT_FALSE(rig.session->lastCaptureSNRDb().get());
    }
}

TEST(MeasurementPositionRun, TheOperationGuardDecidesWhoRunsAndWhoReleases) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    // A random id and a phase set by hand stand for an operation that someone else has under way.
    // No such operation runs, so any later change to either value must come from the measurement.
    const Uuid other = Uuid::random();
    MeasurementSessionTestAccess::set(s.operationID(), other);
    MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::calibratingLevels());
    ASSERT_TRUE(rig.measure(""));  // stand-alone while another runs: nothing at all
    EXPECT_EQ(s.phase().get(), MeasurementPhase::calibratingLevels());
    EXPECT_EQ(s.operationID().get(), other);
    EXPECT_TRUE(s.positions().get().empty());

    // Under the caller's operation a failure and a success both leave it held.
    MeasurementSessionTestAccess::set(s.sweepDurationSecs(), 0.5f);
    // The second argument lets the measurement run under the operation already held, so it may set
    // the phase but must not release the id. If it did, the caller's next step would run without
    // its guard.
    ASSERT_TRUE(rig.measure("", true));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error(saidOf("Left", kBadSweep)));
    EXPECT_EQ(s.operationID().get(), other);
    MeasurementSessionTestAccess::set(s.sweepDurationSecs(), 1.0f);
    ASSERT_TRUE(rig.measure("Bus", true));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    EXPECT_EQ(s.operationID().get(), other);
    EXPECT_EQ(s.positions().get().size(), 1u);
}

TEST(MeasurementPositionRun, ALowPassBusKeepsTheFullSweepAndNarrowsOnlyTheCorrectionRange) {
    // A microphone at 32 kHz cannot take the sweep's unclipped end of 20 kHz.
    MeasurementSessionRig::Room slow;
    // 32 kHz has a Nyquist frequency of 16 kHz. If the 80 Hz low-pass shortened the sweep, this
    // microphone could record it and the measurement would succeed; the failure shows that the
    // sweep keeps its full end.
    slow.micRate = 32000.0;
    MeasurementSessionRig narrow(slow);
    narrow.left().crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 4};
    ASSERT_TRUE(narrow.measure(""));
    EXPECT_EQ(narrow.session->phase().get(),
              MeasurementPhase::error("Measurement failed: Sweep end must be below the microphone\u2019s Nyquist "
                                      "frequency (16000 Hz) (bus \u201cLeft\u201d)"));
    // This failure comes after the measurement has begun, so unlike a refusal it is logged, and
    // exactly once.
    EXPECT_EQ(narrow.errorLogCount("Measurement error: "), 1);

    MeasurementSessionRig rig;
    rig.left().crossover = CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 4};
    ASSERT_TRUE(rig.measure(""));
    ASSERT_EQ(rig.session->positions().get().size(), 1u) << rig.session->phase().get().message();
    const MeasurementPosition& p = rig.session->positions().get().front();
    // The range is the overlap of the 20 Hz to 20 kHz sweep and the low-pass: the lower end stays
    // at 20 Hz and the upper end drops to 80 Hz.
    EXPECT_EQ(p.correctionRange(), (FrequencyRange{20.0f, 80.0f}));
    // The sweep still covered 10 kHz: the (delay-only) room reads flat there.
    const FrequencyResponse& r = p.smoothedFrequencyResponse();
    // Both frequencies lie far above the 80 Hz corner. Even a first-order low-pass would put about
    // 20 dB between 1 kHz and 10 kHz, so a difference within 1 dB also shows that the bus's
    // crossover is not part of the measured response.
    const float at1k = levelAt(r, 1000.0f);
    EXPECT_NEAR(levelAt(r, 10000.0f), at1k, 1.0f);
}

TEST(MeasurementPositionRun, PositionsOfAnotherOrNoBusRefuseAStandAloneMeasurement) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    ASSERT_TRUE(rig.measure("Right", false, false, {}));
    ASSERT_EQ(s.positions().get().size(), 1u);
    // The list is copied, edited and written back, because the session hands it out read-only.
    // Clearing the bus id leaves a position that cannot be matched to any bus.
    auto list = s.positions().get();
    list.front().setSourceBusID(std::nullopt);  // as read from a file
    MeasurementSessionTestAccess::setAlways(s.positions(), list);
    ASSERT_TRUE(rig.measure(""));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error(saidOf("Left", "Reset the session before measuring a different output bus")));
    EXPECT_EQ(s.positions().get().size(), 1u);
    // The third argument lifts the refusal for positions of another or no bus. The new position is
    // appended and the unassigned one stays in the list.
    ASSERT_TRUE(rig.measure("", false, true));
    EXPECT_EQ(s.positions().get().size(), 2u) << s.phase().get().message();
}

TEST(MeasurementPositionRun, SettingsChangedBetweenOrDuringMeasurementsDiscardTheResult) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    ASSERT_TRUE(rig.measure(""));
    ASSERT_EQ(s.positions().get().size(), 1u);
    const auto before = SessionAccess::measurementConfiguration(s);

    // The master level, or the measured bus's settings and solo, between two positions.
    const std::vector<std::function<void(bool)>> changes = {
        [&](bool on) { rig.controller->master = on ? -9.0f : -6.5f; },
        [&](bool on) { rig.left().delayMs = on ? std::optional(2.0) : std::nullopt; },
        [&](bool on) { rig.left().isSoloed = on; },
    };
    for (const auto& change : changes) {
        // Every change is tried alone against the configuration stored by the first measurement.
        change(true);
        ASSERT_TRUE(rig.measure(""));
        EXPECT_EQ(s.phase().get(),
                  MeasurementPhase::error("Output settings changed; reset before averaging another position (bus "
                                          "\u201cLeft\u201d)"));
        change(false);
    }
    // All three refusals came before a sweep, so the log holds no error yet. The count of one
    // after the analysis failure below relies on this.
    EXPECT_EQ(rig.errorLogCount(""), 0);
    EXPECT_EQ(s.positions().get().size(), 1u);

    // Another bus's settings do not count; the measured bus's do, also during the analysis.
    rig.right().volumeDb = -20.0f;
    // The volume is changed when the phase turns to computing, which is after the recording and
    // before the result is committed. A comparison made only at the start would miss it. The
    // connection stays in scope so that the handler is still attached during the measurement.
    auto connection = s.phase().changed.connect([&](const MeasurementPhase& p) {
        if (p == MeasurementPhase::computing()) rig.left().volumeDb = -4.0f;
    });
    ASSERT_TRUE(rig.measure(""));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error("Measurement failed: Output settings changed during analysis; "
                                                     "result discarded (bus \u201cLeft\u201d)"));
    EXPECT_EQ(rig.errorLogCount("Measurement error: "), 1);
    EXPECT_EQ(s.positions().get().size(), 1u);
    // The discarded run must not replace the stored configuration. Otherwise the changed volume
    // would become the reference for the next position, and responses taken with different
    // settings would be averaged.
    EXPECT_EQ(SessionAccess::measurementConfiguration(s), before);
    EXPECT_FALSE(s.operationID().get());
}

TEST(MeasurementPositionRun, ANoisyCaptureFailsTheGateButKeepsItsSNR) {
    MeasurementSessionRig::Room noisy;
    noisy.noiseRms = 0.02;
    MeasurementSessionRig rig(noisy);
    MeasurementSession& s = *rig.session;
    ASSERT_TRUE(rig.measure(""));
    // The SNR is stored although the measurement fails, so the user can see how far the capture
    // was from the gate.
    ASSERT_TRUE(s.lastCaptureSNRDb().get());
    const float snr = *s.lastCaptureSNRDb().get();
    EXPECT_LT(snr, 20.0f);
    // The expected text is built from the stored SNR with one decimal, so the message and the
    // published value must agree whatever the simulated noise gives.
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error("SNR " + numtext::fixed(snr, 1) +
                                                     " dB is below the 20 dB gate; fix the mic/level and retry. "
                                                     "Processing was not stopped. (bus \u201cLeft\u201d)"));
    EXPECT_TRUE(s.positions().get().empty());
    // The first measurement failed, so no configuration may be stored. One left behind would bind
    // the next attempt to settings that no position was taken with.
    EXPECT_FALSE(SessionAccess::measurementConfiguration(s));
    EXPECT_FALSE(s.operationID().get());
}

TEST(MeasurementPositionRun, ADriftingOrClippedCaptureIsKeptWithItsWarnings) {
    // The microphone's clock against the host's (the speaker's own drift the latency lock
    // absorbs), and an input stage that cuts the sound flat at half the recording's peak:
    // each says so, the measurement stays.
    struct Case {
        const char* name;
        double micDriftPpm;
        double speakerDriftPpm;
        double micRate;
        bool clipped;
        std::vector<std::string> says;
    };
    // Over the 3 s sweep, 60 ppm add up to 180 microseconds, about 8.6 samples at 48 kHz, and must
    // be reported. 1.6 ppm come to about 0.2 samples at 44.1 kHz and must not be. The rows at 44.1
    // kHz also show that the nominal difference from the session's rate is not taken for drift.
    const Case cases[] = {
        {"clean", 0.0, 0.0, 48000.0, false, {}},
        {"microphone 60 ppm fast", 60.0, 0.0, 48000.0, false, {"drift"}},
        {"44.1 kHz microphone 60 ppm slow", -60.0, 0.0, 44100.0, false, {"drift"}},
        {"44.1 kHz microphone 1.6 ppm fast", 1.6, 0.0, 44100.0, false, {}},
        {"speaker 60 ppm fast", 0.0, 60.0, 44100.0, false, {}},
        {"clipped at half its peak", 0.0, 0.0, 48000.0, true, {"clipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementSessionRig::Room room = reflectingRoom();
        room.micDriftPpm = c.micDriftPpm;
        room.speakerDriftPpm = c.speakerDriftPpm;
        room.micRate = c.micRate;
        MeasurementSessionRig rig(room);
        MeasurementSession& s = *rig.session;
        MeasurementSessionTestAccess::set(s.sweepDurationSecs(), 3.0f);
        // The sweep's peak at the microphone: its test level through the room's gain.
        const double peak = std::pow(10.0, static_cast<double>(s.signalLevelDb().get()) / 20.0) * room.gain;
        if (c.clipped) rig.input.microphone(rig.mic)->setClipLevel(0.5 * peak);
        ASSERT_TRUE(rig.measure(""));
        ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
        const std::vector<std::string>& warnings = s.lastCaptureWarnings().get();
        // The count is asserted before the loop, since the loop uses the same index for both
        // lists. An unexpected warning is printed, so a failure names its cause.
        ASSERT_EQ(warnings.size(), c.says.size()) << (warnings.empty() ? "" : warnings.front());
        for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_NE(warnings[i].find(c.says[i]), std::string::npos);
    }
}

TEST(MeasurementPositionRun, TheMeasuredBandEndsBelowEveryRateConversionOfTheChain) {
    // The speaker's device, the session (the capture) and the microphone at 44.1, 48 and
    // 96 kHz, a 5 s sweep up to just below the lowest Nyquist frequency of the session and
    // the microphone: the band ends where the sweep, the bus's conversion to its device
    // and the recording's conversion to the session all still pass it flat, below every
    // Nyquist frequency of the chain; the flat room reads flat up to there, and equal
    // clocks at different rates warn of no drift.
    const MeasurementEngine engine;
    struct Case {
        double session, device, microphone;
        float chainTopHz;  // where the conversions stop passing flat; 0: none converts
    };
    // Where only the microphone's rate differs from the session's, the expected top is 0.455 of
    // the lower rate: 0.455 * 44100 = 20065.5 Hz and 0.455 * 48000 = 21840 Hz. With two
    // conversions the lower top counts. In the last row the bus's conversion ends at 19780 Hz,
    // before the 20065.5 Hz of a recording converted to 44.1 kHz.
    const Case cases[] = {
        {48000, 48000, 48000, 0.0f},       {48000, 44100, 48000, 19696.0f}, {48000, 96000, 48000, 21529.0f},
        {48000, 48000, 44100, 20065.5f},   {48000, 48000, 96000, 21840.0f}, {44100, 48000, 44100, 19780.0f},
        {96000, 48000, 44100, 20065.5f},   {44100, 44100, 44100, 0.0f},     {96000, 96000, 96000, 0.0f},
        {44100, 96000, 48000, 19780.0f},
    };
    constexpr float kSeconds = 5.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(numtext::integer(static_cast<long long>(c.session)) + " session, " +
                     numtext::integer(static_cast<long long>(c.device)) + " device, " +
                     numtext::integer(static_cast<long long>(c.microphone)) + " microphone");
        MeasurementSessionRig::Room room;
        room.sessionRate = c.session;
        room.speakerRate = c.device;
        room.micRate = c.microphone;
        MeasurementSessionRig rig(room);
        MeasurementSession& s = *rig.session;
        // Stops 25 Hz short of the limit: 22025 Hz when the lower rate is 44.1 kHz, 23975 Hz for
        // 48 kHz. The device's rate is left out on purpose, so with a 44.1 kHz device the sweep
        // runs past the device's own 22050 Hz and the band must still end below it.
        const auto end = static_cast<float>(0.5 * std::min(c.session, c.microphone) - 25.0);
        MeasurementSessionTestAccess::set(s.sweepEndFreq(), end);
        MeasurementSessionTestAccess::set(s.sweepDurationSecs(), kSeconds);
        rig.machine.run(rig.router, 1.0);  // the latency target published before the sweep
        ASSERT_TRUE(rig.measure(""));
        ASSERT_EQ(s.positions().get().size(), 1u) << s.phase().get().message();
        const MeasurementPosition& p = s.positions().get().front();
        // The top that the sweep reaches by itself, from a sweep generated with the same end,
        // duration and session rate. It is the expected value when no conversion takes part.
        const float own = engine.generateLogSweep(20.0f, end, kSeconds, static_cast<float>(c.session)).validTopHz;
        // Checks the table rather than the session: a chain top above the sweep's own would never
        // become the end of the band.
        if (c.chainTopHz > 0.0f) {
            EXPECT_LT(c.chainTopHz, own);  // the chain, not the sweep, ends the band
        }
        const float top = p.impulseResponse().measuredTopHz();
        EXPECT_NEAR(top, c.chainTopHz > 0.0f ? c.chainTopHz : own, 1.0f);
        EXPECT_LT(top, 0.5 * std::min({c.session, c.device, c.microphone}));
        // The limit has to travel with the raw frequency response too, unchanged, because users of
        // that response don't see the impulse response.
        EXPECT_EQ(p.rawFrequencyResponse().measuredTopHz, top);
        // Below the recording's conversion's top the flat room reads flat (the simulated
        // room's own delay filter rolls off near the Nyquist frequency, where the sweep
        // alone ends).
        if (c.chainTopHz > 0.0f && c.device == c.session) {
            // Only rows where the bus plays without conversion get here, so the recording's
            // conversion alone is judged. With a top of 20065.5 Hz the level is read at about
            // 19464 Hz, just inside the band.
            const FrequencyResponse& r = p.smoothedFrequencyResponse();
            EXPECT_NEAR(levelAt(r, 0.97f * top), levelAt(r, 1000.0f), 0.5f);
        }
        EXPECT_EQ(s.lastCaptureWarnings().get(), std::vector<std::string>{});
    }
}

TEST(MeasurementPositionRun, CancelDuringTheSweepLeavesThePhaseToTheCancelAndLogsOnce) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    ASSERT_TRUE(rig.measure("", false, false, [&] {
        // Waits until a fifth of the progress has passed, so the cancel hits a sweep that is under
        // way and not its preparation.
        if (s.phase().get().isActive() && s.phase().get().progress() > 0.2) s.cancel();
    }));
    // The phase must stay as the cancel set it. The interrupted measurement still ends with an
    // error internally and logs it once, but must not write that error over idle.
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle());
    EXPECT_EQ(rig.errorLogCount("Measurement error: "), 1);
    EXPECT_FALSE(s.operationID().get());
    EXPECT_TRUE(s.positions().get().empty());
}

}  // namespace
}  // namespace veltro

namespace veltro {
namespace {

// The rig's microphone again, as the same device plugged back in gets a new number.
AudioObjectID plugMicrophoneBack(testing::MeasurementSessionRig& rig) {
    // The uid is the one the unplugged microphone had, since the session recognises the device by
    // it. The old device must have been removed first, or two devices would share that uid.
    SimulatedInputDeviceSpec spec;
    spec.uid = "sim:mic";
    spec.name = "Measurement Mic";
    spec.nominalRate = rig.roomSpec.micRate;
    // The path is rebuilt from the rig's own room, so a measurement after the return hears the
    // same room as before.
    spec.room = {SimulatedRoomPath{"sim:left", rig.roomSpec.impulseResponse, rig.roomSpec.gain,
                                   rig.roomSpec.delaySeconds, {0}}};
    // The rig's microphone number is replaced here, so a caller that still needs the old one has
    // to save it beforehand.
    return rig.mic = rig.input.addDevice(spec);
}

TEST(MeasurementPositionRun, AMicrophoneUnpluggedMidSweepIsFoundAgainWhenItComesBackAndNoBusIsMuted) {
    const struct Case {
        const char* name;
        // With 0.6 the device returns in the middle of the failing sweep, with -1.0 between the
        // two measurements, and 2.0 lies beyond any progress reached, so it stays away.
        double backAt;  // progress of the first sweep at which it is plugged back; < 0: after it, > 1: never
    } cases[] = {{"back within the sweep", 0.6}, {"back after the failed sweep", -1.0}, {"not back", 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementSessionRig rig;
        MeasurementSession& s = *rig.session;
        const AudioObjectID first = rig.mic;
        bool unplugged = false, back = false;
        ASSERT_TRUE(rig.measure("Seat", false, false, [&] {
            const auto& p = s.phase().get();
            if (!p.isActive()) return;
            // Unplugging and plugging back are branches of one chain, so they can never happen in
            // the same callback. The two flags make each happen once, though the progress stays
            // above its threshold for many calls.
            if (!unplugged && p.progress() > 0.3) {
                rig.input.removeDevice(rig.mic);
                unplugged = true;
            } else if (unplugged && !back && c.backAt >= 0.0 && p.progress() > c.backAt) {
                plugMicrophoneBack(rig);
                back = true;
            }
        }));
        ASSERT_TRUE(unplugged);
        // The recording broke off: the microphone's failure, and the bus left as it was.
        EXPECT_EQ(s.phase().get().phaseCase(), MeasurementPhase::Case::error);
        // Even when the microphone returned during the sweep, this recording has a gap and must
        // fail. The device is looked up again only by the next measurement.
        EXPECT_NE(s.phase().get().message().find("Microphone stopped delivering audio (bus \u201cLeft\u201d)"),
                  std::string::npos)
            << s.phase().get().message();
        if (c.backAt < 0.0) plugMicrophoneBack(rig);

        // The session still holds the old device number; the next measurement finds it by its id.
        ASSERT_TRUE(s.selectedInputDevice().get());
        // The device's return alone must not update the selection; this makes sure that the second
        // measurement really starts from a stale number.
        EXPECT_EQ(s.selectedInputDevice().get()->id, first);
        ASSERT_TRUE(rig.measure("Seat"));
        if (c.backAt > 1.0) {
            EXPECT_EQ(s.phase().get(),
                      MeasurementPhase::error("Measurement failed: Device configuration error: the microphone "
                                              "\u201cMeasurement Mic\u201d is not connected; plug it in, or pick the "
                                              "microphone again (bus \u201cLeft\u201d)"));
            EXPECT_TRUE(s.positions().get().empty());
        } else {
            EXPECT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
            EXPECT_EQ(s.positions().get().size(), 1u);
            ASSERT_TRUE(s.selectedInputDevice().get());
            EXPECT_EQ(s.selectedInputDevice().get()->id, rig.mic);
            // Guards the test itself: if the simulator gave out the old number again, the stale
            // selection would work and the search by uid would go untested.
            EXPECT_NE(rig.mic, first);
            EXPECT_EQ(s.selectedInputDevice().get()->uid, "sim:mic");
        }
        for (const OutputBusConfig& bus : rig.controller->buses) EXPECT_FALSE(bus.isMuted) << bus.name;
        // The flags above show only the final state. The counter also catches a bus that was muted
        // and then unmuted again during the failure.
        EXPECT_EQ(rig.controller->muteToggles, 0);
        EXPECT_TRUE(s.signalMutedBuses().get().empty());
    }
}

}  // namespace
}  // namespace veltro
