// Computing, previewing and applying a correction: the common passband, the
// FIR refusal and design (responses aligned on their direct sound), the
// preview curve, and the apply's guards through a fake controller.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Measurement/MeasurementSessionRig.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using testing::MeasurementSessionRig;
using testing::convolve;
using testing::thirdOctaveSpread;

// One rate is shared by the curves, the impulses and the direct engine calls, so results from the
// session and from the engine can be compared bin by bin and tap by tap.
constexpr double kRunRate = 48000.0;

// The level list is sized before the frequencies are moved away; after the move their size could
// no longer be relied on.
FrequencyResponse responseOn(std::vector<float> frequencies, float level = 0.0f) {
    std::vector<float> db(frequencies.size(), level);
    return FrequencyResponse(std::move(frequencies), std::move(db), kRunRate);
}

// The same curve fills both response slots, so the tests need not care which one a step reads. An
// empty range stands for a position read from a file, and a given range for one that was measured.
MeasurementPosition position(const FrequencyResponse& smoothed, std::optional<FrequencyRange> range,
                             std::optional<Uuid> bus = std::nullopt, std::vector<float> impulse = {1.0f}) {
    ImpulseResponse ir(Uuid::random(), "P", kRunRate, std::move(impulse), {});
    return MeasurementPosition(Uuid::random(), "P", std::move(ir), smoothed, smoothed, {}, range, bus);
}

// Puts positions into the session with their average, as measuring would.
void hold(MeasurementSession& s, std::vector<MeasurementPosition> list) {
    MeasurementSessionTestAccess::setAlways(s.positions(), std::move(list));
    // The average has to be refreshed after the positions change, because computing a correction
    // starts from the average and would otherwise work on the previous one.
    s.updateAveragedResponses();
}

// Live measurements refuse FIR and say how to get one; "uncalibrated" only without a calibration file.
constexpr const char* kLiveFIRRefusal =
    "Live uncalibrated measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker stopbands. "
    "FIR needs loaded impulse responses: Save IRs, then Load IRs.";
constexpr const char* kCalibratedFIRRefusal =
    "Live measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker stopbands. "
    "FIR needs loaded impulse responses: Save IRs, then Load IRs.";

