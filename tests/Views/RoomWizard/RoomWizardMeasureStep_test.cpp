// The wizard's measuring step on the simulated room, in virtual time.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Support/FocusKeeper.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/RoomWizard/BusSweepPanel.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/MeasureStepFixture.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardReviewStep.hpp"
#include "Views/RoomWizard/RoomWizardSignalMutes.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Drives a measurement session through the wizard's own widgets and checks what the measuring step
// shows, what the session stores and which step follows. A test first builds the room, then opens
// the wizard, since open() picks the first input device that exists by then. After that it clicks
// or types, waits with advanceUntil for a session or widget condition, and reads the result back
// from both sides. The session, the bus states and the wizard are shared within a test, so a mute
// or step change left by one part must be undone before the next measurement.
// MeasurementSessionTestAccess and RoomWizardPresenterTestAccess set state directly where going
// through the interface is not the point of the test.
class MeasureStepTest : public MeasureStepFixture {
protected:
    // "Mains" heard by the measurement microphone, processing running unless told otherwise.
    void setUpRoom(bool processing = true) {
        // The bus must exist and be selected before the wizard opens, because the single-position
        // Measure button stays disabled while the session has no selected bus.
        mains = addBus("Mains", "sim:mains");
        state().buses().selectBus(mains.id);
        addMicrophone();
        placeMicrophone({SimulatedRoomPath{"sim:mains", {1.0f}, 1.0, 0.004, {0}}});
        // Passing false leaves processing stopped, which is how the refusal test gets a
        // measurement that is turned down.
        if (processing) startProcessingAndSettle();
    }

    // Opens the wizard at the given step, 1100 by 700 pixels, and prepares the session for short
    // runs. The final pump lets the widgets take up the values set here before a test reads them.
    void open(int step = 3) {
        openWizard(step, QSize(1100, 700));
        // A fatal assertion inside openWizard returns from that function alone, so without this
        // check the code below would go on with a wizard that may not have opened.
        if (HasFatalFailure()) return;
        MeasurementSession& session = sessionOf(wizard->presenter());
        if (!session.inputDevices().get().empty()) MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
        // Two seconds keeps the runs short. The first test relies on it too, expecting the
        // duration label to read "2s".
        MeasurementSessionTestAccess::set(session.sweepDurationSecs(), 2.0f);
        pump();
    }

    // Looks up the text inside the badge rather than in the whole step, and reads it afresh on
    // each call, so it can be compared before and after an action.
    QString badgeText() const { return byName<RoleLabel>(byName<PhaseBadge>(step3, "measureStatusBadge"), "statusBadgeText")->text(); }

    // Finds the bus's current state by id. The mains member is a copy taken at setup, so a mute
    // applied later shows here and not there. An unknown id throws, which fails the test at once
    // instead of handing back a default bus.
    const OutputBusConfig& config(const Uuid& id) {
        for (const OutputBusConfig& c : state().buses().outputBusConfigs.get())
            if (c.id == id) return c;
        throw std::out_of_range("bus");
    }

    // Empty until setUpRoom fills it, so a test that skips setUpRoom has no usable id here.
    OutputBusConfig mains{"", ""};
};

