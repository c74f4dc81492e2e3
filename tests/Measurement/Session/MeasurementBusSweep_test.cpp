// The bus sweep's refusals, the alignment proposal from given results, the
// proposal's cuts and SNR gate, and its trial (apply, discard, keep) on a
// fake controller.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/MeasurementSessionRig.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using testing::MeasurementSessionRig;
using Filter = CrossoverConfig::FilterType;

// A bus without a type keeps whatever crossover the constructor gives it, which is how the tests
// build a bus that takes no part in pairing. The device name is derived from the bus name, so
// buses with different names also get different devices.
OutputBusConfig bus(const std::string& name, std::optional<Filter> type = std::nullopt, float hz = 80.0f) {
    OutputBusConfig b(name, name + "-device");
    if (type) b.crossover = CrossoverConfig{*type, hz, 4};
    return b;
}

// A flat sixth-octave curve at `levelDb` from 10 Hz to 1 kHz in 1 Hz bins.
BusSweepResult result(const OutputBusConfig& b, float levelDb) {
    // Whole-number steps add up exactly in float, so the loop does reach 1000 Hz and yields 991
    // bins.
    std::vector<float> f, db;
    for (float hz = 10.0f; hz <= 1000.0f; hz += 1.0f) f.push_back(hz), db.push_back(levelDb);
    // The result carries the id of the bus it was built from, and the proposal tests rely on that
    // to tie a curve to its bus. The one-sample impulse only fills the field, since the levels
    // come from the curve.
    return BusSweepResult(Uuid::random(), b.id, b.name, ImpulseResponse(Uuid::random(), b.name, 48000.0, {1.0f}, {}),
                          FrequencyResponse(f, db, 48000.0), 40.0f);
}

// Each case starts from a session that could sweep, then breaks one precondition. The phase is
// preset to computing, so a silent refusal shows as computing left in place and a spoken one as an
// error.
TEST(MeasurementBusSweep, RefusalsChangeNothingButThePhase) {
    struct Case {
        const char* name;
        void (*setup)(MeasurementSessionRig&);
        MeasurementPhase phase;
    };
    const std::string needsCalibration =
        "Measure all buses requires a mic that passed calibration (UMIK file or pink-noise sanity). Continuity mics "
        "are unfit.";
    // A foreign operation and a missing controller are refused silently, so their expected phase
    // is the preset one. The calibration and bus cases replace it with an error message.
    const Case cases[] = {
        {"another operation", [](MeasurementSessionRig& r) { MeasurementSessionTestAccess::set(r.session->operationID(), Uuid::random()); },
         MeasurementPhase::computing()},
        {"calibration missing", [](MeasurementSessionRig& r) { MeasurementSessionTestAccess::set(r.session->micCalibration(), {}); },
         MeasurementPhase::error(needsCalibration)},
        {"calibration failed",
         [](MeasurementSessionRig& r) { MeasurementSessionTestAccess::set(r.session->micCalibration(), MicCalibrationState::failed("x")); },
         MeasurementPhase::error(needsCalibration)},
        {"no controller", [](MeasurementSessionRig& r) { r.session->setController({}); }, MeasurementPhase::computing()},
        {"no enabled bus",
         [](MeasurementSessionRig& r) {
             for (auto& b : r.controller->buses) b.isEnabled = false;
         },
         MeasurementPhase::error("No enabled output buses")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeasurementSessionRig rig;
        MeasurementSession& s = *rig.session;
        // The passing calibration has to be set before the case's setup runs, because two of the
        // cases overwrite it.
        MeasurementSessionTestAccess::set(s.micCalibration(), MicCalibrationState::passedPink(1.0f));
        MeasurementSessionTestAccess::set(s.phase(), MeasurementPhase::computing());
        MeasurementSessionTestAccess::setAlways(s.busSweepResults(), {result(rig.left(), -10.0f)});
        c.setup(rig);
        // Read after the setup, so in the first case this is the foreign operation's id. A refused
        // sweep must neither clear nor replace it.
        const auto operation = s.operationID().get();
        ASSERT_TRUE(rig.run(s.measureAllBuses()));
        EXPECT_EQ(s.phase().get(), c.phase);
        EXPECT_EQ(s.busSweepResults().get().size(), 1u);
        EXPECT_EQ(s.operationID().get(), operation);
        // No isolation was requested, not even one that was released again, so the refusal came
        // before the sweep touched the controller.
        EXPECT_TRUE(rig.controller->isolations.empty());
        EXPECT_EQ(s.selectedBusID().get(), rig.left().id);
    }
}

TEST(MeasurementBusSweep, ACancelDuringTheSettleMeasuresNothing) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    MeasurementSessionTestAccess::set(s.micCalibration(), MicCalibrationState::passedPink(1.0f));
    // The solo sits on the bus that is not being swept, so a sweep that isolated its bus by
    // rewriting solo flags would be noticed at the end.
    rig.right().isSoloed = true;
    int steps = 0;
    ASSERT_TRUE(rig.run(s.measureAllBuses(), [&] {
        if (++steps == 10) s.cancel();  // 100 ms into the first bus's 200 ms settle
    }));
    EXPECT_TRUE(s.positions().get().empty());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::idle()) << "a cancel is not a failure";
    // Cancelling must also end the operation and stop the input engine; a leftover operation would
    // make the next sweep refuse, as the first case of the refusal test shows.
    EXPECT_FALSE(s.isOperationActive());
    EXPECT_EQ(rig.input.runningEngineCount(), 0u);
    // Isolated for the settle, the isolation gone with the sweep; the user's solo never moved.
    EXPECT_EQ(rig.controller->isolations, (std::vector<std::optional<Uuid>>{rig.left().id, std::nullopt}));
    EXPECT_FALSE(rig.left().isSoloed);
    EXPECT_TRUE(rig.right().isSoloed);
}