// Each case puts positions into a fresh session and computes once. The common passband runs from
// the highest lower edge to the lowest upper edge, and it must be both wide enough and hold enough
// bins.
TEST(MeasurementCorrectionRun, TheCommonPassbandDecidesWhetherAndFromWhatToDesign) {
    struct Case {
        const char* name;
        // One measured position is made for each range, all with the same bins.
        std::vector<FrequencyRange> ranges;
        std::vector<float> bins;
        CorrectionType type;
        std::string error;  // empty: correctionReady
        bool withLoaded = false;  // one more position read from a file (no range)
        bool calibrated = false;  // a calibration file loaded
    };
    // With {40, 16000} and {60, 12000} the common band is 60 to 12000 Hz. It holds 60, 100, 1000
    // and 12000, the four bins needed; lowering the upper edge to 11999 loses the last one and
    // leaves three.
    const std::vector<float> edges = {40.0f, 60.0f, 100.0f, 1000.0f, 12000.0f, 16000.0f};
    // The width rows depend on single precision. In float, 1000 x 1.05 rounds to exactly 1050 and
    // so is not below it, while 100 x 1.05 rounds to just under 105 and passes. In double the
    // second product would be 105 and be refused, so changing the type of this arithmetic changes
    // the outcome.
    const std::vector<Case> cases = {
        {"both ends kept: 4 bins", {{40, 16000}, {60, 12000}}, edges, CorrectionType::peq, ""},
        {"3 bins", {{40, 16000}, {60, 11999}}, edges, CorrectionType::peq, "Not enough passband data"},
        {"1000 x 1.05 is not below 1050", {{1000, 1050}}, {1000, 1010, 1020, 1050}, CorrectionType::peq,
         "Measurement passbands do not overlap enough for correction"},
        {"1051 passes", {{1000, 1051}}, {1000, 1010, 1020, 1050}, CorrectionType::peq, ""},
        {"100 x 1.05 is below 105", {{100, 105}}, {100, 101, 102, 105}, CorrectionType::peq, ""},
        {"no overlap at all", {{20, 80}, {100, 20000}}, edges, CorrectionType::peq,
         "Measurement passbands do not overlap enough for correction"},
        {"FIR with a measured range", {{40, 16000}}, edges, CorrectionType::fir, kLiveFIRRefusal},
        {"FIR with a measured range, calibration loaded", {{40, 16000}}, edges, CorrectionType::fir,
         kCalibratedFIRRefusal, false, true},
        {"no ranges: whole response", {}, {10, 20, 30}, CorrectionType::peq, ""},
        {"loaded positions add no range", {{60, 12000}}, edges, CorrectionType::peq, "", true},
        {"loaded positions do not allow FIR", {{60, 12000}}, edges, CorrectionType::fir, kLiveFIRRefusal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementSessionRig rig;
        MeasurementSession& s = *rig.session;
        std::vector<MeasurementPosition> list;
        for (const auto& r : c.ranges) list.push_back(position(responseOn(c.bins), r));
        // A case without ranges still needs one position, or it would be refused for having no
        // data. The same line adds the file position to the mixed cases, where one measured range
        // is enough to rule out FIR.
        if (list.empty() || c.withLoaded) list.push_back(position(responseOn(c.bins), std::nullopt));
        hold(s, std::move(list));
        // The curve is flat, so it corrects nothing. Its presence alone takes the word
        // "uncalibrated" out of the refusal.
        if (c.calibrated) SessionAccess::micCalibrationCurve(s) = {{20.0f, 0.0f}, {20000.0f, 0.0f}};
        MeasurementSessionTestAccess::set(s.correctionType(), c.type);
        // Recording starts after the setup, so the list holds just the phases that the computation
        // goes through.
        std::vector<MeasurementPhase> phases;
        auto recording = s.phase().changed.connect([&](const MeasurementPhase& p) { phases.push_back(p); });
        ASSERT_TRUE(rig.run(s.computeCorrection()));
        if (c.error.empty()) {
            EXPECT_EQ(s.phase().get(), MeasurementPhase::correctionReady());
            EXPECT_TRUE(s.correctionPEQBands().get());
            EXPECT_TRUE(rig.log->contains("MeasurementSession", "Correction computed: Auto Parametric EQ"));
        } else {
            // Comparing the whole list shows that the refusal is the one and only change of phase.
            // The final phase alone could not tell this from an error raised after computing had
            // begun.
            EXPECT_EQ(phases, std::vector<MeasurementPhase>{MeasurementPhase::error(saidOf("Left", c.error))});  // never computing
            EXPECT_FALSE(s.correctionPEQBands().get());
        }
    }
}

// The two refusals come at different moments: missing data is found up front, missing impulse
// responses only once the computation is running.
TEST(MeasurementCorrectionRun, NoDataAndNoImpulseResponsesAreRefused) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    ASSERT_TRUE(rig.run(s.computeCorrection()));
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error(saidOf("Left", "No measurement data available")));

    // An average without positions (as a caller may leave it): FIR finds nothing to invert, after computing.
    MeasurementSessionTestAccess::set(s.averagedSmoothedResponse(), responseOn({100, 200, 300, 400}));
    MeasurementSessionTestAccess::set(s.correctionType(), CorrectionType::fir);
    std::vector<MeasurementPhase> phases;
    auto connection = s.phase().changed.connect([&](const MeasurementPhase& p) { phases.push_back(p); });
    ASSERT_TRUE(rig.run(s.computeCorrection()));
    EXPECT_EQ(phases, (std::vector<MeasurementPhase>{MeasurementPhase::computing(),
                                                      MeasurementPhase::error(saidOf("Left", "No impulse response data"))}));
}

// The room of the FIR tests: direct sound, an echo and a lead-in of distortion
// products before it, as a whole deconvolution has them.
std::vector<float> deconvolvedRoom(std::size_t lead, float echo) {
    // The direct sound sits at index lead, with 4000 samples from there to the end. With an echo
    // of 0.5 the reflections are 0.5 after 300 samples and -0.15 after 700. A lead of 0 skips the
    // lead-in loop and puts the peak at index 0.
    std::vector<float> ir(lead + 4000, 0.0f);
    for (std::size_t i = 0; i < lead; i += 97) ir[i] = 0.01f;
    ir[lead] = 1.0f;
    ir[lead + 300] = echo;
    ir[lead + 700] = -0.3f * echo;
    return ir;
}