// Follows one successful run through its three visible states: before the first sweep, in the
// middle of it, and back on the step once a position has been stored.
TEST_F(MeasureStepTest, MeasureShowsTheSweepThenOpensTheReviewWithTheSessionsName) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    EXPECT_TRUE(byName<WarningBox>(step3, "placementHint")->isVisible());
    EXPECT_FALSE(byName<RoleLabel>(step3, "measurementCountText")->isVisible());
    EXPECT_FALSE(byName<QProgressBar>(step3, "sweepProgress")->isVisible());
    EXPECT_FALSE(byName<QPushButton>(step3, "cancelMeasurementButton")->isVisible());
    EXPECT_FALSE(byName<QGroupBox>(step3, "perBusSweepsGroup")->isVisible());
    EXPECT_EQ(byName<QLabel>(step3, "sweepDurationText")->text(), QStringLiteral("2s"));
    EXPECT_EQ(byName<QLabel>(step3, "signalLevelText")->text(), QStringLiteral("-30 dBFS"));
    EXPECT_EQ(byName<MeasureRunButton>(step3, "measureButton")->text(), QStringLiteral("Measure"));
    ASSERT_TRUE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled()) << "no calibration";

    click(byName<MeasureRunButton>(step3, "measureButton"));
    EXPECT_TRUE(measuring());
    EXPECT_EQ(byName<MeasureRunButton>(step3, "measureButton")->text(), QStringLiteral("Measuring..."));
    EXPECT_FALSE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
    // Waiting for more than 40 percent of the sweep puts the checks below well inside playback,
    // where the progress bar, percentage and busy indicator all have something to show.
    ASSERT_TRUE(advanceUntil([&] {
        const MeasurementPhase& phase = session.phase().get();
        return phase.phaseCase() == MeasurementPhase::Case::playingSweep && phase.progress() > 0.4;
    }, 10s));
    EXPECT_TRUE(byName<QProgressBar>(step3, "sweepProgress")->isVisible());
    EXPECT_TRUE(byName<QLabel>(step3, "sweepProgressText")->text().endsWith(QStringLiteral("%")));
    EXPECT_TRUE(byName<QPushButton>(step3, "cancelMeasurementButton")->isVisible());
    // The level is locked while the sweep plays, but the duration and the name stay editable.
    EXPECT_FALSE(byName<SteppedSlider>(step3, "signalLevelSlider")->isEnabled());
    EXPECT_TRUE(byName<SteppedSlider>(step3, "sweepDurationSlider")->isEnabled());
    EXPECT_TRUE(byName<QLineEdit>(step3, "positionLabelField")->isEnabled());
    EXPECT_TRUE(badgeText().startsWith(QStringLiteral("Measuring (")));
    EXPECT_GT(byName<MeasureRunButton>(step3, "measureButton")->frame(), 0) << "the busy indicator turns";
    capture(window.get(), QStringLiteral("RoomWizard-step3-sweeping"));

    // The limit is ten times the 2 s sweep, which leaves room for whatever the run does before and
    // after playback. The phase is asserted next, because measuring() also turns false after a
    // failure.
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << session.phase().get().displayName();
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::review);
    ASSERT_EQ(session.positions().get().size(), 1u);
    // With the name left blank the session supplies "Position 1". The two checks that follow make
    // sure this generated name does not leak back into the presenter or the field, where it would
    // be reused for the next position.
    EXPECT_EQ(session.positions().get().front().label(), "Position 1");
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "");
    EXPECT_EQ(byName<QLineEdit>(step3, "positionLabelField")->text(), QString());

    // Success has moved the wizard on to the review, so the test must return to the step by hand
    // to see the count take the place of the placement hint.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::measure);
    pump();
    EXPECT_EQ(byName<RoleLabel>(step3, "measurementCountText")->text(), QStringLiteral("1 measurement(s) taken"));
    EXPECT_TRUE(byName<RoleLabel>(step3, "measurementCountText")->isVisible());
    EXPECT_FALSE(byName<WarningBox>(step3, "placementHint")->isVisible());
    EXPECT_FALSE(byName<QProgressBar>(step3, "sweepProgress")->isVisible());
    EXPECT_EQ(byName<MeasureRunButton>(step3, "measureButton")->text(), QStringLiteral("Measure"));
}

