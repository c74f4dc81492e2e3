// The bus sweep with the real controller on simulated devices heard by one
// microphone: "Sub" low-passed and "Mains" high-passed at 80 Hz, Sub 3 dB
// louder in the room. The proposal against the buses' true responses, its
// trial on the live buses, discard and keep, and the user's solos through every
// way the sweep ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Models/ProgramMute.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "BusSweepRoom.hpp"
#include "support/BandTextResponse.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

using SessionAccess = MeasurementSessionTestAccess;

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr double kMainsRoomGain = testing::kSweepRoomMainsGain;
constexpr const char* kMainsEQ = testing::kSweepRoomMainsEQ;

struct SweepRig : testing::ControllerFixture {
    AudioObjectID sub = addDevice("sim:sub");
    AudioObjectID mid = addDevice("sim:mid");
    AudioObjectID mains = addDevice("sim:mains");
    SimulatedAudioInput input{hardware};
    DspAppState& state = makeController();
    std::shared_ptr<ControllerMeasurementDelegate> delegate = std::make_shared<ControllerMeasurementDelegate>(state);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    ExecutorWorkerPool pool{executor};
    std::shared_ptr<TaskContext> task;

    // Sub and Mains, with a third bus between them when `withMiddle`.
    explicit SweepRig(bool withMiddle = false) {
        play(0.1, 50.0);
        TestWrite::set(state.buses().outputBusConfigs, testing::sweepRoomBuses(withMiddle));
        state.processing().startProcessing();
        run(0.5);
        session->setController(delegate);
        session->setTaskSurroundings(executor, pool);
        testing::prepareSweepRoomSession(input, *session);
    }

    const OutputBusConfig& config(const std::string& name) const {
        for (const auto& c : state.buses().outputBusConfigs.get())
            if (c.name == name) return c;
        throw std::out_of_range(name);
    }
    Uuid id(const std::string& name) const { return config(name).id; }
    std::map<std::string, bool> soloFlags() const {
        std::map<std::string, bool> flags;
        for (const auto& c : state.buses().outputBusConfigs.get()) flags[c.name] = c.isSoloed;
        return flags;
    }

    // Runs the sweep to its end; `step` runs after every 10 ms.
    void sweep(const std::function<void()>& step = {}) {
        auto done = std::make_shared<bool>(false);
        task = TaskContext::make(executor, pool);
        startTask(testing::finishing(session->measureAllBuses(), done), task);
        for (int i = 0; i < 6000 && !*done; ++i) {
            executor.advance(10ms);
            if (i % 5 == 4) state.router().pollDiagnostics();
            if (step) step();
        }
        ASSERT_TRUE(*done);
    }

    // RMS in dB of what the device played over the last half second.
    double deviceLevelDb(AudioObjectID device) {
        hardware.setRecording(device, static_cast<std::size_t>(kRate / 2), true);
        run(1.0);
        const auto r = hardware.recording(device);
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < r.samples.size(); i += r.channels, ++n)
            sum += static_cast<double>(r.samples[i]) * static_cast<double>(r.samples[i]);
        return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(n, 1)));
    }
};

// The overlap level of a bus's true response: its crossover computed from the
// band text, its room gain, smoothed at a sixth octave on the measured grid.
float trueOverlapLevel(const MeasurementSession& session, const OutputBusConfig& bus, double roomGain,
                       const FrequencyResponse& grid, BusSweepAnalysis::Range range) {
    std::vector<float> frequencies = grid.frequencies;
    frequencies.front() = std::max(frequencies.front(), 1.0f);
    const auto crossover = testing::bandTextResponse(bus.crossover->toPEQJSON(), kRate, frequencies);
    EXPECT_TRUE(crossover);
    std::vector<float> levels(*crossover);
    for (float& l : levels) l = std::max(l + static_cast<float>(20.0 * std::log10(roomGain)), -400.0f);
    const FrequencyResponse response(grid.frequencies, levels, grid.sampleRate);
    const FrequencyResponse smoothed = session.engine().smoothOctave(response, 6.0f);
    return *BusSweepAnalysis::meanLevelDb(smoothed.frequencies, smoothed.magnitudesDb, range.lowerHz, range.upperHz);
}