// Two copies of one room with different delays go in, and the FIR must flatten that room as if
// both had arrived together. The later blocks reuse the session to check the unshifted case and
// the switch back to PEQ.
TEST(MeasurementCorrectionRun, TheInverseFIRIsDesignedFromResponsesAlignedOnTheirDirectSound) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    const MeasurementEngine& engine = s.engine();
    const auto a = deconvolvedRoom(30000, 0.5f);
    // The peaks are 500 samples apart. Averaged without alignment they would form two half-height
    // direct sounds, and the inverse would correct a comb that the room does not have.
    const auto b = deconvolvedRoom(30500, 0.5f);  // another delay
    auto fromFile = [&](const std::vector<float>& ir) {
        // No range is given, which marks the position as read from a file; with a measured range
        // the FIR would be refused.
        return position(engine.smoothOctave(engine.computeFrequencyResponse(ir, kRunRate), 3.0f), std::nullopt,
                        std::nullopt, ir);
    };
    hold(s, {fromFile(a), fromFile(b)});
    // Old bands are planted so that the check below proves a FIR design removes them.
    MeasurementSessionTestAccess::set(s.correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(100.0f, 4.0f, -3.0f)});
    MeasurementSessionTestAccess::set(s.correctionType(), CorrectionType::fir);
    ASSERT_TRUE(rig.run(s.computeCorrection()));
    ASSERT_EQ(s.phase().get(), MeasurementPhase::correctionReady());
    EXPECT_FALSE(s.correctionPEQBands().get());
    ASSERT_TRUE(s.correctionFIR().get());
    // This is the room from its direct sound onward, without the lead-in. Since the two inputs
    // differ only in their lead, it stands for both.
    const std::vector<float> room(a.begin() + 30000, a.end());
    // This first confirms that the uncorrected room is uneven enough for the next check to mean
    // something.
    EXPECT_GT(thirdOctaveSpread(engine, room), 3.0f);
    EXPECT_LT(thirdOctaveSpread(engine, convolve(room, *s.correctionFIR().get())), 1.0f);

    // One response whose peak is at index 0 is used as it is.
    hold(s, {fromFile(room)});
    ASSERT_TRUE(rig.run(s.computeCorrection()));
    // Exact equality is intended. With the peak already at the start, the session must hand the
    // engine the same samples and settings as this direct call.
    EXPECT_EQ(*s.correctionFIR().get(), engine.computeCorrectionFIR(room, kRunRate, s.correctionConfig().get()));

    // PEQ afterwards clears the taps.
    MeasurementSessionTestAccess::set(s.correctionType(), CorrectionType::peq);
    ASSERT_TRUE(rig.run(s.computeCorrection()));
    EXPECT_TRUE(s.correctionPEQBands().get());
    EXPECT_FALSE(s.correctionFIR().get());
}

