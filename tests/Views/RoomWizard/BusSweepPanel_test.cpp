// The measuring step's bus sweeps and alignment proposal: a "Sub" low-passed and a "Main"
// high-passed at 80 Hz, Sub 3 dB louder in the room, a calibration file loaded into the session.
#include "Views/RoomWizard/MeasureStepFixture.hpp"

#include <QPushButton>
#include <QScrollArea>

#include <fstream>
#include <memory>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/Analysis/BusSweepAnalysis.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/BusSweepPanel.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// One band of EQ text that setUpRoom puts on Main. Discard has to bring back exactly this string,
// as the tests compare the text itself, not the bands parsed from it. Sub gets no EQ, so the two
// buses cover both cases: text to restore and nothing to leave behind.
constexpr const char* kMainEQ = R"([{"type":"peaking","freq":1000,"q":1,"gain":-2}])";
constexpr double kMainRoomGain = 0.70794578;  // -3 dB

// The helpers turn the panel into plain strings (rows, label texts, four button flags), so a test
// can compare a whole state at once. Call prepare() for a simulated room with two buses, or open()
// alone when the test writes the session's values itself; the reading helpers need the panel that
// open() finds.
class BusSweepPanelTest : public MeasureStepFixture {
protected:
    // Builds the room before the wizard exists: the two buses first, then Main's EQ, then the
    // microphone and the paths to it, and processing last so that it starts with the finished
    // setup.
    void setUpRoom() {
        sub = addBus("Sub", "sim:sub", CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 4});
        main = addBus("Main", "sim:main", CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4});
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        // Main was added last, so it is taken from the back of the list. The edit is made on a
        // copy, and the whole list is then written back.
        buses.back().userBands = PEQBandText(kMainEQ);
        TestWrite::set(state().buses().outputBusConfigs, buses);
        microphone = addMicrophone();
        // The two paths differ only in device and gain. Sub arrives at 1.0 and Main at about
        // 0.708, and 20·log10(0.708) is about -3 dB, so the proposal has a level difference to
        // correct.
        placeMicrophone({SimulatedRoomPath{"sim:sub", {1.0f}, 1.0, 0.004, {0}},
                         SimulatedRoomPath{"sim:main", {1.0f}, kMainRoomGain, 0.004, {0}}});
        startProcessingAndSettle();
    }

    void open() {
        openWizard(3, QSize(1100, 760));
        // Without a third step the panel stays null, and the helpers below can't be used.
        if (step3 != nullptr) panel = byName<BusSweepPanel>(step3, "busSweepPanel");
    }

    // A flat calibration file loaded into the session.
    void loadCalibration() {
        const std::filesystem::path file = machine().folders.path() / "flat mic.txt";
        std::ofstream out(file);
        // The header line opens with a quote that is never closed; the frequency and level pairs
        // follow, separated by tabs. Each level is 0.0, so the calibration adds no level
        // difference of its own to that of the room.
        out << "\"Sens Factor =0.0dB\n";
        for (int hz : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}) out << hz << "\t0.0\n";
        // Closed before the load, so that the buffered text is on disk when the session reads the
        // file.
        out.close();
        // The load is an operation of the session: it has to be awaited, and the events pumped,
        // before its result is read below.
        wizard->presenter().awaitOperation(sessionOf(wizard->presenter()).loadMicCalibrationFile(file));
        pump();
        ASSERT_TRUE(sessionOf(wizard->presenter()).micCalibration().get().isPassed())
            << sessionOf(wizard->presenter()).micCalibration().get().displayName();
    }

    // The order matters: the microphone must exist before the wizard opens, and the session is
    // reached through the wizard's presenter. Input device, sweep length and level are written
    // straight into the session instead of through the step's controls.
    void prepare() {
        setUpRoom();
        open();
        MeasurementSession& session = sessionOf(wizard->presenter());
        // front() needs a list that isn't empty; setUpRoom has added the microphone by now.
        MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
        MeasurementSessionTestAccess::set(session.sweepDurationSecs(), 2.0f);
        MeasurementSessionTestAccess::set(session.signalLevelDb(), -20.0f);
        loadCalibration();
        pump();
    }

    // Row texts shown: "name|SNR text|colour".
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (QWidget* row : allByName<QWidget>(panel, "busSweepRow")) {
            // isVisibleTo(panel) asks whether the row would show if the panel did, so a hidden
            // group around the panel doesn't empty the list. Rows that are themselves hidden are
            // left out.
            if (!row->isVisibleTo(panel)) continue;
            auto* snr = byName<RoleLabel>(row, "busSweepSNR");
            out.push_back(byName<RoleLabel>(row, "busSweepName")->text().toStdString() + "|" +
                          snr->text().toStdString() + "|" + std::string(colorRoleName(snr->role())));
        }
        return out;
    }
    std::vector<std::string> shownTexts(const char* name) const {
        std::vector<std::string> out;
        for (QLabel* label : allByName<QLabel>(panel, QString::fromLatin1(name)))
            if (label->isVisibleTo(panel)) out.push_back(label->text().toStdString());
        return out;
    }
    // "1"/"0" for Apply, Re-measure, Keep, Discard.
    std::string buttons() const {
        // The place in the string is fixed, so "1000" means that only Apply can be pressed and
        // "0111" that everything but Apply can. This reads the enabled state alone; whether a
        // button is shown has to be checked separately.
        std::string out;
        for (QPushButton* b : {byName<QPushButton>(panel, "alignmentApply"), byName<QPushButton>(panel, "alignmentRemeasure"), byName<QPushButton>(panel, "alignmentKeep"), byName<QPushButton>(panel, "alignmentDiscard")})
            out += b->isEnabled() ? '1' : '0';
        return out;
    }
    // Looks the bus up in the current list on each call, so the result reflects the latest Apply,
    // Discard or profile load. To compare across such a change, copy the value first. An unknown
    // id throws instead of giving a default bus that might pass a check.
    const OutputBusConfig& config(const Uuid& id) {
        for (const OutputBusConfig& c : state().buses().outputBusConfigs.get())
            if (c.id == id) return c;
        throw std::out_of_range("bus");
    }
    // What addBus returned, kept mainly for the ids. These copies don't follow later changes;
    // Main's, for example, lacks the EQ text that setUpRoom adds afterwards. Use config() for
    // current values.
    OutputBusConfig sub{"", ""};
    OutputBusConfig main{"", ""};
    AudioObjectID microphone = 0;
    BusSweepPanel* panel = nullptr;
};