// Clipping is a warning and not a failure: the position is stored and the phase is analysisReady,
// yet the wizard does not move on to the review, so the warning can be read. In amplitude, -30
// dBFS is 10^(-30/20), about 0.0316, so the input is cut at about 0.0158. That is far below a full
// scale of 1.0, which is why the message speaks of clipping below full scale.
TEST_F(MeasureStepTest, AClippedCaptureStaysOnTheStepWithItsWarning) {
    setUpRoom();
    // An input stage that cuts the sound flat at half the sweep's peak (-30 dBFS at the microphone).
    microphoneInput().microphone(*microphoneInput().deviceWithUID("sim:measurement-mic"))
        ->setClipLevel(0.5 * std::pow(10.0, -30.0 / 20.0));
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    EXPECT_FALSE(byName<WarningBox>(step3, "captureWarnings")->isVisible());
    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << session.phase().get().displayName();
    EXPECT_EQ(session.positions().get().size(), 1u);
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    const WarningBox* warnings = byName<WarningBox>(step3, "captureWarnings");
    EXPECT_TRUE(warnings->isVisible());
    EXPECT_TRUE(warnings->text()->text().startsWith(QStringLiteral("The recording is clipped below full scale")))
        << warnings->text()->text().toStdString();
}

// Covers a run that outlives its page. The result must still be stored, the wizard must not be
// pulled away from the step the user chose, and the position must carry the name that stood in the
// field when the run began.
TEST_F(MeasureStepTest, ARunEndingAfterTheUserLeftStepThreeLeavesTheStepAndLosesTheTypedName) {
    setUpRoom();
    open();
    QLineEdit* field = byName<QLineEdit>(step3, "positionLabelField");
    field->setFocus();
    keys(field, QStringLiteral("Sofa"));
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "Sofa");
    click(byName<MeasureRunButton>(step3, "measureButton"));
    click(byName<MeasureRunButton>(step3, "measureButton"));  // a second press starts nothing
    // The later typing has to come after the session has started; otherwise it could become part
    // of the name the run is given.
    ASSERT_TRUE(advanceUntil([&] { return sessionOf(wizard->presenter()).phase().get().isActive(); }, 5s));
    field->setFocus();
    keys(field, QStringLiteral(" 2"));
    // Remembers the widget's address so that the lookup at the end can show the field was updated
    // and not replaced by a new one.
    QLineEdit* const kept = field;
    // Leaves the step while the sweep is still running. Unlike a cancel, this lets the run finish,
    // as the stored position below shows.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::levels);
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::levels);
    ASSERT_EQ(sessionOf(wizard->presenter()).positions().get().size(), 1u);
    EXPECT_EQ(sessionOf(wizard->presenter()).positions().get().front().label(), "Sofa") << "the name as the run started";
    EXPECT_EQ(byName<QLineEdit>(step3, "positionLabelField"), kept) << "updated in place";
    EXPECT_EQ(field->text(), QString()) << "typed during the run, lost when it returned";
}

// With processing stopped the session turns the run down. The typed name survives in both the
// field and the presenter, in contrast to a successful run, which clears it.
TEST_F(MeasureStepTest, ARefusedMeasurementStaysOnStepThreeWithTheSessionsSentence) {
    setUpRoom(false);
    open();
    keys(byName<QLineEdit>(step3, "positionLabelField"), QStringLiteral("Sofa"));
    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 5s));
    EXPECT_EQ(badgeText(), QStringLiteral("Error: Start DSP processing before testing (bus \u201cMains\u201d)"));
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    EXPECT_EQ(byName<QLineEdit>(step3, "positionLabelField")->text(), QStringLiteral("Sofa")) << "kept for the retry";
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "Sofa");
    EXPECT_TRUE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
}