TEST(MeasurementBusSweep, ProposesOffsetsThatMatchTheTrueResponsesAndTriesThemOnTheLiveBuses) {
    SweepRig rig;
    MeasurementSession& s = *rig.session;
    const auto soloBefore = rig.soloFlags();
    rig.sweep();
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    EXPECT_FALSE(s.isOperationActive());
    EXPECT_EQ(rig.soloFlags(), soloBefore);

    const auto& results = s.busSweepResults().get();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].busName(), "Sub");
    EXPECT_EQ(results[1].busName(), "Mains");
    for (const auto& r : results) EXPECT_GE(r.snrDb(), 20.0f);
    ASSERT_TRUE(s.combinedSixthOctave().get());
    EXPECT_EQ(s.proposalBefore().get(), s.combinedSixthOctave().get());

    ASSERT_TRUE(s.alignmentProposal().get());
    const AlignmentProposal proposal = *s.alignmentProposal().get();
    ASSERT_EQ(proposal.notes.size(), 1u);
    EXPECT_EQ(proposal.notes[0].rfind("Sub / Mains overlap 56\u2013112 Hz: ", 0), 0u) << proposal.notes[0];

    // The reference: the same measures over each bus's true response.
    const auto range = *BusSweepAnalysis::overlapRangeHz(80.0f, 80.0f);
    const std::map<Uuid, float> trueLevels{
        {rig.id("Sub"), trueOverlapLevel(s, rig.config("Sub"), 1.0, results[0].sixthOctave(), range)},
        {rig.id("Mains"), trueOverlapLevel(s, rig.config("Mains"), kMainsRoomGain, results[1].sixthOctave(), range)}};
    const auto expected = BusSweepAnalysis::attenuatingGainOffsets(trueLevels);
    ASSERT_EQ(proposal.gainOffsetsDb.size(), 2u);
    EXPECT_NEAR(proposal.gainOffsetsDb.at(rig.id("Sub")), expected.at(rig.id("Sub")), 0.5);
    EXPECT_LT(proposal.gainOffsetsDb.at(rig.id("Sub")), -1.0f);  // louder in the overlap, so lowered
    EXPECT_EQ(proposal.gainOffsetsDb.at(rig.id("Mains")), 0.0f);
    EXPECT_EQ(expected.at(rig.id("Mains")), 0.0f);
    for (const auto& [bus, cuts] : proposal.peqCuts) {
        ASSERT_FALSE(cuts.empty());
        for (const auto& band : cuts) {
            EXPECT_GE(band.q(), 0.7f);
            EXPECT_LE(band.q(), 4.0f);
            EXPECT_GE(band.gainDb(), -6.0f);
            EXPECT_LT(band.gainDb(), -0.5f);
        }
    }

    // Apply: the Sub device plays the offset and the cuts, the master is only recorded.
    const float master = rig.state.master().masterVolumeDb.get();
    const double subBefore = rig.deviceLevelDb(rig.sub);
    s.applyAlignmentProposal();
    EXPECT_TRUE(s.proposalApplied().get());
    const float subOffset = proposal.gainOffsetsDb.at(rig.id("Sub"));
    EXPECT_FLOAT_EQ(rig.config("Sub").volumeDb, subOffset);
    EXPECT_EQ(rig.config("Mains").volumeDb, 0.0f);
    double cutsAt50 = 0.0;
    if (proposal.peqCuts.count(rig.id("Sub"))) {
        const auto response = testing::bandTextResponse(
            correctionBandsToJSON(proposal.peqCuts.at(rig.id("Sub"))), kRate, {50.0f});
        ASSERT_TRUE(response);
        cutsAt50 = (*response)[0];
        EXPECT_TRUE(rig.config("Sub").userBands);
    }
    EXPECT_NEAR(rig.deviceLevelDb(rig.sub) - subBefore, static_cast<double>(subOffset) + cutsAt50, 0.3);
    if (proposal.peqCuts.count(rig.id("Mains"))) {
        EXPECT_NE(rig.config("Mains").userBands, std::optional<std::string>(kMainsEQ));
    }

    // Discard: volumes, EQ texts (Sub had none) and the master as they were.
    rig.state.master().setMasterVolume(-20.0f);
    s.recordProposalAfter();
    EXPECT_TRUE(s.proposalAfter().get());
    s.discardAlignmentProposal();
    EXPECT_FALSE(s.proposalApplied().get());
    EXPECT_FALSE(s.proposalAfter().get());
    EXPECT_EQ(rig.config("Sub").volumeDb, 0.0f);
    EXPECT_EQ(rig.config("Mains").volumeDb, 0.0f);
    EXPECT_FALSE(rig.config("Sub").hasPEQ());
    EXPECT_EQ(rig.config("Mains").userBands, std::optional<std::string>(kMainsEQ));
    EXPECT_EQ(rig.state.master().masterVolumeDb.get(), master);
    EXPECT_NEAR(rig.deviceLevelDb(rig.sub), subBefore, 0.1);

    // Keep after a second trial: the baselines go, the buses stay adjusted.
    s.applyAlignmentProposal();
    s.keepAlignmentProposal();
    EXPECT_TRUE(s.proposalApplied().get());
    EXPECT_FALSE(SessionAccess::proposalBaselineBuses(s));
    EXPECT_FALSE(SessionAccess::proposalBaselineMaster(s));
    s.discardAlignmentProposal();  // nothing left to go back to
    EXPECT_FLOAT_EQ(rig.config("Sub").volumeDb, subOffset);
    EXPECT_TRUE(s.proposalApplied().get());
}

