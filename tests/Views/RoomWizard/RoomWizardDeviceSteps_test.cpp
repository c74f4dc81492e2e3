// The wizard's device and level steps on the real session, simulated microphones and virtual time.
#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/Kit/ScrollWheelCatcher.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardDeviceWidgets.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Drives the first two wizard pages through their real widgets and checks that what the user sees
// and what the measurement session holds agree. A test sets up buses and microphones, calls open()
// for a step, then clicks, picks rows or sends keys, and compares labels, rows and button states
// with the session's properties. Some tests write session properties directly or switch steps
// through the test access classes, to separate the view's reaction from the user's action. Helpers
// that look up widgets or the session go through the current wizard, so open() has to come first.
// Tests that start processing end with closeAndStop().
class RoomWizardDeviceStepsTest : public RoomWizardTest {
protected:
    RoomCorrectionView* open(int step) {
        // The new view is built before the assignment destroys the old one, so a second open()
        // briefly has both on the same state. Widget pointers taken from the earlier wizard are
        // dangling afterwards and have to be looked up again.
        wizard = std::make_unique<RoomCorrectionView>(wizardFaces(state()), WizardStep{step});
        wizard->resize(760, 820);
        wizard->show();
        activate(wizard.get());
        pump();
        return wizard.get();
    }
    // Closes the wizard and stops processing before the test ends.
    void closeAndStop() {
        // The view goes before processing stops, so it is no longer there to react to the stop.
        // From here session(), find() and the helpers built on them have no wizard to work with.
        wizard.reset();
        state().processing().stopProcessing(true);
        // Moves virtual time on after the stop request, so that work it left on a timer can run
        // while the fixture still exists.
        advance(300ms);
    }
    MeasurementSession& session() { return sessionOf(wizard->presenter()); }

    template <typename T = QWidget>
    T* find(const char* name) {
        // A missing widget is reported with its name by EXPECT, because ASSERT cannot be used in a
        // function that returns a value. The null pointer still goes back to the caller.
        T* widget = byName<T>(wizard.get(), QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    WizardSelectionCombo* combo(const char* name) { return find<WizardSelectionCombo>(name); }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    QString buttonText(const char* name) { return find<QAbstractButton>(name)->text(); }
    // Looks up in three stages, footer, badge, then label, so each name is searched only inside
    // the widget found before it.
    QString badge() { return byName<RoleLabel>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard.get(), "wizardFooter"), "statusBadge"), "statusBadgeText")->text(); }

    // Chooses a row as the user does: opens the list, moves to the row and confirms it.
    void pick(WizardSelectionCombo* picker, int row) {
        // A failed ASSERT here returns from pick() alone; the calling test carries on and its own
        // checks then fail too.
        ASSERT_TRUE(picker->isEnabled());
        picker->showPopup();
        pump();
        QAbstractItemView* list = picker->view();
        // Making the row current in the popup's view only moves the highlight. The Return key that
        // follows makes the choice, so the picker handles it as user input and not as a
        // programmatic index change.
        list->setCurrentIndex(picker->model()->index(row, 0));
        key(list, Qt::Key_Return);
        pump();
        ASSERT_FALSE(picker->isPopupOpen());
    }
    // Joins each row's text and status into one string, so a whole list can be compared at once:
    // text "Mains" with status "Configured DSP" gives "Mains | Configured DSP", and a row without
    // status gives its text alone.
    QStringList rows(QComboBox* picker) {
        QStringList out;
        for (int i = 0; i < picker->count(); ++i) {
            const QString status = picker->itemData(i, WizardSelectionCombo::kStatusRole).toString();
            out << (status.isEmpty() ? picker->itemText(i) : picker->itemText(i) + " | " + status);
        }
        return out;
    }
    // A mic hearing the bus's device straight, on a bus that processing plays.
    OutputBusConfig mainsHeardByTheMicrophone() {
        // The bus and the microphone are in place before the room path ties them together by
        // device UID, and processing starts last. The path's UID has to match the bus's device, or
        // the microphone would be listening to something else.
        const OutputBusConfig mains = addBus("Mains", "sim:mains");
        state().buses().selectBus(mains.id);
        addMicrophone();
        SimulatedRoomPath heard;
        heard.deviceUID = "sim:mains";
        placeMicrophone({heard});
        startProcessingAndSettle();
        return mains;
    }
    static SimulatedInputDeviceSpec micSpec(const char* uid, const char* name, std::uint32_t channels,
                                            std::uint32_t transport = 0) {
        // Starts from the standard measurement microphone and replaces what the pickers depend on.
        // The channel count becomes a single input stream, so 2 yields the rows "Channel 1" and
        // "Channel 2".
        SimulatedInputDeviceSpec spec = measurementMic();
        spec.uid = uid;
        spec.name = name;
        spec.inputStreams = {channels};
        spec.transport = transport;
        return spec;
    }

    // Null until open() and again after closeAndStop().
    std::unique_ptr<RoomCorrectionView> wizard;
};