TEST_F(MeasureStepTest, CancelDuringASweepEndsInIdle) {
    setUpRoom();
    open();
    click(byName<MeasureRunButton>(step3, "measureButton"));
    // Both conditions are needed: the button must be there to be clicked, and the session must
    // really be running, so that the cancel has an operation to end.
    ASSERT_TRUE(advanceUntil([&] { return byName<QPushButton>(step3, "cancelMeasurementButton")->isVisible() && sessionOf(wizard->presenter()).phase().get().isActive(); }, 5s));
    click(byName<QPushButton>(step3, "cancelMeasurementButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 5s));
    // A cancel ends in idle and not in a failed phase, so no error is left on the badge and the
    // user stays on the measuring step.
    EXPECT_EQ(sessionOf(wizard->presenter()).phase().get(), MeasurementPhase::idle());
    EXPECT_FALSE(sessionOf(wizard->presenter()).isOperationActive());
    EXPECT_FALSE(byName<QPushButton>(step3, "cancelMeasurementButton")->isVisible());
    EXPECT_FALSE(byName<QProgressBar>(step3, "sweepProgress")->isVisible());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
}

// Runs each start button against each way of ending the run, four cases in all. A cancel returns
// the badge to "Ready", while stopping processing gives an error that names the stop as the cause.
TEST_F(MeasureStepTest, AUsersCancelOrStopIsSaidAsSuchAndNeverAsAFailureOfTheOutput) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    // The sweep of all buses needs a passed calibration; without it the second and fourth cases
    // would find their button disabled.
    MeasurementSessionTestAccess::set(session.micCalibration(), MicCalibrationState::passedPink(0.7f));
    const QString stopped = QStringLiteral("Error: Measurement stopped: processing was stopped (bus “Mains”)");
    const struct {
        const char* what;
        const char* button;
        bool stopProcessing;
        QString badge;
    } cases[] = {
        {"Cancel of one position", "measureButton", false, QStringLiteral("Ready")},
        {"Cancel of the bus sweeps", "measureAllBusesButton", false, QStringLiteral("Ready")},
        {"Stop of processing during one position", "measureButton", true, stopped},
        {"Stop of processing during the bus sweeps", "measureAllBusesButton", true, stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended by unmuting the bus or restarting processing, so the widgets
        // need a pump before the start button's enabled state can be relied on.
        pump();
        QPushButton* start = byName<QPushButton>(step3, c.button);
        ASSERT_TRUE(start->isEnabled()) << badgeText().toStdString();
        click(start);
        ASSERT_TRUE(advanceUntil([&] { return session.phase().get().phaseCase() == MeasurementPhase::Case::playingSweep; }, 5s));
        if (c.stopProcessing)
            state().processing().stopProcessing(true);
        else
            click(byName<QPushButton>(step3, "cancelMeasurementButton"));
        // Waits for the wizard and the session separately. The next case must not begin while
        // either still has the old operation open.
        ASSERT_TRUE(advanceUntil([&] { return !measuring() && !session.isOperationActive(); }, 5s));
        EXPECT_EQ(badgeText(), c.badge);
        // Taking back the safety mute changes nothing of what was said.
        if (QPushButton* unmute = byName<QPushButton>(wizard, "unmuteSignalMutedBus"); unmute != nullptr && unmute->isVisible()) {
            click(unmute);
            pump();
        }
        EXPECT_EQ(badgeText(), c.badge);
        // The call is a toggle, so it is guarded: on a bus already released through the Unmute
        // button it would mute it again, and the next case would be refused.
        if (config(mains.id).isMuted) state().buses().toggleBusMute(mains.id);
        // Cases that stopped processing must start it again, or the following measurement would be
        // refused before its sweep.
        if (c.stopProcessing) startProcessingAndSettle();
    }
}

// Pressing Space disables the Measure button that holds the focus, so the focus has to go
// somewhere. This test follows it through a cancelled run and a completed one, checking each time
// that another press of Space does no harm.
TEST_F(MeasureStepTest, ARunStartedFromTheKeyboardKeepsTheFocusOnTheStep) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    auto* measure = byName<MeasureRunButton>(step3, "measureButton");
    auto* cancel = byName<QPushButton>(step3, "cancelMeasurementButton");
    // The application's focus keeper, as the shell holds it.
    FocusKeeper keeper;
    measure->setFocus(Qt::TabFocusReason);
    key(measure, Qt::Key_Space);
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().phaseCase() == MeasurementPhase::Case::playingSweep; }, 5s));
    // A step control that changes nothing has it: not Cancel (a second Space would mute the test bus),
    // not the footer's Back.
    QWidget* during = QApplication::focusWidget();
    ASSERT_NE(during, nullptr);
    // Three conditions together: the focus is still inside the step, on a control that counts as
    // changing nothing, and not on Cancel.
    EXPECT_TRUE(step3->isAncestorOf(during) && changesNothingOnFocus(during) && during != cancel) << during->objectName().toStdString();
    // Moved away by the user while the sweep plays, the focus stays where the user put it.
    QLineEdit* field = byName<QLineEdit>(step3, "positionLabelField");
    field->setFocus(Qt::TabFocusReason);
    // Lets the sweep go on for a while, so that a later update taking the focus back from the
    // field would show up.
    advance(300ms);
    EXPECT_TRUE(field->hasFocus());
    cancel->setFocus(Qt::TabFocusReason);
    key(cancel, Qt::Key_Space);
    ASSERT_TRUE(advanceUntil([&] { return !measuring() && !session.isOperationActive(); }, 5s));
    // Once the cancel button is gone, the focus returns to the button that started the run.
    EXPECT_TRUE(measure->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    // The next Space measures again rather than going a step back.
    state().buses().toggleBusMute(mains.id);  // the cancel's safety mute
    pump();
    // The key goes to whatever has the focus and not to the Measure button by name, so a focus
    // that had strayed to Back would show as a change of step.
    key(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    EXPECT_TRUE(measuring());
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    // Measured: the review follows with the focus on Next, not on the hidden page's successor.
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::review) << session.phase().get().displayName();
    pump();
    EXPECT_EQ(QApplication::focusWidget(), byName<QPushButton>(wizard, "wizardNext"))
        << QApplication::focusWidget()->objectName().toStdString();
}