// The preview is checked against values worked out by hand: first with bands on a four-bin curve,
// then with taps on a computed room response.
TEST(MeasurementCorrectionRun, ThePreviewAddsTheBandsAsOctaveGaussiansOrTheFIRsOwnGain) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    // The levels all differ, so a bin that is shifted or mixed up with its neighbour cannot pass.
    // The 0 Hz bin matters because its distance in octaves from a band is not finite.
    const FrequencyResponse average({0.0f, 500.0f, 1000.0f, 2000.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, kRunRate);
    MeasurementSessionTestAccess::set(s.averagedSmoothedResponse(), average);
    MeasurementSessionTestAccess::set(s.correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(1000.0f, 4.0f, -6.0f)});
    s.computeCorrectedPreview();
    ASSERT_TRUE(s.correctedResponse().get());
    const auto& c = s.correctedResponse().get()->magnitudesDb;
    EXPECT_FLOAT_EQ(c[0], 1.0f);  // 0 Hz skipped
    EXPECT_NEAR(c[2], 3.0f - 6.0f, 1e-6f);
    // 2000 Hz is one octave above the band. With a Q of 4 the expected factor is exp(-(1 x 4)^2 /
    // 2) = exp(-8), about 0.0003, so only 0.002 dB of the 6 dB cut is left there.
    EXPECT_NEAR(c[3], 4.0f - 6.0f * std::exp(-8.0f), 1e-5f);
    EXPECT_EQ(s.correctedResponse().get()->frequencies, average.frequencies);

    MeasurementSessionTestAccess::set(s.correctionPEQBands(), std::vector<CorrectionBand>{});
    s.computeCorrectedPreview();
    // An empty list of bands still gives a preview, equal to the average, and not an empty result.
    EXPECT_EQ(*s.correctedResponse().get(), average);

    // FIR: the raw average heard through the taps (their own gain, one tap of 1 at 0 dB),
    // smoothed again; delaying the taps changes nothing.
    MeasurementSessionTestAccess::set(s.correctionType(), CorrectionType::fir);
    const FrequencyResponse raw = s.engine().computeFrequencyResponse(deconvolvedRoom(0, 0.5f), kRunRate);
    // The expected curve is smoothed with the session's own fraction, because the preview smooths
    // with it again after the taps. Any other width would make the comparison drift.
    const FrequencyResponse smoothed = s.engine().smoothOctave(raw, s.correctionConfig().get().smoothingFraction);
    MeasurementSessionTestAccess::set(s.averagedRawResponse(), raw);
    MeasurementSessionTestAccess::set(s.averagedSmoothedResponse(), smoothed);
    // A tap of 0.5 gives 20 log10(0.5) = -6.0206 dB at every frequency. The second set is the same
    // tap two samples later, which changes phase but not magnitude.
    for (const std::vector<float>& taps : {std::vector<float>{0.5f}, std::vector<float>{0.0f, 0.0f, 0.5f}}) {
        MeasurementSessionTestAccess::set(s.correctionFIR(), taps);
        s.computeCorrectedPreview();
        ASSERT_TRUE(s.correctedResponse().get());
        const FrequencyResponse& preview = *s.correctedResponse().get();
        // This is fatal because the loop below indexes both curves with the same counter. The loop
        // itself starts at 1 to leave out the 0 Hz bin.
        ASSERT_EQ(preview.frequencies, smoothed.frequencies);
        for (std::size_t i = 1; i < preview.binCount(); ++i)
            ASSERT_NEAR(preview.magnitudesDb[i], smoothed.magnitudesDb[i] - 6.0206f, 1e-3f) << i;
    }
}

// A rig in which applying would succeed: a measured position on the left bus, a matching snapshot,
// one cut and the ready phase. The refusal cases each spoil one of these conditions, so anything
// added to the apply's guards has to be satisfied here too.
struct ApplyRig : MeasurementSessionRig {
    ApplyRig() {
        controller->acceptPEQ = true;
        // The bus already has a band, so appending can be told apart from replacing.
        left().userBands = PEQBandText(R"([{"type":"peaking","freq":500.0,"q":1.0,"gain":2.0}])");
        hold(*session, {position(responseOn({100, 200, 300, 400}), FrequencyRange{20, 20000}, left().id)});
        // The apply compares the bus with this snapshot. It is taken after the user's EQ is set,
        // so that it describes the bus as it stands when the tests begin.
        SessionAccess::measurementConfiguration(*session) = session->configurationSnapshot(left().id);
        MeasurementSessionTestAccess::set(session->correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(63.0f, 4.0f, -6.5f)});
        MeasurementSessionTestAccess::set(session->phase(), MeasurementPhase::correctionReady());
    }
};