// The fault is injected from the step callback, which watches the session until the second bus is
// under way. The sweep then has to fail with the bus named, and keep what it had already measured.
TEST(MeasurementBusSweep, ADropoutOnOneBusFailsTheSweepsNamingThatBus) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    MeasurementSessionTestAccess::set(s.micCalibration(), MicCalibrationState::passedPink(1.0f));
    bool lost = false;
    ASSERT_TRUE(rig.run(s.measureAllBuses(), [&] {
        // The second bus's device loses three cycles while its sweep plays.
        const auto& p = s.phase().get();
        // The wait for progress of 0.3 puts the loss inside the second bus's run and not at its
        // start. The phase is checked for being active before its progress is read, and the flag
        // limits the loss to one.
        if (lost || !p.isActive() || p.progress() < 0.3 || s.selectedBusID().get() != rig.right().id) return;
        rig.machine.hardware.loseCycles(rig.rightDevice, 3);
        lost = true;
    }));
    // Without this check a sweep that never met the condition would fail further down with a
    // misleading message mismatch.
    ASSERT_TRUE(lost);
    const std::string message = s.phase().get().message();
    // Finding the text at position 0 is a starts-with test. It stops at the opening bracket, so
    // the detail that follows there is not pinned.
    EXPECT_EQ(message.rfind("Measurement failed: Selected output ran out of audio; measurement discarded (", 0), 0u)
        << message;
    // The suffix length is taken from the string itself because the curly quotes occupy several
    // bytes each in UTF-8, so counting visible characters would cut in the wrong place.
    EXPECT_EQ(message.substr(message.size() - std::string(" (bus \u201cRight\u201d)").size()), " (bus \u201cRight\u201d)");
    EXPECT_EQ(s.busSweepResults().get().size(), 1u);  // the first bus's stays
}