// Follows a safety mute from the cancel that caused it, through a refused measurement, to the
// Unmute that clears it.
TEST_F(MeasureStepTest, ACancelledSweepNamesTheBusItMutedBesideAnUnmuteButton) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    // A first position: the wizard then stands in its narrow pane beside the chart.
    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    ASSERT_EQ(session.positions().get().size(), 1u) << session.phase().get().displayName();
    // The split layout is a precondition of the width checks further down, which need the wizard
    // in a pane beside the chart.
    ASSERT_TRUE(wizard->showsSplitLayout());
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::measure);
    pump();
    SignalMutedNotices* notices = byName<SignalMutedNotices>(wizard, "signalMutedNotices");
    EXPECT_FALSE(notices->isVisible());

    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().phaseCase() == MeasurementPhase::Case::playingSweep; }, 5s));
    click(byName<QPushButton>(step3, "cancelMeasurementButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 5s));
    EXPECT_TRUE(config(mains.id).isMuted) << "the safety mute stays";
    ASSERT_TRUE(notices->isVisible());
    // One muted bus gives exactly one notice, even though the same bus was measured before.
    ASSERT_EQ(allByName(notices, "signalMutedNotice").size(), 1);
    QWidget* notice = byName(notices, "signalMutedNotice");
    EXPECT_EQ(byName<QLabel>(notice, "signalMutedText")->text(),
              QStringLiteral("\u201cMains\u201d was muted by the measurement: its measurement was cancelled."));
    QPushButton* unmute = byName<QPushButton>(notice, "unmuteSignalMutedBus");
    ASSERT_NE(unmute, nullptr);
    EXPECT_TRUE(unmute->isVisible());
    EXPECT_EQ(unmute->text(), QStringLiteral("Unmute"));
    EXPECT_EQ(unmute->accessibleName(), QStringLiteral("Unmute Mains")) << "read with its bus";
    // In the narrowest pane the message wraps beside its button instead of widening the pane.
    window->resize(roomwizard::kLeftPaneMinWidth + roomwizard::kRightPaneMinWidth + byName<QSplitter>(wizard, "splitLayout")->handleWidth(), 700);
    pump();
    QWidget* pane = byName<QWidget>(wizard, "wizardPane");
    EXPECT_EQ(pane->width(), roomwizard::kRightPaneMinWidth);
    // The button's right edge, in pane coordinates, must lie within the scroll area's viewport;
    // otherwise it would be cut off or need sideways scrolling.
    EXPECT_LE(unmute->mapTo(pane, QPoint(unmute->width(), 0)).x(), byName<QScrollArea>(wizard, "wizardScroll")->viewport()->width());
    QLabel* text = byName<QLabel>(notice, "signalMutedText");
    // A height of at least two font lines shows that the text wrapped. The next check compares the
    // label's right edge with the button's left edge to show that the two do not overlap.
    EXPECT_GE(text->height(), 2 * text->fontMetrics().height()) << "wrapped";
    EXPECT_LT(text->mapTo(pane, QPoint(text->width(), 0)).x(), unmute->mapTo(pane, QPoint(0, 0)).x());
    capture(window.get(), QStringLiteral("RoomWizard-step3-signal-muted"));

    // While it stays muted the bus cannot be measured: the refusal says the measurement holds it, with
    // the Unmute beside it.
    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 5s));
    EXPECT_EQ(badgeText(), QStringLiteral("Error: \u201cMains\u201d is held muted by the measurement: its measurement was "
                                          "cancelled. Unmute it to measure it. (bus \u201cMains\u201d)"));
    EXPECT_TRUE(unmute->isVisible());

    // Unmute: through the controller, and the message and the refusal go; the next measurement runs.
    click(unmute);
    pump();
    EXPECT_FALSE(config(mains.id).isMuted);
    EXPECT_FALSE(notices->isVisible());
    EXPECT_FALSE(badgeText().startsWith(QStringLiteral("Error:"))) << badgeText().toStdString();
    EXPECT_TRUE(session.signalMutedBuses().get().empty());
    click(byName<MeasureRunButton>(step3, "measureButton"));
    ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 20s));
    // Of the four presses two were stored: the first and this last one. The cancelled and the
    // refused run added no position.
    EXPECT_EQ(session.positions().get().size(), 2u) << session.phase().get().displayName();
}