TEST(MeasurementBusSweep, ASweepWithTheProposalOnTrialKeepsTheCurveItWasMadeFrom) {
    SweepRig rig;
    MeasurementSession& s = *rig.session;
    rig.sweep();
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    const std::optional<FrequencyResponse> pretrial = s.proposalBefore().get();
    ASSERT_TRUE(pretrial);

    // Applied: the trial sweep is the "after" only.
    s.applyAlignmentProposal();
    rig.sweep();
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    ASSERT_TRUE(s.combinedSixthOctave().get());
    EXPECT_NE(s.combinedSixthOctave().get(), pretrial) << "the trial changed what the room hears";
    EXPECT_EQ(s.proposalBefore().get(), pretrial);
    s.recordProposalAfter();
    EXPECT_EQ(s.proposalAfter().get(), s.combinedSixthOctave().get());

    // Discarded: the next sweep is a new "before".
    s.discardAlignmentProposal();
    rig.state.buses().updateBusVolume(rig.id("Mains"), -6.0f);
    rig.sweep();
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    EXPECT_EQ(s.proposalBefore().get(), s.combinedSixthOctave().get());
    EXPECT_NE(s.proposalBefore().get(), pretrial);

    // Kept: still on the live buses, so a sweep leaves the "before" as it was.
    const std::optional<FrequencyResponse> beforeKeep = s.proposalBefore().get();
    s.applyAlignmentProposal();
    s.keepAlignmentProposal();
    rig.state.buses().updateBusVolume(rig.id("Mains"), 0.0f);
    rig.sweep();
    ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
    EXPECT_NE(s.combinedSixthOctave().get(), beforeKeep);
    EXPECT_EQ(s.proposalBefore().get(), beforeKeep);
}