// The proposal lowers the louder bus of each low-pass and high-pass pair to the level of the
// quieter one. The test goes from one pair, to two pairs sharing a bus, to inputs that give no
// pair.
TEST(MeasurementBusSweep, ProposalPairsLowWithHighPassedBusesAndMergesTheirOffsets) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    // These buses all cross at the default 80 Hz where they have a crossover. The 56 to 112 Hz in
    // the notes is 0.7 to 1.4 times that.
    const auto sub = bus("Sub", Filter::lowPass), mains = bus("Mains", Filter::highPass),
               wide = bus("Wide", Filter::highPass), sub2 = bus("Sub2", Filter::lowPass), plain = bus("Plain");

    // The Part's own example, and the order of the note's two names.
    MeasurementSessionTestAccess::setAlways(s.busSweepResults(), {result(sub, -18.24f), result(mains, -21.0f)});
    AlignmentProposal p = s.makeAlignmentProposal({sub, mains});
    EXPECT_EQ(p.notes, std::vector<std::string>{"Sub / Mains overlap 56\u2013112 Hz: -18.2 vs -21.0 dB"});
    // The offset is -21.0 - (-18.24) = -2.76 dB, taken from the unrounded level; the note's
    // rounded -18.2 would give -2.8. The tolerance absorbs float error.
    EXPECT_NEAR(p.gainOffsetsDb.at(sub.id), -2.76f, 1e-4f);
    // The quieter bus is present with an offset of zero, not absent from the map.
    EXPECT_EQ(p.gainOffsetsDb.at(mains.id), 0.0f);
    EXPECT_TRUE(p.peqCuts.empty());  // flat curves need no cuts
    p = s.makeAlignmentProposal({mains, sub});
    EXPECT_EQ(p.notes, std::vector<std::string>{"Mains / Sub overlap 56\u2013112 Hz: -21.0 vs -18.2 dB"});

    // Sub is the louder member of two pairs; two high-passed buses make no pair.
    MeasurementSessionTestAccess::setAlways(s.busSweepResults(), {result(sub, -10.0f), result(mains, -14.0f), result(wide, -12.0f)});
    // Against Mains the sub needs -4 dB, against Wide only -2 dB. The merged offset is the deeper
    // of the two, not their sum of -6 and not the last one computed.
    p = s.makeAlignmentProposal({sub, mains, wide});
    EXPECT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.gainOffsetsDb, (std::map<Uuid, float>{{sub.id, -4.0f}, {mains.id, 0.0f}, {wide.id, 0.0f}}));

    struct Case {
        const char* name;
        std::vector<OutputBusConfig> buses;
    };
    // Mains has no result in this set, while the two low-passed buses differ by 4 dB, so pairing
    // them by mistake would produce a visible offset.
    MeasurementSessionTestAccess::setAlways(s.busSweepResults(), {result(sub, -10.0f), result(sub2, -14.0f), result(plain, -12.0f)});
    for (const Case& c : {Case{"one bus", {sub}}, Case{"two low-passed", {sub, sub2}}, Case{"no crossover", {sub, plain}},
                          Case{"no result", {sub2, mains}}, Case{"no overlap", {sub, bus("Zero", Filter::highPass, 0.0f)}}}) {
        SCOPED_TRACE(c.name);
        p = s.makeAlignmentProposal(c.buses);
        EXPECT_TRUE(p.notes.empty());
        EXPECT_TRUE(p.gainOffsetsDb.empty());
    }
}

TEST(MeasurementBusSweep, CutsAreClampedAndSmallOnesDropped) {
    struct Case {
        float q, gain;
        std::optional<std::pair<float, float>> kept;  // q, gain
    };
    // The rows trace both limits. A gain of -0.5 dB is dropped while -0.51 is kept, -9 is held at
    // -6, and a boost is dropped altogether. Q is held between 0.7 and 4, so 0.5 becomes 0.7 and 6
    // becomes 4.
    for (const Case& c : {Case{1.0f, -0.5f, std::nullopt}, Case{1.0f, -0.51f, {{1.0f, -0.51f}}},
                          Case{1.0f, -9.0f, {{1.0f, -6.0f}}}, Case{1.0f, 2.0f, std::nullopt},
                          Case{0.5f, -3.0f, {{0.7f, -3.0f}}}, Case{6.0f, -3.0f, {{4.0f, -3.0f}}}}) {
        SCOPED_TRACE(::testing::Message() << "q " << c.q << " gain " << c.gain);
        const CorrectionBand designed(250.0f, c.q, c.gain);
        const auto cut = MeasurementSession::alignmentCut(designed);
        // This must be fatal, because the lines below dereference the expected pair once a cut
        // exists.
        ASSERT_EQ(cut.has_value(), c.kept.has_value());
        if (!cut) continue;
        EXPECT_EQ(cut->q(), c.kept->first);
        EXPECT_EQ(cut->gainDb(), c.kept->second);
        EXPECT_EQ(cut->frequency(), 250.0f);
        EXPECT_EQ(cut->filterType(), designed.filterType());
        // The cut is a new band with its own id, although frequency and filter type are carried
        // over from the designed one.
        EXPECT_NE(cut->id(), designed.id());
    }
}