// Sweeps of different lengths give responses with different numbers of bins, so they cannot be
// averaged bin by bin as they stand. The test checks that the average still exists and that the
// review accepts it.
TEST_F(MeasureStepTest, PositionsOfFiveAndTwoSecondSweepsAreAveragedAndTheReviewGoesOn) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    for (const float seconds : {5.0f, 2.0f}) {
        MeasurementSessionTestAccess::set(session.sweepDurationSecs(), seconds);
        // Each successful run ends on the review, so the loop has to go back to the measuring step
        // before it can click Measure again.
        RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::measure);
        pump();
        click(byName<MeasureRunButton>(step3, "measureButton"));
        ASSERT_TRUE(advanceUntil([&] { return !measuring(); }, 30s));
        ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << session.phase().get().displayName();
        ASSERT_EQ(wizard->currentStep().get(), WizardStep::review);
    }
    const std::vector<MeasurementPosition>& positions = session.positions().get();
    ASSERT_EQ(positions.size(), 2u);
    // The 5 s sweep is measured first and is therefore positions[0]. The assertion below makes
    // sure the bin counts really differ, without which the averaging check would prove little.
    const FrequencyResponse& longer = positions[0].rawFrequencyResponse();
    ASSERT_GT(longer.binCount(), positions[1].rawFrequencyResponse().binCount()) << "two transform lengths";

    // The average lies on the longer sweep's bins; step 4 shows its statistics and lets the user on.
    ASSERT_TRUE(session.averagedSmoothedResponse().get());
    EXPECT_EQ(session.averagedRawResponse().get()->frequencies, longer.frequencies);
    auto* review = byName<ResponseReviewPanel>(pageOf(wizard, 4), "responseReview");
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(byName<QGroupBox>(review, "responseReviewGroup")->isVisible());
    EXPECT_FALSE(byName<UnavailableView>(review, "responseReviewEmpty")->isVisible());
    EXPECT_TRUE(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardNext")->isEnabled());
    // Both heard the same flat room: the average of the two reads within a few dB of either.
    const float average = roomwizard::alignmentBandMean(*session.averagedSmoothedResponse().get());
    for (const MeasurementPosition& p : positions)
        EXPECT_NEAR(average, roomwizard::alignmentBandMean(p.smoothedFrequencyResponse()), 3.0f) << p.label();
    click(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardNext"));
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::tune);
}