TEST(MeasurementCorrectionRun, ApplyAppendsTheCutsOnceAndOnlyToTheMeasuredUnchangedBus) {
    ApplyRig rig;
    MeasurementSession& s = *rig.session;
    // This is the session's own text for the correction. After the merge the same band appears
    // with its keys in alphabetical order and without the trailing ".0", which is why the two
    // expected strings differ.
    ASSERT_EQ(s.correctionPEQJSON(), R"([{"type":"peaking","freq":63.0,"q":4.0,"gain":-6.5}])");
    ASSERT_TRUE(s.applyMeasuredCorrection());
    EXPECT_TRUE(s.hasAppliedCorrection().get());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::correctionReady());
    // The existing band stays first and the cut follows it. The comparison is on exact text, so a
    // change in key order or number format also fails here.
    EXPECT_EQ(rig.left().userBands,
              R"([{"freq":500,"gain":2,"q":1,"type":"peaking"},{"freq":63,"gain":-6.5,"q":4,"type":"peaking"}])");
    const auto applied = rig.left().userBands;
    // The first apply has itself altered the bus, yet the answer must be that the correction was
    // already applied, not that the output changed. The EQ comparison below proves that the cut is
    // not added twice.
    EXPECT_FALSE(s.applyMeasuredCorrection());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error(saidOf("Left", "This correction has already been applied")));
    EXPECT_EQ(rig.left().userBands, applied);
}

// Each case changes one thing on a working rig. The apply must then return false, show the
// matching sentence and leave the buses and the applied flag alone.
TEST(MeasurementCorrectionRun, ApplyRefusalsKeepTheBusAsItWas) {
    const std::string changed = "The measured output or its settings changed; measure again before applying";
    const std::string notReady = "Select a measured output and compute cut-only correction first";
    struct Case {
        const char* name;
        std::function<void(ApplyRig&)> setup;
        std::string sentence;
        std::string bus = "Left";  // the bus the sentence names; none when no bus is selected or there
    };
    // The cases fall into groups: nothing usable to apply, a bus or master that no longer matches
    // the snapshot, output that has stopped, an invalid band, and a refusal by the DSP. Removing
    // the first bus leaves the selection pointing at nothing, so that sentence has no bus name,
    // while selecting the other bus puts "Right" in front.
    const std::vector<Case> cases = {
        {"FIR chosen", [](ApplyRig& r) { MeasurementSessionTestAccess::set(r.session->correctionType(), CorrectionType::fir); }, notReady},
        {"no bands", [](ApplyRig& r) { MeasurementSessionTestAccess::set(r.session->correctionPEQBands(), std::nullopt); }, notReady},
        {"no bus selected", [](ApplyRig& r) { MeasurementSessionTestAccess::set(r.session->selectedBusID(), std::nullopt); }, notReady, ""},
        {"bus removed", [](ApplyRig& r) { r.controller->buses.erase(r.controller->buses.begin()); }, notReady, ""},
        {"bus delay changed", [](ApplyRig& r) { r.left().delayMs = 3.0f; }, changed},
        {"master changed", [](ApplyRig& r) { r.controller->master = -20.0f; }, changed},
        {"other bus selected", [](ApplyRig& r) { MeasurementSessionTestAccess::set(r.session->selectedBusID(), r.right().id); }, changed, "Right"},
        {"no snapshot", [](ApplyRig& r) { SessionAccess::measurementConfiguration(*r.session).reset(); }, changed},
        {"processing stopped", [](ApplyRig& r) { r.controller->processing = false; },
         "Measurement output is no longer available"},
        {"positive gain", [](ApplyRig& r) {
             // A boost of 1 dB is enough to be refused, although the fake controller would accept
             // the EQ.
             MeasurementSessionTestAccess::set(r.session->correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(63.0f, 4.0f, 1.0f)});
         }, "Correction must contain valid cut-only PEQ"},
        {"DSP refuses", [](ApplyRig& r) { r.controller->acceptPEQ = false; },
         "DSP refused the correction; existing EQ was preserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyRig rig;
        c.setup(rig);
        // This is a copy, taken after the setup, so the case's own change is part of the expected
        // state and only what the apply does can make it differ.
        const auto before = rig.controller->buses;
        EXPECT_FALSE(rig.session->applyMeasuredCorrection());
        EXPECT_EQ(rig.session->phase().get(), MeasurementPhase::error(c.bus.empty() ? c.sentence : saidOf(c.bus, c.sentence)));
        EXPECT_FALSE(rig.session->hasAppliedCorrection().get());
        EXPECT_EQ(rig.controller->buses, before);
    }
}

}  // namespace
}  // namespace veltro