TEST(MeasurementBusSweep, SNRGate) {
    // The limit itself passes: exactly 20 dB is not refused.
    EXPECT_EQ(MeasurementSession::busSweepSNRRefusal("Sub", 20.0f), std::nullopt);
    EXPECT_EQ(MeasurementSession::busSweepSNRRefusal("Sub", 12.34f), "Sub: SNR 12.3 dB is below 20 dB");
    // The decision uses the raw value, the text a rounded one. 19.95 is below 20 and so refused,
    // even though it prints as 20.0.
    EXPECT_EQ(MeasurementSession::busSweepSNRRefusal("Sub", 19.95f), "Sub: SNR 20.0 dB is below 20 dB");
    // A missing SNR is refused like a very low one and is reported as -120.0 dB.
    EXPECT_EQ(MeasurementSession::busSweepSNRRefusal("Sub", std::nullopt), "Sub: SNR -120.0 dB is below 20 dB");
    // NaN compares false with everything, so a bare "less than 20" check would let it pass. The
    // gate has to refuse it explicitly or by a negated comparison.
    EXPECT_TRUE(MeasurementSession::busSweepSNRRefusal("Sub", NAN));
}

// One session is taken through the whole life of a trial, so each block starts from the state the
// block before it left. The left bus starts without EQ and the right one with its own, to cover
// both kinds of restore.
TEST(MeasurementBusSweep, TrialAppliesDiscardsAndKeeps) {
    MeasurementSessionRig rig;
    MeasurementSession& s = *rig.session;
    auto& fake = *rig.controller;
    fake.acceptPEQ = true;
    // The keys are in a different order from the text the session writes for the left bus, so even
    // a harmless rewrite of this EQ would show up in the comparisons.
    const std::string rightEQ = R"([{"gain":-2,"q":1,"freq":1000,"type":"peaking"}])";
    rig.right().userBands = PEQBandText(rightEQ);
    rig.right().volumeDb = -1.0f;
    const Uuid left = rig.left().id, right = rig.right().id;

    s.discardAlignmentProposal();  // nothing tried yet
    s.applyAlignmentProposal();    // nothing proposed yet
    EXPECT_FALSE(SessionAccess::proposalBaselineBuses(s));
    EXPECT_FALSE(s.hasProposalBaseline().get());
    EXPECT_FALSE(s.proposalApplied().get());

    AlignmentProposal proposal;
    // The random ids belong to no bus and must be skipped without effect, both here and in the
    // cuts.
    proposal.gainOffsetsDb = {{left, -2.0f}, {right, 0.0f}, {Uuid::random(), -5.0f}};
    proposal.peqCuts = {{left, {CorrectionBand(60.0f, 2.0f, -3.0f)}}, {Uuid::random(), {CorrectionBand(60.0f, 2.0f, -3.0f)}}};
    MeasurementSessionTestAccess::setAlways(s.alignmentProposal(), proposal);
    fake.master = -8.0f;
    // The counter is cleared so that the count checked below belongs to this one apply.
    fake.volumeTrials = 0;
    s.applyAlignmentProposal();
    EXPECT_TRUE(s.proposalApplied().get());
    ASSERT_TRUE(SessionAccess::proposalBaselineBuses(s));
    // Both buses are noted in the baseline, although the trial alters only the left one.
    EXPECT_EQ(SessionAccess::proposalBaselineBuses(s)->size(), 2u);
    EXPECT_EQ(SessionAccess::proposalBaselineMaster(s), -8.0f);
    EXPECT_TRUE(s.hasProposalBaseline().get());
    EXPECT_EQ(fake.volumeTrials, 1);  // only the non-zero offset of a bus that exists
    EXPECT_EQ(fake.onTrial.size(), 1u);  // tried beside what the user set, never through the user's edits
    EXPECT_EQ(rig.left().volumeDb, -2.0f);
    EXPECT_EQ(rig.right().volumeDb, -1.0f);
    EXPECT_EQ(rig.left().userBands, std::optional<std::string>(R"([{"freq":60,"gain":-3,"q":2,"type":"peaking"}])"));
    EXPECT_EQ(rig.right().userBands, rightEQ);
    EXPECT_EQ(fake.master, -8.0f);

    // Discard: volumes, EQ texts (none stays none) and the master as before.
    fake.master = -20.0f;
    // A recorded after-curve is planted, since a discard has to clear it together with the applied
    // flag.
    MeasurementSessionTestAccess::setAlways(s.proposalAfter(), FrequencyResponse());
    s.discardAlignmentProposal();
    EXPECT_FALSE(s.proposalApplied().get());
    EXPECT_FALSE(s.proposalAfter().get());
    EXPECT_EQ(rig.left().volumeDb, 0.0f);
    EXPECT_EQ(rig.right().volumeDb, -1.0f);
    EXPECT_FALSE(rig.left().userBands);
    EXPECT_EQ(rig.right().userBands, rightEQ);
    EXPECT_EQ(fake.master, -8.0f);
    EXPECT_TRUE(fake.onTrial.empty());
    EXPECT_TRUE(SessionAccess::proposalBaselineBuses(s));  // a discard keeps the baselines
    EXPECT_TRUE(s.hasProposalBaseline().get());

    // Keep after a discard: tried again, with the buses at their baseline.
    s.keepAlignmentProposal();
    EXPECT_TRUE(s.proposalApplied().get());
    // Keeping drops the noted buses and the master, and the observable flag follows them.
    EXPECT_FALSE(SessionAccess::proposalBaselineBuses(s));
    EXPECT_FALSE(SessionAccess::proposalBaselineMaster(s));
    EXPECT_FALSE(s.hasProposalBaseline().get());
    EXPECT_EQ(rig.left().volumeDb, 0.0f);

    // Apply twice: the second trial's baseline is the adjusted bus; a cut that
    // cannot be merged leaves that bus's EQ alone.
    rig.right().userBands = PEQBandText("not band text");
    proposal.peqCuts[right] = {CorrectionBand(90.0f, 2.0f, -3.0f)};
    MeasurementSessionTestAccess::setAlways(s.alignmentProposal(), proposal);
    s.applyAlignmentProposal();
    s.applyAlignmentProposal();
    // The offsets add up: 0 to -2 on the first apply, then -2 to -4 on the second. The baseline
    // checked next is therefore -2, the state just before the second apply.
    EXPECT_EQ(rig.left().volumeDb, -4.0f);
    EXPECT_EQ(SessionAccess::proposalBaselineBuses(s)->front().volumeDb, -2.0f);
    EXPECT_EQ(rig.right().userBands, "not band text");
    // Whatever the session noted, a discard goes back to what the user set.
    s.discardAlignmentProposal();
    // The volume returns to 0, not to the -2 held in the second baseline.
    EXPECT_EQ(rig.left().volumeDb, 0.0f);
    EXPECT_FALSE(rig.left().userBands);

    // Without a combined curve there is nothing to record, and the after-curve stays empty.
    MeasurementSessionTestAccess::setAlways(s.combinedSixthOctave(), std::nullopt);
    s.recordProposalAfter();
    EXPECT_FALSE(s.proposalAfter().get());
    const FrequencyResponse combined({100.0f}, {-3.0f}, 48000.0);
    MeasurementSessionTestAccess::setAlways(s.combinedSixthOctave(), combined);
    s.recordProposalAfter();
    EXPECT_EQ(s.proposalAfter().get(), combined);
}

}  // namespace
}  // namespace veltro