// The notice belongs to a mute made by the measurement and not to the muted state as such. It goes
// when that mute is undone by other means or its bus is removed, and a mute of the user's own does
// not bring it back.
TEST_F(MeasureStepTest, AMuteUndoneElsewhereTakesTheMessageAwayForGood) {
    setUpRoom();
    open(2);
    MeasurementSession& session = sessionOf(wizard->presenter());
    SignalMutedNotices* notices = byName<SignalMutedNotices>(wizard, "signalMutedNotices");
    // A test tone stopped on the levels step: the message stands above that step too.
    session.playTestTone();
    // The tone must be running before the cancel, because it is the interrupted signal that leaves
    // the bus muted.
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().isActive(); }, 2s));
    session.cancel();
    pump();
    ASSERT_TRUE(config(mains.id).isMuted);
    EXPECT_TRUE(notices->isVisible());
    ASSERT_EQ(shownPage(wizard), pageOf(wizard, 2));
    // In wizard coordinates, the notice's lower edge may touch the page's top edge but not pass
    // it, so the notice stands above the page without covering it.
    EXPECT_LE(notices->mapTo(wizard, QPoint(0, notices->height())).y(), pageOf(wizard, 2)->mapTo(wizard, QPoint()).y());

    // Unmuted in the mixer: the message goes, and a later mute of the user's own brings it not back.
    state().buses().toggleBusMute(mains.id);
    pump();
    EXPECT_FALSE(notices->isVisible());
    state().buses().toggleBusMute(mains.id);
    pump();
    EXPECT_TRUE(config(mains.id).isMuted);
    EXPECT_FALSE(notices->isVisible());
    EXPECT_TRUE(session.signalMutedBuses().get().empty());

    // A muted bus that is removed takes its message along.
    state().buses().toggleBusMute(mains.id);
    session.playTestTone();
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().isActive(); }, 2s));
    session.cancel();
    pump();
    ASSERT_TRUE(notices->isVisible());
    state().buses().removeBus(mains.id);
    pump();
    EXPECT_FALSE(notices->isVisible());
}

