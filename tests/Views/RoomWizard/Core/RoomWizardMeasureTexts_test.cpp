/*
 * Pins the texts and rules of the wizard's measuring step: value texts, measuring buttons, the
 * proposal for aligning the buses with its trial, and the rows for buses left muted. Each rule is
 * a free function of the values passed in, so the tables can set up states such as a removed bus
 * or a trial ended elsewhere without running a session. Rows that name a bus look it up by id in
 * the list given to them, so they show its current name and vanish with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"

namespace veltro::roomwizard {
namespace {

// Times and progress truncate toward zero; a level rounds as every level is shown.
TEST(RoomWizardMeasureTextsTest, ValueTextsTruncateTowardZeroAndALevelRounds) {
    EXPECT_EQ(measureSweepText(5.0f), "5s");
    EXPECT_EQ(measureSweepText(2.9f), "2s");
    EXPECT_EQ(measureSweepText(10.0f), "10s");
    EXPECT_EQ(measureLevelText(-30.0f), "-30 dBFS");
    // -18.5 is a tie and goes away from zero to -19.
    EXPECT_EQ(measureLevelText(-18.5f), "-19 dBFS");
    EXPECT_EQ(measureLevelText(-18.4f), "-18 dBFS");
    EXPECT_EQ(measureLevelText(-60.0f), "-60 dBFS");
    EXPECT_EQ(measureProgressText(0.456), "45%");
    EXPECT_EQ(measureProgressText(1.0), "100%");
    EXPECT_EQ(measureProgressText(0.0), "0%");
    // Truncation keeps 100% for a finished run: 0.999 would round to 100 but shows 99.
    EXPECT_EQ(measureProgressText(0.999), "99%");
    EXPECT_EQ(measureCountText(1), "1 measurement(s) taken");
    EXPECT_EQ(measureCountText(2), "2 measurement(s) taken");
}

TEST(RoomWizardMeasureTextsTest, MeasuringButtonsFollowTheirRulesInOrder) {
    struct Case {
        const char* what;
        MeasureButtonInputs in;
        bool measure;
        bool measureAll;
    };
    // The base of the table below. Each row made by the lambda changes one field of a copy, so a
    // wrong result points at a single condition.
    const MeasureButtonInputs ready{.busChosen = true, .microphoneChosen = true, .calibrationPassed = true};
    auto with = [&](auto change) {
        MeasureButtonInputs in = ready;
        change(in);
        return in;
    };
    // Measuring one bus needs a bus and a microphone but no passed calibration; measuring all
    // needs the microphone and the calibration but no chosen bus. A run or another operation
    // blocks both.
    const Case cases[] = {
        {"everything ready", ready, true, true},
        {"no bus: only the sweep of all buses", with([](auto& in) { in.busChosen = false; }), false, true},
        {"no microphone", with([](auto& in) { in.microphoneChosen = false; }), false, false},
        {"calibration missing or failed", with([](auto& in) { in.calibrationPassed = false; }), true, false},
        {"a run awaited", with([](auto& in) { in.isMeasuring = true; }), false, false},
        {"an operation running (a test tone)", with([](auto& in) { in.operationRunning = true; }), false, false},
        {"nothing chosen", {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measureEnabled(c.in), c.measure) << c.what;
        EXPECT_EQ(measureAllEnabled(c.in), c.measureAll) << c.what;
    }
}

TEST(RoomWizardMeasureTextsTest, SNRTextAndColourUseTheUnroundedValue) {
    struct Case {
        float snr;
        const char* text;
        ColorRole color;
    };
    // Green starts at 20 dB. 19.95 is shown as 20.0 yet is red, because the colour is chosen
    // before rounding.
    const Case cases[] = {
        {34.16f, "SNR 34.2 dB", ColorRole::Green},
        {20.0f, "SNR 20.0 dB", ColorRole::Green},
        {19.95f, "SNR 20.0 dB", ColorRole::Red},
        {-3.0f, "SNR -3.0 dB", ColorRole::Red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(busSweepSNRText(c.snr), c.text) << c.snr;
        EXPECT_EQ(busSweepSNRColor(c.snr), c.color) << c.snr;
    }
}

TEST(RoomWizardMeasureTextsTest, GainRowsFollowTheControllersBusesWithTheirCurrentNames) {
    const OutputBusConfig sub("Sub", "sim:sub");
    // Given a second name through a copy below, which keeps the id; the offsets stored under that
    // id must then find the new name.
    const OutputBusConfig mains("Mains", "sim:mains");
    OutputBusConfig renamed = mains;
    renamed.name = "Front <b>&amp;</b> %1";
    const Uuid removed = Uuid::random();
    struct Case {
        const char* what;
        // A map sorts by Uuid, and random ids have no useful order, so the rows must take theirs
        // from the bus list instead.
        std::map<Uuid, float> offsets;
        std::vector<OutputBusConfig> buses;
        std::vector<std::string> rows;
    };
    // A row needs a bus in the list and an offset other than zero. -0.0 compares equal to zero and
    // so gives no row, and markup or %1 in a name must come through unchanged.
    const Case cases[] = {
        {"one attenuated bus", {{sub.id, -2.5f}}, {sub, mains}, {"Sub: -2.5 dB"}},
        {"zero offset shows nothing", {{sub.id, -2.5f}, {mains.id, 0.0f}}, {sub, mains}, {"Sub: -2.5 dB"}},
        {"a removed bus shows nothing", {{removed, -4.0f}, {mains.id, -1.04f}}, {sub, mains}, {"Mains: -1.0 dB"}},
        {"the current name, verbatim", {{mains.id, -3.0f}}, {sub, renamed}, {"Front <b>&amp;</b> %1: -3.0 dB"}},
        {"the controller's order", {{sub.id, -1.0f}, {mains.id, -2.0f}}, {mains, sub}, {"Mains: -2.0 dB", "Sub: -1.0 dB"}},
        {"every offset zero", {{sub.id, 0.0f}, {mains.id, -0.0f}}, {sub, mains}, {}},
        {"no buses", {{sub.id, -1.0f}}, {}, {}},
    };
    for (const Case& c : cases) {
        AlignmentProposal proposal;
        proposal.gainOffsetsDb = c.offsets;
        std::vector<std::string> texts;
        for (const AlignmentGainRow& row : alignmentGainRows(proposal, c.buses)) texts.push_back(row.text);
        EXPECT_EQ(texts, c.rows) << c.what;
    }
    AlignmentProposal proposal;
    proposal.gainOffsetsDb = {{sub.id, -1.5f}};
    const auto rows = alignmentGainRows(proposal, {sub});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].busID, sub.id);
}

TEST(RoomWizardMeasureTextsTest, BeforeAfterLineShowsTheBandMeansAndZeroWithoutOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        FrequencyResponse response;
        float mean;
    };
    // The mean is taken over the decibel values from 100 to 8000 Hz, both included: (-2 - 5) / 2 =
    // -3.5. A NaN frequency has to fail the range test; a test written as two exclusions would let
    // it in and give (-50 - 4) / 2 = -27. Unequal lengths or no bin in range give 0.
    const Case cases[] = {
        {"unequal lengths", {{100.0f, 200.0f}, {-3.0f}, 48000.0}, 0.0f},
        {"empty", {}, 0.0f},
        {"no bin in the band", {{20.0f, 99.9f, 8000.5f, 20000.0f}, {-1.0f, -2.0f, -3.0f, -4.0f}, 48000.0}, 0.0f},
        {"a NaN frequency is never inside", {{nan, 1000.0f}, {-50.0f, -4.0f}, 48000.0}, -4.0f},
        {"both edges included", {{50.0f, 100.0f, 8000.0f, 9000.0f}, {-90.0f, -2.0f, -5.0f, -90.0f}, 48000.0}, -3.5f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(alignmentBandMean(c.response), c.mean) << c.what;

    // The mean is (-6 - 7) / 2 = -6.5, and -4.04 shows as -4.0. An empty response reads 0.0 dB,
    // without the plus sign the device step's level readout has.
    const FrequencyResponse before({100.0f, 1000.0f}, {-6.0f, -7.0f}, 48000.0);
    const FrequencyResponse after({1000.0f}, {-4.04f}, 48000.0);
    EXPECT_EQ(alignmentBeforeAfterText(before, after), "Before/after mean 100 Hz\u20138 kHz: -6.5 dB \u2192 -4.0 dB");
    EXPECT_EQ(alignmentBeforeAfterText(FrequencyResponse(), after),
              "Before/after mean 100 Hz\u20138 kHz: 0.0 dB \u2192 -4.0 dB");
}

TEST(RoomWizardMeasureTextsTest, ProposalButtonsForEachStateWithAndWithoutARunningOperation) {
    struct Case {
        const char* state;
        bool applied;
        bool running;
        bool trial;
        AlignmentButtonStates buttons;
    };
    // Apply and re-measure start work, so a running operation disables them. Keep and discard
    // depend on the trial instead and stay enabled meanwhile, so the user can still end it.
    const Case cases[] = {
        {"proposed", false, false, false, {.apply = true}},
        {"proposed, operation running", false, true, false, {}},
        {"applied or re-measured, on trial", true, false, true, {.remeasure = true, .keep = true, .discard = true}},
        {"on trial, operation running", true, true, true, {.keep = true, .discard = true}},
        // Kept, or ended by a profile load: Keep and Discard would change nothing, so they go.
        {"applied, the trial gone", true, false, false, {.remeasure = true}},
        {"applied, the trial gone, operation running", true, true, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(alignmentButtonStates(c.applied, c.running, c.trial), c.buttons) << c.state;
}

// The trial is pending only while the proposal is applied, its baseline held and the controller
// still holds it on the buses.
TEST(RoomWizardMeasureTextsTest, ATrialIsPendingOnlyWhileTheControllerStillHoldsIt) {
    struct Case {
        const char* state;
        bool applied, baseline, controller, pending;
    };
    // The three flags must hold together. The controller's flag is needed because a profile load
    // ends the trial while the wizard still has its baseline, and the wizard's own flags are
    // needed because the controller may hold a trial of another window.
    const Case cases[] = {
        {"on trial", true, true, true, true},
        {"kept: no baseline", true, false, false, false},
        {"discarded", false, false, false, false},
        {"ended by a profile load", true, true, false, false},
        {"another window's trial", false, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alignmentTrialPending(c.applied, c.baseline, c.controller), c.pending) << c.state;
}

TEST(RoomWizardMeasureTextsTest, SignalMutedRowsNameTheBusesStillMutedByTheirCurrentNames) {
    OutputBusConfig sub("Sub", "sim:sub");
    // Still being muted is what gives a bus its row; the list of mutes alone is not enough, as the
    // unmuted bus below shows.
    sub.isMuted = true;
    OutputBusConfig mains("Front <b>&amp;</b> %1", "sim:mains");
    mains.isMuted = true;
    mains.isSoloed = true;
    OutputBusConfig unmuted("Rear", "sim:rear");
    const Uuid removed = Uuid::random();
    const ProgramMute subPanic{sub.id, ProgramMute::Cause::panic};
    const ProgramMute mainsStopped{mains.id, ProgramMute::Cause::processingStopped};
    struct Case {
        const char* what;
        std::vector<ProgramMute> muted;
        std::vector<OutputBusConfig> buses;
        std::vector<std::string> rows;
    };
    const std::string subRow =
        "\u201cSub\u201d was muted by the measurement: Panic was pressed while it played a test signal.";
    // Unlike the gain rows, these follow the order of the mute list and not of the buses. A bus
    // listed twice gets one row, and a soloed one an added sentence, since its solo silences the
    // others even while it is muted.
    const Case cases[] = {
        {"none", {}, {sub, mains}, {}},
        {"one", {subPanic}, {sub, mains}, {subRow}},
        {"the list's order, names verbatim, a soloed bus's solo said",
         {mainsStopped, subPanic},
         {sub, mains},
         {"\u201cFront <b>&amp;</b> %1\u201d was muted by the measurement: processing was stopped while it played a "
          "test signal. Its solo keeps every other bus silent, so nothing plays until it is unmuted.",
          subRow}},
        {"unmuted since, or removed: nothing",
         {{unmuted.id, ProgramMute::Cause::cancelled}, {removed, ProgramMute::Cause::cancelled}},
         {sub, unmuted},
         {}},
        {"a repeated id once", {subPanic, subPanic}, {sub}, {subRow}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const SignalMutedRow& row : signalMutedRows(c.muted, c.buses)) texts.push_back(row.text);
        EXPECT_EQ(texts, c.rows) << c.what;
    }
    const auto rows = signalMutedRows({subPanic}, {sub});
    ASSERT_EQ(rows.size(), 1u);
    // The row carries the id as well as its text, so the bus can be found again even if names
    // repeat.
    EXPECT_EQ(rows[0].busID, sub.id);
    EXPECT_EQ(rows[0].unmuteName, "Unmute Sub") << "its Unmute reads with its bus";
}

}  // namespace
}  // namespace veltro::roomwizard