// One continuous run in which each stage starts from the state the last one left: sweep, Apply,
// Re-measure, Discard, then a second Apply whose re-measure fails halfway. Moving or removing a
// stage changes what the later ones begin with.
TEST_F(BusSweepPanelTest, SweepApplyRemeasureAndDiscardTheProposal) {
    prepare();
    MeasurementSession& session = sessionOf(wizard->presenter());
    ASSERT_TRUE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled());
    // Set before the sweep, so that the check after it can tell whether the sweep touched the
    // name.
    wizard->presenter().setPositionLabel("Sofa");

    click(byName<QPushButton>(step3, "measureAllBusesButton"));
    EXPECT_TRUE(measuring());
    EXPECT_EQ(byName<MeasureRunButton>(step3, "measureButton")->text(), QStringLiteral("Measuring..."));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << session.phase().get().displayName();
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "Sofa") << "the sweep of all buses leaves the name";
    EXPECT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    const std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    // rfind with position 0 tests for a prefix. The SNR figure is left open because it comes out
    // of the simulated measurement; the colour at the end of the row is checked instead.
    EXPECT_EQ(shown[0].rfind("Sub|SNR ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1].rfind("Main|SNR ", 0), 0u) << shown[1];
    for (const std::string& row : shown) EXPECT_TRUE(row.ends_with("|green")) << row;
    ASSERT_TRUE(byName<QWidget>(panel, "alignmentProposalBlock")->isVisible());
    ASSERT_TRUE(session.alignmentProposal().get());
    // A copy, because the offsets are compared with the buses after Apply, and later sweeps
    // replace or clear the session's own proposal.
    const AlignmentProposal proposal = *session.alignmentProposal().get();
    std::vector<std::string> gainRows;
    // The expected rows come from the text function itself, so this comparison only shows that the
    // panel displays them unchanged. The two checks after it pin the content: a single row, and it
    // lowers Sub.
    for (const auto& row : roomwizard::alignmentGainRows(proposal, state().buses().outputBusConfigs.get())) gainRows.push_back(row.text);
    EXPECT_EQ(shownTexts("alignmentGainRow"), gainRows);
    ASSERT_EQ(shownTexts("alignmentGainRow").size(), 1u);
    EXPECT_EQ(shownTexts("alignmentGainRow")[0].rfind("Sub: -", 0), 0u) << "the louder bus is lowered";
    EXPECT_EQ(shownTexts("alignmentNote"), proposal.notes);
    EXPECT_EQ(buttons(), "1000");
    EXPECT_FALSE(byName<RoleLabel>(panel, "alignmentBeforeAfter")->isVisible());

    // Apply: the live copy.
    const std::optional<FrequencyResponse> pretrial = session.proposalBefore().get();
    // Taken before Apply. The before/after line must still start from this curve once the trial
    // has been measured.
    ASSERT_TRUE(pretrial);
    const float subBefore = config(sub.id).volumeDb, mainBefore = config(main.id).volumeDb;
    // After a Discard: no trial on the buses, their volumes and EQ texts as before it.
    const auto expectDiscarded = [&] {
        // Used after both Discards. Volumes alone wouldn't be enough, since a trial may also
        // change the EQ: Main must have its own text again, and Sub must have no EQ at all.
        EXPECT_FALSE(session.proposalApplied().get());
        EXPECT_FLOAT_EQ(config(sub.id).volumeDb, subBefore);
        EXPECT_FLOAT_EQ(config(main.id).volumeDb, mainBefore);
        EXPECT_EQ(config(main.id).userBands, std::optional<std::string>(kMainEQ));
        EXPECT_FALSE(config(sub.id).hasPEQ());
    };
    click(byName<QPushButton>(panel, "alignmentApply"));
    pump();
    EXPECT_TRUE(session.proposalApplied().get());
    // A bus that isn't in the map has no offset and counts as 0 dB, so the same volume check works
    // for both buses.
    auto offset = [&](const Uuid& id) {
        const auto it = proposal.gainOffsetsDb.find(id);
        return it == proposal.gainOffsetsDb.end() ? 0.0f : it->second;
    };
    // Rules out a zero offset for Sub; with one, the volume check that follows would pass even if
    // Apply did nothing.
    EXPECT_LT(offset(sub.id), 0.0f);
    EXPECT_FLOAT_EQ(config(sub.id).volumeDb, subBefore + offset(sub.id));
    EXPECT_FLOAT_EQ(config(main.id).volumeDb, mainBefore + offset(main.id));
    EXPECT_EQ(buttons(), "0111");

    // Re-measure: while the list is empty the group keeps only the trial and its Keep and Discard,
    // then the trial's sweep is the "after".
    click(byName<QPushButton>(panel, "alignmentRemeasure"));
    pump();
    EXPECT_TRUE(measuring());
    EXPECT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    // Starting the sweep has cleared the earlier results, so what keeps the group visible here is
    // the trial.
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(byName<QWidget>(panel, "alignmentProposalParts")->isVisible());
    EXPECT_TRUE(byName<RoleLabel>(panel, "alignmentTrialNotice")->isVisible());
    // Re-measure is off while the sweep runs, but Keep and Discard stay usable, so the trial can
    // be ended at this point too.
    EXPECT_EQ(buttons(), "0011");
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << session.phase().get().displayName();
    ASSERT_TRUE(session.combinedSixthOctave().get());
    // The new sweep must not become the "before", or the line would compare the trial with itself.
    EXPECT_EQ(session.proposalBefore().get(), pretrial) << "the curve the applied proposal came from";
    ASSERT_TRUE(byName<RoleLabel>(panel, "alignmentBeforeAfter")->isVisible());
    EXPECT_TRUE(byName<QWidget>(panel, "alignmentProposalParts")->isVisible());
    EXPECT_FALSE(byName<RoleLabel>(panel, "alignmentTrialNotice")->isVisible());
    const std::string line = byName<RoleLabel>(panel, "alignmentBeforeAfter")->text().toStdString();
    EXPECT_EQ(line, roomwizard::alignmentBeforeAfterText(*pretrial, *session.combinedSixthOctave().get()));
    // Makes sure the two means differ. If they were equal, the text check above couldn't tell the
    // two curves apart.
    EXPECT_NE(roomwizard::alignmentBandMean(*pretrial), roomwizard::alignmentBandMean(*session.combinedSixthOctave().get()));
    EXPECT_EQ(buttons(), "0111");
    EXPECT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    // The narrow pane wraps the rows of buttons instead of clipping the page.
    ASSERT_TRUE(wizard->showsSplitLayout());
    // Checked only in the split layout, where the pane is narrow. A page wider than the viewport
    // would be cut off at the side.
    EXPECT_LE(pageOf(wizard, 3)->width(), byName<QScrollArea>(wizard, "wizardScroll")->viewport()->width());
    capture(window.get(), QStringLiteral("RoomWizard-step3-proposal"));

    // Discard: volumes and EQ texts back, the proposal as proposed.
    click(byName<QPushButton>(panel, "alignmentDiscard"));
    pump();
    expectDiscarded();
    // The proposal outlives Discard, so Apply is available again; the stage below depends on that.
    EXPECT_EQ(buttons(), "1000");
    EXPECT_FALSE(byName<RoleLabel>(panel, "alignmentBeforeAfter")->isVisible());

    // A re-measure in which Main is drowned in noise: only Sub's row and no proposal, but the trial
    // is still on the buses and Discard takes it back.
    click(byName<QPushButton>(panel, "alignmentApply"));
    pump();
    // Copies of the buses with the trial on them, to be compared after the failed sweep.
    const OutputBusConfig subTried = config(sub.id);
    const OutputBusConfig mainTried = config(main.id);
    // The trial must have changed at least one value. Otherwise the later checks that it is still
    // on the buses would hold without any trial.
    ASSERT_TRUE(subTried.hasPEQ() || subTried.volumeDb != subBefore || mainTried.volumeDb != mainBefore ||
                mainTried.userBands != std::optional<std::string>(kMainEQ))
        << "the trial's cuts or offsets on the buses";
    click(byName<QPushButton>(panel, "alignmentRemeasure"));
    bool noisy = false;
    // The noise starts when the first result is in, which is after Sub has passed and before Main
    // has a result. The flag lets this happen once, and the assertion after the wait proves that
    // it did happen.
    ASSERT_TRUE(advanceUntil([&] {
        if (!noisy && session.busSweepResults().get().size() == 1) {
            microphoneInput().microphone(microphone)->setNoise(0.2, 7);
            noisy = true;
        }
        return !measuring();
    }, 30s));
    ASSERT_TRUE(noisy);
    EXPECT_EQ(session.phase().get().phaseCase(), MeasurementPhase::Case::error);
    EXPECT_NE(session.phase().get().message().find("20 dB"), std::string::npos) << "[" << session.phase().get().message() << "]";
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].rfind("Sub|", 0), 0u);
    // One bus out of two gives neither a proposal nor an "after" curve, so the panel must fall
    // back to the trial notice.
    EXPECT_FALSE(session.alignmentProposal().get());
    EXPECT_FALSE(session.proposalAfter().get());
    EXPECT_TRUE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled());
    ASSERT_TRUE(byName<QWidget>(panel, "alignmentProposalBlock")->isVisible());
    EXPECT_FALSE(byName<QWidget>(panel, "alignmentProposalParts")->isVisible());
    EXPECT_TRUE(byName<RoleLabel>(panel, "alignmentTrialNotice")->isVisible());
    EXPECT_FALSE(byName<RoleLabel>(panel, "alignmentBeforeAfter")->isVisible());
    EXPECT_EQ(buttons(), "0111");
    EXPECT_EQ(config(sub.id).userBands, subTried.userBands) << "the trial is still on the buses";
    // Compared exactly, not as approximate floats: nothing should have written these values since
    // they were copied.
    EXPECT_EQ(config(sub.id).volumeDb, subTried.volumeDb);
    EXPECT_EQ(config(main.id).userBands, mainTried.userBands);
    EXPECT_EQ(config(main.id).volumeDb, mainTried.volumeDb);
    capture(window.get(), QStringLiteral("RoomWizard-step3-trial-without-proposal"));
    click(byName<QPushButton>(panel, "alignmentDiscard"));
    pump();
    expectDiscarded();
    EXPECT_FALSE(byName<QWidget>(panel, "alignmentProposalBlock")->isVisible()) << "nothing left to keep or discard";
    EXPECT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible()) << "Sub's result stays";
}