// Each page of the wizard reads top to bottom under Tab; the wheel over its pickers scrolls the page.
TEST_F(RoomWizardDeviceStepsTest, PagesReadTopToBottomAndTheWheelPassesUnfocusedPickers) {
    const FocusWheelGuard wheelRule;  // the shell's, for every window
    addBus("Mains", "sim:mains");
    addMicrophone();
    for (const int step : {1, 2}) {
        open(step);
        // The height leaves the page plenty of room while Tab moves through it; the wheel part
        // below shrinks the window to 300 instead, to make the page need scrolling.
        wizard->resize(760, 2400);
        pump();
        std::vector<QWidget*> stops;
        // Collects the widgets Tab can really reach: those that accept Tab focus, are shown within
        // the wizard and are enabled.
        for (QWidget* w : wizard->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(wizard.get()) && w->isEnabled()) stops.push_back(w);
        ASSERT_FALSE(stops.empty()) << step;
        // Orders by top edge, then by left edge: (10, 40) comes before (200, 40), and both before
        // (0, 80). Only the first entry is used, as the place where tabbing starts.
        std::sort(stops.begin(), stops.end(), [this](QWidget* a, QWidget* b) {
            // The stops have different parents, so their positions are comparable only once mapped
            // to the wizard.
            const QPoint pa = a->mapTo(wizard.get(), QPoint(0, 0)), pb = b->mapTo(wizard.get(), QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        // The result lists the stops that break the reading order, so an empty list is a pass and
        // a failure names the offenders.
        EXPECT_EQ(againstReadingOrder(wizard.get(), tabThrough(stops.front(), 40)), QStringList()) << "step " << step;
    }
    open(1);
    wizard->resize(760, 300);
    pump();
    WizardSelectionCombo* buses = combo("outputPicker");
    const int chosen = buses->currentIndex();
    // Takes focus away from the pickers, since the rule being tested concerns a picker without
    // focus.
    wizard->setFocus();
    pump();
    // The event is aimed at the picker's centre. An angle of -120 is one wheel notch in Qt, which
    // a plain combo box would take as a step to the next row.
    wheel(wizard.get(), buses->mapTo(wizard.get(), buses->rect().center()), {}, {0, -120});
    EXPECT_EQ(buses->currentIndex(), chosen);
    EXPECT_FALSE(buses->hasFocus());
    closeAndStop();
}

// ---- Step 1

TEST_F(RoomWizardDeviceStepsTest, BusPickerListsEveryBusWithItsStatusAndStoresOnlyTheChoice) {
    open(1);
    WizardSelectionCombo* buses = combo("outputPicker");
    EXPECT_EQ(rows(buses), QStringList{"Select output..."});
    EXPECT_EQ(buses->currentIndex(), 0);

    OutputBusConfig mains("Mains", "sim:a");
    // The name mixes tags, an entity and a bare ampersand. The expected row below repeats it
    // character for character, so any markup or mnemonic handling in the picker would show up.
    OutputBusConfig sub("Sub <b>&amp;</b> & Co", "sim:b");
    sub.isEnabled = false;
    presetBuses({mains, sub});
    pump();
    EXPECT_EQ(rows(buses), (QStringList{"Select output...", "Mains | Configured DSP", "Sub <b>&amp;</b> & Co | Disabled"}));

    // Kept to prove that choosing a bus leaves the microphone selection alone.
    const std::optional<AudioInputDevice> microphone = session().selectedInputDevice().get();
    // Row 0 is the placeholder, so the bus at index 1 sits in row 2.
    pick(buses, 2);
    EXPECT_EQ(session().selectedBusID().get(), std::optional<Uuid>(sub.id)) << "a disabled bus can be chosen";
    EXPECT_EQ(session().selectedInputDevice().get(), microphone);
    pick(buses, 0);
    EXPECT_EQ(session().selectedBusID().get(), std::nullopt);

    // A bus that leaves the list stays chosen and shows no row.
    pick(buses, 2);
    presetBuses({mains});
    pump();
    EXPECT_EQ(buses->count(), 2);
    // -1 and not 0: row 0 would claim that no bus is chosen, while the session still holds the ID
    // of the missing one.
    EXPECT_EQ(buses->currentIndex(), -1);
    EXPECT_EQ(session().selectedBusID().get(), std::optional<Uuid>(sub.id));
}

TEST_F(RoomWizardDeviceStepsTest, MicrophoneAndChannelPickersKeepStaleSelections) {
    const AudioObjectID stereo = addMicrophone(micSpec("sim:stereo", "Stereo Mic", 2));
    const AudioObjectID mono = addMicrophone(micSpec("sim:mono", "Mono Mic", 1));
    open(1);
    WizardSelectionCombo* mics = combo("microphonePicker");
    WizardSelectionCombo* channels = combo("channelPicker");
    QWidget* channelRow = find("channelRow");
    QWidget* noDevices = find("noInputDevicesWarning");
    EXPECT_EQ(rows(mics), (QStringList{"Select microphone...", "Stereo Mic \u2022 48000 Hz", "Mono Mic \u2022 48000 Hz"}));
    EXPECT_FALSE(channelRow->isVisible()) << "no microphone preselected";
    EXPECT_FALSE(noDevices->isVisible());

    pick(mics, 1);
    EXPECT_EQ(session().selectedInputDevice().get(), session().inputDevices().get().at(0)) << "the whole device value";
    EXPECT_TRUE(channelRow->isVisible());
    EXPECT_EQ(rows(channels), (QStringList{"Channel 1", "Channel 2"}));
    // Ends on row 1 on purpose: the mono microphone picked next has no such channel.
    for (int row : {1, 0, 1}) {
        pick(channels, row);
        EXPECT_EQ(session().selectedInputChannel().get(), row);
    }

    // A mono microphone keeps the channel index, which then matches no row.
    pick(mics, 2);
    EXPECT_EQ(session().selectedInputChannel().get(), 1);
    EXPECT_EQ(rows(channels), QStringList{"Channel 1"});
    // The stored index 1 is past the single row 0, so the picker shows nothing instead of silently
    // moving to Channel 1.
    EXPECT_EQ(channels->currentIndex(), -1);

    // Refresh after the microphone went: it stays selected with no row shown.
    microphoneInput().removeDevice(mono);
    click(find("refreshMicrophones"));
    pump();
    EXPECT_EQ(rows(mics), (QStringList{"Select microphone...", "Stereo Mic \u2022 48000 Hz"}));
    EXPECT_EQ(mics->currentIndex(), -1);
    ASSERT_TRUE(session().selectedInputDevice().get());
    // The session keeps the device value itself, so the name can still be read after the device
    // has left the list.
    EXPECT_EQ(session().selectedInputDevice().get()->name, "Mono Mic");
    EXPECT_TRUE(channelRow->isVisible());

    // No microphone at all: the warning shows below the channel picker, which stays.
    microphoneInput().removeDevice(stereo);
    click(find("refreshMicrophones"));
    pump();
    EXPECT_EQ(rows(mics), QStringList{"Select microphone..."});
    EXPECT_TRUE(noDevices->isVisible());
    EXPECT_TRUE(channelRow->isVisible());
    // geometry() is relative to the parent, so this comparison means something only while both
    // widgets share one.
    EXPECT_LT(channelRow->geometry().bottom(), noDevices->geometry().top());
    EXPECT_EQ(byName<QLabel>(noDevices, "noInputDevicesWarningText")->text(), "No input devices found. Connect a measurement microphone.");

    // Choosing the placeholder is what finally clears the stale microphone, and with it the
    // channel row.
    pick(mics, 0);
    EXPECT_EQ(session().selectedInputDevice().get(), std::nullopt);
    EXPECT_FALSE(channelRow->isVisible());
    EXPECT_EQ(session().selectedInputChannel().get(), 1) << "never reset";
}

TEST_F(RoomWizardDeviceStepsTest, AContinuityMicrophoneWarnsAndFailsTheCalibrationWhileStepOneIsShown) {
    addMicrophone(micSpec("sim:phone", "Phone", 1, AudioInputDevice::kTransportContinuityWireless));
    addMicrophone(micSpec("sim:usb", "USB Mic", 1));
    const OutputBusConfig mains("Mains", "sim:a");
    presetBuses({mains});
    state().buses().selectBus(mains.id);
    open(1);
    WizardSelectionCombo* mics = combo("microphonePicker");
    QWidget* warning = find("continuityWarning");
    EXPECT_EQ(mics->itemText(1), "Phone \u2022 48000 Hz \u2022 Continuity");
    EXPECT_FALSE(warning->isVisible());

    // Built from the same constant the warning label shows, so the test checks that both carry one
    // text without repeating it.
    const MicCalibrationState failed = MicCalibrationState::failed(std::string(AudioInputDevice::continuityWarning));
    pick(mics, 1);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(byName<QLabel>(warning, "continuityWarningText")->text(), qtext(AudioInputDevice::continuityWarning));
    EXPECT_EQ(session().micCalibration().get(), failed);
    capture(wizard.get(), QStringLiteral("RoomWizard-step1-continuity"));

    pick(mics, 2);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(session().micCalibration().get(), failed) << "another microphone leaves the state as it was";

    // Clears the earlier failure by hand. Without this, the check after the next pick could not
    // tell a state left alone from one reported again.
    MeasurementSessionTestAccess::set(session().micCalibration(), MicCalibrationState::missing());
    pick(mics, 0);
    EXPECT_FALSE(find("channelRow")->isVisible());
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(session().micCalibration().get(), MicCalibrationState::missing());

    // Only while step 1 is on screen, and whatever changed the selection.
    const AudioInputDevice phone = session().inputDevices().get().at(0);
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::levels);
    pump();
    // Selects the phone without the picker while step 2 is showing; the calibration state has to
    // stay missing.
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), phone);
    EXPECT_EQ(session().micCalibration().get(), MicCalibrationState::missing());
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::devices);
    pump();
    EXPECT_EQ(session().micCalibration().get(), MicCalibrationState::missing()) << "showing the step reports nothing";
    EXPECT_TRUE(warning->isVisible());
    // The phone is already selected, so it is cleared first to make the second call a real change.
    // With step 1 on screen, that change reports the failure even though no picker was used.
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), std::nullopt);
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), phone);
    EXPECT_EQ(session().micCalibration().get(), failed);
}