TEST(MeasurementBusSweep, TheUsersSolosStayAsTheyAreThroughAFailureAndACancel) {
    struct Case {
        const char* name;
        bool muteMiddle;
        bool cancel;
        std::size_t results;
    };
    for (const Case& c : {Case{"muted bus in the middle", true, false, 1}, Case{"cancel", false, true, 1}}) {
        SCOPED_TRACE(c.name);
        SweepRig rig(true);
        if (c.muteMiddle) rig.state.buses().toggleBusMute(rig.id("Mid"));
        rig.state.buses().updateBusSolo(rig.id("Mains"), true);
        const auto soloBefore = rig.soloFlags();
        bool cancelled = false;
        bool moved = false;
        rig.sweep([&] {
            moved = moved || rig.soloFlags() != soloBefore;
            if (!c.cancel || cancelled || rig.session->busSweepResults().get().size() != 1 ||
                !rig.session->phase().get().isActive())
                return;
            rig.session->cancel();
            cancelled = true;
        });
        // A failure is said; the user's own cancel is no failure.
        EXPECT_EQ(rig.session->phase().get().phaseCase(),
                  c.cancel ? MeasurementPhase::Case::idle : MeasurementPhase::Case::error);
        if (c.muteMiddle) {
            EXPECT_NE(rig.session->phase().get().message().find("Select an enabled, unmuted configured output bus"),
                      std::string::npos)
                << rig.session->phase().get().message();
        }
        EXPECT_EQ(rig.session->busSweepResults().get().size(), c.results);
        EXPECT_FALSE(rig.session->alignmentProposal().get());
        EXPECT_FALSE(rig.session->combinedSixthOctave().get());
        EXPECT_FALSE(rig.session->isOperationActive());
        EXPECT_FALSE(moved) << "a solo changed during the sweep";
        EXPECT_EQ(rig.soloFlags(), soloBefore);
        EXPECT_FALSE(rig.state.router().isolatedBus());
        EXPECT_EQ(rig.session->selectedBusID().get(), rig.id("Mid"));
    }
}