// The stricter case of the failed re-measure: with no result and no proposal, the trial alone has
// to keep the group on screen, and Keep then has to remove that last reason.
TEST_F(BusSweepPanelTest, ATrialWhoseReMeasureHearsNothingStaysOnScreenUntilKept) {
    prepare();
    MeasurementSession& session = sessionOf(wizard->presenter());
    click(byName<QPushButton>(step3, "measureAllBusesButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
    ASSERT_TRUE(session.alignmentProposal().get()) << session.phase().get().displayName();
    const float subBefore = config(sub.id).volumeDb;
    click(byName<QPushButton>(panel, "alignmentApply"));
    pump();
    // Needed for the end of the test, which takes a volume different from subBefore as proof that
    // the trial was kept.
    ASSERT_NE(config(sub.id).volumeDb, subBefore);

    // Nothing can be heard any more: the sweep refuses Sub and leaves no result at all.
    microphoneInput().microphone(microphone)->setNoise(0.2, 7);
    click(byName<QPushButton>(panel, "alignmentRemeasure"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
    EXPECT_EQ(session.phase().get().phaseCase(), MeasurementPhase::Case::error);
    // The noise was there before the click, so even the first bus fails, unlike the run above,
    // where Sub still got its row.
    EXPECT_TRUE(session.busSweepResults().get().empty());
    ASSERT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(byName<RoleLabel>(panel, "alignmentTrialNotice")->isVisible());
    EXPECT_EQ(buttons(), "0111");

    // Keep instead: the trial stays and the group, empty, goes.
    click(byName<QPushButton>(panel, "alignmentKeep"));
    pump();
    EXPECT_NE(config(sub.id).volumeDb, subBefore);
    // Keep gives up the baseline, so there is no earlier state left for a Discard to go back to.
    EXPECT_FALSE(session.hasProposalBaseline().get());
    EXPECT_FALSE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
}

// Keep and Discard stand while the trial is on the buses and go with it, whatever ends it: Keep, or
// a profile load that puts the stored buses in its place (after which they would change nothing).
TEST_F(BusSweepPanelTest, TheTrialsButtonsGoWhenTheTrialIsGone) {
    prepare();
    MeasurementSession& session = sessionOf(wizard->presenter());
    // Saved before the sweep, so the profile holds the buses without a trial, and loading it later
    // replaces the tried values.
    ASSERT_TRUE(state().profiles().saveProfile("Room"));
    click(byName<QPushButton>(step3, "measureAllBusesButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
    ASSERT_TRUE(session.alignmentProposal().get()) << session.phase().get().displayName();
    // True only if both buttons are shown. buttons() can't stand in for this, because a hidden
    // button also has an enabled state.
    const auto shown = [&] {
        return byName<QPushButton>(panel, "alignmentKeep")->isVisibleTo(panel) &&
               byName<QPushButton>(panel, "alignmentDiscard")->isVisibleTo(panel);
    };
    // The profile load comes first because it puts the stored buses back, so the second round
    // starts from the same volumes. Keep leaves the tried values in place and therefore comes
    // last.
    for (const char* end : {"a profile load", "Keep"}) {
        SCOPED_TRACE(end);
        // Both ways of ending the trial leave the proposal marked as applied, which keeps Apply
        // off. In the second round the flag is cleared by hand so that Apply can be clicked again;
        // in the first it is still false.
        if (session.proposalApplied().get()) MeasurementSessionTestAccess::set(session.proposalApplied(), false);
        pump();
        const float subBefore = config(sub.id).volumeDb;
        click(byName<QPushButton>(panel, "alignmentApply"));
        pump();
        ASSERT_NE(config(sub.id).volumeDb, subBefore) << "on trial";
        EXPECT_EQ(buttons(), "0111");
        EXPECT_TRUE(shown());

        if (std::string(end) == "Keep") {
            click(byName<QPushButton>(panel, "alignmentKeep"));
        } else {
            std::string why;
            ASSERT_TRUE(state().profiles().loadProfile("Room", &why)) << why;
            EXPECT_EQ(config(sub.id).volumeDb, subBefore) << "the profile's buses, without the trial";
        }
        pump();
        EXPECT_FALSE(state().buses().hasTrial());
        // The trial is gone but the proposal still counts as applied: Apply stays off, and
        // Re-measure is the one button left.
        EXPECT_EQ(buttons(), "0100");
        EXPECT_FALSE(shown());
    }
}

// No buses and no sweep: the values go straight into the session, one at a time, so each check
// shows how the panel reacts to that value alone.
TEST_F(BusSweepPanelTest, ResultsAndProposalShowOutsideTextAsItIsAndFollowTheOperation) {
    addMicrophone();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    EXPECT_FALSE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    const ImpulseResponse ir(Uuid::random(), "x", 48000.0, {1.0f}, wallNow());
    // The name holds a tag, an ampersand and a %1, which rich text, a mnemonic or a QString
    // placeholder would alter. The one-sample response is just filler that the constructor needs.
    MeasurementSessionTestAccess::setAlways(session.busSweepResults(), {BusSweepResult(Uuid::random(), Uuid::random(), "<b>Sub</b> & %1", ir, FrequencyResponse(), 34.16f),
                                         BusSweepResult(Uuid::random(), Uuid::random(), "Main", ir, FrequencyResponse(), 19.95f)});
    pump();
    EXPECT_TRUE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    // The text is rounded to one decimal, so 34.16 reads 34.2 and 19.95 reads 20.0. The second row
    // is red all the same, so the colour must not be derived from the rounded text.
    EXPECT_EQ(rows(), (std::vector<std::string>{"<b>Sub</b> & %1|SNR 34.2 dB|green", "Main|SNR 20.0 dB|red"}));
    EXPECT_FALSE(byName<QWidget>(panel, "alignmentProposalBlock")->isVisible()) << "results without a proposal";

    // An empty proposal is still a proposal: the block appears and Apply is on, though there are
    // no gain rows or notes to list.
    MeasurementSessionTestAccess::setAlways(session.alignmentProposal(), AlignmentProposal{});
    pump();
    ASSERT_TRUE(byName<QWidget>(panel, "alignmentProposalBlock")->isVisible());
    EXPECT_TRUE(shownTexts("alignmentGainRow").empty());
    EXPECT_TRUE(shownTexts("alignmentNote").empty());
    EXPECT_EQ(buttons(), "1000");
    // While any operation id is set, all four buttons are off, whatever the state of the proposal.
    MeasurementSessionTestAccess::set(session.operationID(), Uuid::random());
    pump();
    EXPECT_EQ(buttons(), "0000");
    MeasurementSessionTestAccess::set(session.proposalApplied(), true);
    pump();
    EXPECT_EQ(buttons(), "0000") << "applied, but nothing on trial: no Keep or Discard";
    MeasurementSessionTestAccess::set(session.operationID(), std::nullopt);
    MeasurementSessionTestAccess::set(session.proposalBefore(), FrequencyResponse({1000.0f}, {-6.0f}, 48000.0));
    pump();
    EXPECT_FALSE(byName<RoleLabel>(panel, "alignmentBeforeAfter")->isVisible()) << "no after yet";
    // Its single point lies at 50 Hz, below the 100 Hz to 8 kHz range of the mean. With no point
    // in range the mean reads 0.0 dB, not -6.0, while the "before" point at 1 kHz counts and gives
    // -6.0 dB.
    MeasurementSessionTestAccess::set(session.proposalAfter(), FrequencyResponse({50.0f}, {-6.0f}, 48000.0));
    pump();
    EXPECT_EQ(byName<RoleLabel>(panel, "alignmentBeforeAfter")->text(), QString::fromUtf8("Before/after mean 100 Hz\u20138 kHz: -6.0 dB \u2192 0.0 dB"));

    // A proposal that changes nothing puts nothing on trial: there is nothing to keep or discard.
    MeasurementSessionTestAccess::set(session.proposalApplied(), false);
    pump();
    // Goes through the real button this time. The proposal becomes applied, but with no change to
    // the buses there is no trial, so Keep and Discard stay hidden.
    click(byName<QPushButton>(panel, "alignmentApply"));
    pump();
    EXPECT_TRUE(session.proposalApplied().get());
    EXPECT_EQ(buttons(), "0100");
    EXPECT_FALSE(byName<QPushButton>(panel, "alignmentKeep")->isVisibleTo(panel));
    EXPECT_FALSE(byName<QPushButton>(panel, "alignmentDiscard")->isVisibleTo(panel));

    // The proposal is still set and applied, yet without results or a trial the group has to
    // disappear.
    MeasurementSessionTestAccess::setAlways(session.busSweepResults(), {});
    pump();
    EXPECT_FALSE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
}

}  // namespace
}  // namespace veltro::testing