TEST_F(RoomWizardDeviceStepsTest, AnOpenListKeepsItsRowsUntilItCloses) {
    addMicrophone(micSpec("sim:one", "One", 1));
    open(1);
    WizardSelectionCombo* mics = combo("microphonePicker");
    mics->showPopup();
    pump();
    ASSERT_TRUE(mics->isPopupOpen());
    // The device arrives while the popup is open. The count stays at 2, the placeholder and "One",
    // even after a refresh, and the third row appears once the list has closed.
    addMicrophone(micSpec("sim:two", "Two", 1));
    session().refreshInputDevices();
    pump();
    EXPECT_EQ(mics->count(), 2);
    key(mics->view(), Qt::Key_Escape);
    pump();
    EXPECT_FALSE(mics->isPopupOpen());
    EXPECT_EQ(rows(mics), (QStringList{"Select microphone...", "One \u2022 48000 Hz", "Two \u2022 48000 Hz"}));
    EXPECT_EQ(mics->currentIndex(), 0);
    EXPECT_EQ(session().selectedInputDevice().get(), std::nullopt) << "closing the list chooses nothing";
}

// ---- Step 2

TEST_F(RoomWizardDeviceStepsTest, MonitorTestToneAndCancelFollowTheSession) {
    mainsHeardByTheMicrophone();
    open(2);
    // Sets the microphone directly, because its picker belongs to step 1. The setup added just
    // one, so the front entry is the one that hears the bus.
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), session().inputDevices().get().front());
    pump();
    auto* meter = find<LevelMeterBar>("levelMeter");
    QAbstractButton* monitor = find<QAbstractButton>("monitorButton");
    QAbstractButton* tone = find<QAbstractButton>("playTestTone");
    QAbstractButton* cancel = find<QAbstractButton>("cancelTestBus");
    EXPECT_EQ(text("levelReadout"), "-inf dB");
    EXPECT_EQ(text("levelVerdictText"), "No signal detected");
    EXPECT_EQ(monitor->text(), "Start Monitor");
    EXPECT_FALSE(cancel->isVisible());

    click(monitor);
    ASSERT_TRUE(advanceUntil([&] { return session().phase().get() == MeasurementPhase::calibratingLevels(); }, 1s));
    EXPECT_EQ(badge(), "Calibrating Levels");
    EXPECT_EQ(monitor->text(), "Stop Monitor");
    EXPECT_TRUE(tone->isEnabled()) << "the monitor is no operation";

    // Taken before the click, so the duration checked further down covers the whole tone.
    const std::int64_t started = machine().clock.monotonicNanos();
    click(tone);
    pump();
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), escapeMnemonic("Cancel & Mute Test Bus")) << "the ampersand shown as it is";
    // These would each start or change something during the running tone, so they are disabled,
    // while the monitor button stays usable.
    for (const char* name : {"playTestTone", "loadCalibration", "pinkSanity"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    EXPECT_TRUE(monitor->isEnabled());
    ASSERT_TRUE(advanceUntil([&] { return text("levelReadout") != "-inf dB"; }, 1s));
    // No virtual time passes between the two reads, so an exact comparison of the floats is fine.
    EXPECT_EQ(meter->level(), session().inputLevelDb().get());
    EXPECT_GT(meter->level(), -60.0f);
    capture(wizard.get(), QStringLiteral("RoomWizard-step2-tone"));

    // Step 1 meanwhile: the pickers wait, Refresh works.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::devices);
    pump();
    for (const char* name : {"outputPicker", "microphonePicker", "channelPicker"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    addMicrophone(micSpec("sim:late", "Late Mic", 1));
    click(find("refreshMicrophones"));
    EXPECT_EQ(session().inputDevices().get().size(), 2u);
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::levels);
    pump();

    ASSERT_TRUE(advanceUntil([&] { return !cancel->isVisible(); }, 5s));
    // Nanoseconds become seconds here, 1,500,000,000 giving 1.5. Only a lower bound is checked: it
    // catches a tone cut short, while the wait above limits how late it may end.
    EXPECT_GE(static_cast<double>(machine().clock.monotonicNanos() - started) * 1e-9, 1.5) << "the whole tone";
    EXPECT_EQ(session().phase().get(), MeasurementPhase::idle());
    EXPECT_EQ(monitor->text(), "Start Monitor");
    int levels = 0;
    // The handler captures the counter by reference, so the counter is declared before the
    // connection and outlives it.
    auto connection = session().inputLevelDb().changed.connect([&](float) { ++levels; });
    advance(200ms);
    EXPECT_GT(levels, 0) << "the monitor still posts under \"Start Monitor\"";

    // The phase is idle although levels still arrive, so the first click starts the monitor anew
    // instead of stopping it. It takes the second click to stop it and clear the readout.
    click(monitor);
    ASSERT_TRUE(advanceUntil([&] { return monitor->text() == "Stop Monitor"; }, 1s)) << "pressing it restarts the monitor";
    click(monitor);
    pump();
    EXPECT_EQ(session().phase().get(), MeasurementPhase::idle());
    EXPECT_EQ(monitor->text(), "Start Monitor");
    EXPECT_EQ(text("levelReadout"), "-inf dB");
    EXPECT_EQ(text("levelVerdictText"), "No signal detected");
    EXPECT_EQ(meter->level(), -100.0f);
    const DrawPlan plan = meter->plan();
    // Depends on the fill being the second primitive of the plan; std::get throws if that entry is
    // no longer a shape.
    const auto& fill = std::get<PlanShape>(plan.primitives().at(1));
    double right = 0.0;
    for (const PlanPath::Element& e : fill.path.elements())
        if (e.op != PlanPath::Op::Close) right = std::max(right, e.p1.x);
    EXPECT_LE(right, 1e-9) << "an empty meter";
    closeAndStop();
}

TEST_F(RoomWizardDeviceStepsTest, WithoutBusOrMicrophoneOnlyTheMonitorAndTheFileStayEnabled) {
    open(2);
    EXPECT_FALSE(find("playTestTone")->isEnabled());
    EXPECT_FALSE(find("pinkSanity")->isEnabled());
    EXPECT_TRUE(find("loadCalibration")->isEnabled());
    QAbstractButton* monitor = find<QAbstractButton>("monitorButton");
    ASSERT_TRUE(monitor->isEnabled());
    click(monitor);
    // The monitor button stays enabled without a microphone, so pressing it has to explain itself:
    // the session's error reaches the footer badge and the button keeps its start text.
    ASSERT_TRUE(advanceUntil([&] { return badge() == "Error: No input device selected"; }, 1s));
    EXPECT_EQ(monitor->text(), "Start Monitor");
    EXPECT_EQ(text("calibrationStatus"), qtext(MicCalibrationState::missing().displayName()));
}

TEST_F(RoomWizardDeviceStepsTest, CalibrationFileFromTheDialogShowsInTheStatusLine) {
    const std::filesystem::path folder = machine().folders.path();
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it. It holds a sensitivity header and ten rows of frequency and level.
    std::ofstream(folder / "mic-cal.txt") << "\"Sens Factor =-1.2dB\n"
                                             "20 -1.0\n50 -0.5\n100 0.0\n200 0.1\n500 0.0\n1000 0.0\n2000 0.2\n"
                                             "5000 0.5\n10000 1.0\n20000 2.0\n";
    std::ofstream(folder / "notes.csv") << "just some words\nand more\n";
    // Asks the reader itself for its refusal text, so the cases below follow its wording. The
    // check that it is not empty keeps them from passing on a blank status line.
    const std::string refusal = MicCalibrationFile::readFile(folder / "notes.csv").refusal;
    ASSERT_FALSE(refusal.empty());

    open(2);
    struct Case {
        const char* what;
        // A list of paths stands for a confirmed dialog and nullopt for a cancelled one.
        DialogService::Paths answer;
        QString status;
        ColorRole role;
    };
    // The order matters, as all cases run on the same open wizard: the cancel expects the refusal
    // left behind by the case before it.
    const Case cases[] = {
        {"a calibration file", std::vector<std::filesystem::path>{folder / "mic-cal.txt"}, "Calibration file: mic-cal.txt",
         ColorRole::Green},
        {"an unreadable one", std::vector<std::filesystem::path>{folder / "notes.csv"}, qtext(refusal), ColorRole::Secondary},
        {"a cancel", std::nullopt, qtext(refusal), ColorRole::Secondary},
    };
    auto* status = find<RoleLabel>("calibrationStatus");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer has to be queued before the click, which opens the dialog and consumes it.
        dialogs.scriptedPaths.push_back(c.answer);
        click(find("loadCalibration"));
        pump();
        ASSERT_FALSE(dialogs.requests.empty());
        EXPECT_EQ(dialogs.requests.back().kind, FakeDialogService::Kind::OpenFile);
        EXPECT_EQ(status->text(), c.status);
        EXPECT_EQ(status->role(), c.role);
    }
    // One request per case, the cancelled one included.
    EXPECT_EQ(dialogs.requests.size(), 3u);
}

TEST_F(RoomWizardDeviceStepsTest, PinkNoiseOnAFlatRoomPassesAndFreesTheButtons) {
    mainsHeardByTheMicrophone();
    open(2);
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), session().inputDevices().get().front());
    pump();
    click(find("pinkSanity"));
    pump();
    EXPECT_TRUE(session().isOperationActive());
    EXPECT_FALSE(find("pinkSanity")->isEnabled());
    EXPECT_TRUE(find("cancelTestBus")->isVisible());
    // Waits on the session and not on a label, then pumps so the widgets can catch up before they
    // are checked.
    ASSERT_TRUE(advanceUntil([&] { return !session().isOperationActive(); }, 10s));
    pump();
    auto* status = find<RoleLabel>("calibrationStatus");
    // Only the beginning is compared, because the deviation after the plus-minus sign is a
    // measured figure.
    EXPECT_TRUE(status->text().startsWith(QString::fromUtf8("Pink-noise sanity passed (\u00b1"))) << status->text().toStdString();
    EXPECT_EQ(status->role(), ColorRole::Green);
    for (const char* name : {"playTestTone", "loadCalibration", "pinkSanity", "monitorButton"})
        EXPECT_TRUE(find(name)->isEnabled()) << name;
    EXPECT_FALSE(find("cancelTestBus")->isVisible());
    closeAndStop();
}

}  // namespace
}  // namespace veltro::testing