// "Measure all" with a bus's device unplugged beforehand names the device that is gone, not a
// restart that cannot help.
TEST(MeasurementBusSweep, ABusWhoseDeviceIsGoneIsNamedWithItsDevice) {
    SweepRig rig;
    rig.hardware.unplug(rig.sub);
    rig.run(1.0);
    ASSERT_EQ(rig.config("Sub").deviceID, 0u) << "the controller no longer lists the device";
    rig.sweep();
    const std::string said = rig.session->phase().get().message();
    EXPECT_NE(said.find("Sub: device 'sim:sub' is not connected. Connect it, then measure again"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Stop and start processing"), std::string::npos) << said;
}

// Every way the program stops a sweep's signal mutes the swept bus with its cause, said in the
// measurement's message (a cancel has none), in the one published list every surface reads, and in
// the status document; the mute is held apart from what is stored, stays until the user removes it,
// and a cleared panic says it. With the user's solo on that bus nothing plays, and the note says
// why; the Unmute plays it again.
TEST(MeasurementBusSweep, EveryWayTheSignalStopsMutesTheSweptBusWithItsCauseSaidEverywhere) {
    using Cause = ProgramMute::Cause;
    struct Case {
        const char* way;
        std::function<void(SweepRig&)> stop;
        Cause cause;
        bool soloSub;
        const char* message;  // what the measurement's message starts with; none for a cancel
    };
    const Case cases[] = {
        {"Cancel & Mute Test Bus", [](SweepRig& r) { r.session->cancel(); }, Cause::cancelled, false, nullptr},
        {"panic", [](SweepRig& r) { r.state.master().triggerPanic(); }, Cause::panic, false,
         "Measurement failed: Output settings changed; measurement discarded (bus \u201cSub\u201d)"},
        {"master mute", [](SweepRig& r) { r.state.master().toggleMasterMute(); }, Cause::masterMuted, false,
         "Measurement failed: Output settings changed; measurement discarded (bus \u201cSub\u201d)"},
        {"processing stopped, the user's solo on the bus",
         [](SweepRig& r) { r.state.processing().stopProcessing(true); }, Cause::processingStopped, true,
         "Measurement stopped: processing was stopped (bus \u201cSub\u201d)"},
        {"the bus's device lost", [](SweepRig& r) { r.hardware.unplug(r.sub); }, Cause::outputLost, false,
         "Measurement failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        SweepRig rig;
        const Uuid sub = rig.id("Sub");
        if (c.soloSub) rig.state.buses().updateBusSolo(sub, true);
        // What is stored, without the run's device numbers.
        const auto storedNow = [&] {
            auto buses = rig.state.buses().storedBuses();
            for (OutputBusConfig& bus : buses) bus.deviceID = 0;
            return buses;
        };
        const auto stored = storedNow();
        std::optional<std::int64_t> sweepStart;
        bool stopped = false;
        rig.sweep([&] {
            const MeasurementPhase& phase = rig.session->phase().get();
            if (stopped || phase.phaseCase() != MeasurementPhase::Case::playingSweep) return;
            if (!sweepStart) sweepStart = rig.executor.now();
            if (rig.executor.now() - *sweepStart < 1'000'000'000) return;
            ASSERT_EQ(rig.session->selectedBusID().get(), sub) << "1 s into the first sweep";
            c.stop(rig);
            stopped = true;
        });
        ASSERT_TRUE(stopped);

        const auto& mutes = rig.state.buses().programMutes.get();
        ASSERT_EQ(mutes.size(), 1u);
        EXPECT_EQ(mutes[0].bus, sub);
        EXPECT_EQ(mutes[0].cause, c.cause) << mutes[0].reason();
        EXPECT_TRUE(rig.config("Sub").isMuted);
        EXPECT_FALSE(rig.config("Mains").isMuted) << "only the swept bus";
        EXPECT_EQ(storedNow(), stored) << "held apart from what is stored";

        const std::string message = rig.session->phase().get().message();
        if (c.message) {
            EXPECT_EQ(rig.session->phase().get().phaseCase(), MeasurementPhase::Case::error);
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_NE(message.find(ProgramMute::heldSentence("Sub", c.soloSub)), std::string::npos) << message;
        } else {
            EXPECT_EQ(rig.session->phase().get().phaseCase(), MeasurementPhase::Case::idle) << message;
        }

        const auto status = ReadDocuments::build(ReadDocuments::gather(rig.state.apiGroups().readings)).status;
        for (const auto& bus : status["buses"]) {
            if (bus["name"] == "Sub") {
                EXPECT_EQ(bus["programMute"]["cause"], ProgramMute::causeText(c.cause));
                EXPECT_EQ(bus["programMute"]["note"], mutes[0].note(c.soloSub));
            } else {
                EXPECT_TRUE(bus["programMute"].is_null());
            }
        }

        // Whatever stopped it goes; the mute stays until the user removes it, and a cleared panic says it.
        if (rig.state.master().isPanicActive.get()) {
            rig.state.master().clearPanic();
            const auto& notice = rig.state.status().noticeMessage.get();
            ASSERT_TRUE(notice.has_value());
            EXPECT_NE(notice->find(mutes[0].noteFor("Sub", false)), std::string::npos) << *notice;
        }
        if (rig.state.master().isMasterMuted.get()) rig.state.master().toggleMasterMute();
        if (c.cause == Cause::outputLost) rig.sub = rig.hardware.replug(rig.sub);
        if (!rig.state.status().isProcessing.get()) rig.state.processing().startProcessing();
        rig.run(3.0);
        EXPECT_TRUE(rig.config("Sub").isMuted);
        ASSERT_EQ(rig.state.buses().programMutes.get().size(), 1u);
        EXPECT_LT(rig.deviceLevelDb(rig.sub), -100.0);
        // The soloed bus muted: nothing plays at all, as its note says.
        if (c.soloSub) {
            EXPECT_LT(rig.deviceLevelDb(rig.mains), -100.0);
        }

        rig.state.buses().toggleBusMute(sub);  // the Unmute of every surface
        EXPECT_TRUE(rig.state.buses().programMutes.get().empty());
        EXPECT_GT(rig.deviceLevelDb(rig.sub), -60.0) << "the Unmute plays it again";
    }
}

}  // namespace
}  // namespace veltro