// Goes through what enables each control: the selected bus, the calibration result and a running
// operation. It also checks in which direction values pass between the session and the sliders.
TEST_F(MeasureStepTest, ButtonsFollowTheSessionAndATestToneLeavesOnlyTheSweepAndNameUsable) {
    setUpRoom();
    open();
    MeasurementSession& session = sessionOf(wizard->presenter());
    MeasurementSessionTestAccess::set(session.micCalibration(), MicCalibrationState::passedPink(0.7f));
    MeasurementSessionTestAccess::set(session.selectedBusID(), std::nullopt);
    pump();
    EXPECT_FALSE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled()) << "no bus";
    EXPECT_TRUE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled()) << "the sweep of all buses needs none";
    MeasurementSessionTestAccess::set(session.selectedBusID(), mains.id);
    // A failed calibration blocks the sweep of all buses but not a single position, and the
    // tooltip then explains the limit.
    MeasurementSessionTestAccess::set(session.micCalibration(), MicCalibrationState::failed("Too uneven"));
    pump();
    EXPECT_TRUE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled());
    EXPECT_TRUE(byName<QPushButton>(step3, "measureAllBusesButton")->toolTip().contains(QStringLiteral("20 dB refuses the capture.")));

    // Values from the session are shown clamped on the sliders and never written back.
    MeasurementSessionTestAccess::set(session.sweepDurationSecs(), 12.5f);
    MeasurementSessionTestAccess::set(session.signalLevelDb(), -18.5f);
    pump();
    // The slider stops at its end, 10, while the label shows the session's own 12.5 as "12s". The
    // session must still hold 12.5 afterwards, because merely displaying a value must not change
    // it.
    EXPECT_EQ(byName<SteppedSlider>(step3, "sweepDurationSlider")->steppedValue(), 10.0);
    EXPECT_EQ(byName<QLabel>(step3, "sweepDurationText")->text(), QStringLiteral("12s"));
    // A level reads rounded as every level is shown, halves away from zero.
    EXPECT_EQ(byName<QLabel>(step3, "signalLevelText")->text(), QStringLiteral("-19 dBFS"));
    EXPECT_EQ(session.sweepDurationSecs().get(), 12.5f);
    EXPECT_EQ(session.signalLevelDb().get(), -18.5f);
    // setValue takes slider positions and not units: position 1 stands for 3 s on the duration
    // slider, and position 0 for -60 dBFS on the level slider. Unlike the display above, a move of
    // the slider does write to the session.
    byName<SteppedSlider>(step3, "sweepDurationSlider")->setValue(1);
    byName<SteppedSlider>(step3, "signalLevelSlider")->setValue(0);
    EXPECT_EQ(session.sweepDurationSecs().get(), 3.0f);
    EXPECT_EQ(session.signalLevelDb().get(), -60.0f);

    // Restores the passed calibration, so that the disabled button for all buses below is due to
    // the tone and not to the failed calibration.
    MeasurementSessionTestAccess::set(session.micCalibration(), MicCalibrationState::passedPink(0.7f));
    session.playTestTone();
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().isActive(); }, 2s));
    EXPECT_TRUE(byName<QPushButton>(step3, "cancelMeasurementButton")->isVisible());
    EXPECT_FALSE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled());
    EXPECT_FALSE(byName<SteppedSlider>(step3, "signalLevelSlider")->isEnabled());
    EXPECT_TRUE(byName<SteppedSlider>(step3, "sweepDurationSlider")->isEnabled());
    EXPECT_TRUE(byName<QLineEdit>(step3, "positionLabelField")->isEnabled());
    click(byName<QPushButton>(step3, "cancelMeasurementButton"));
    pump();
    EXPECT_FALSE(session.isOperationActive());
    EXPECT_TRUE(byName<MeasureRunButton>(step3, "measureButton")->isEnabled());
    EXPECT_TRUE(byName<QPushButton>(step3, "measureAllBusesButton")->isEnabled());
    EXPECT_TRUE(byName<SteppedSlider>(step3, "signalLevelSlider")->isEnabled());
}

// Guards against a stacked page being stretched to the height of the tallest one. No bus or
// processing is needed, as nothing is measured.
TEST_F(MeasureStepTest, TheLongMeasuringPageLendsNoHeightToAShortStep) {
    addMicrophone();
    open(1);
    QWidget* title = byName<QWidget>(pageOf(wizard, 1), "stepTitle");
    ASSERT_NE(title, nullptr);
    // A title stretched beyond its size hint would mean that spare height had been handed out to
    // the page's items. One pixel is allowed for rounding.
    EXPECT_LE(title->height(), title->sizeHint().height() + 1);
    // The page shown is as tall as its own items need, however tall step 3's page is.
    QWidget* page = pageOf(wizard, 1);
    QLayout* items = page->layout();
    // Wrapped text makes the needed height depend on the width, so the layout is asked for its
    // height at the page's actual width; the plain size hint serves for layouts without that
    // dependence.
    const int own = items->hasHeightForWidth() ? items->totalHeightForWidth(page->width()) : items->sizeHint().height();
    EXPECT_LE(page->height(), own + 1);
    // Confirms the premise: at the same width step 3 really needs more height than step 1. If it
    // did not, the check above could pass without showing anything.
    EXPECT_LT(own, static_cast<QVBoxLayout*>(pageOf(wizard, 3)->layout())->totalHeightForWidth(page->width()));
}

}  // namespace
}  // namespace veltro::testing
