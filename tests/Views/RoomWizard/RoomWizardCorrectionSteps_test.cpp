// The wizard's correction settings and apply steps on the simulated machine, in virtual time.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Router/AudioRouter.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Compared with the whole badge text, including the name of the bus, so a change of wording in the
// session shows up here.
constexpr const char* kLiveFIRRefusal =
    "Error: Live uncalibrated measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker "
    "stopbands. FIR needs loaded impulse responses: Save IRs, then Load IRs. (bus “Mains”)";

// A room with decaying modes at `modesHz` and one reflection, at `rate`.
std::vector<float> roomWithModes(double rate, const std::vector<double>& modesHz = {1000.0}, float reflection = 0.2f) {
    // A quarter of a second, 12000 samples at 48 kHz. With a decay time of 30 ms the modes have
    // fallen to exp(-8.3), about 0.0002 of their start, when it ends.
    std::vector<float> ir(static_cast<std::size_t>(0.25 * rate), 0.0f);
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        double sum = 0.0;
        // Each mode starts at only 0.01 but rings long. At its own frequency it sums to about 0.01
        // * 0.03 * 48000 / 2 = 7.2 against a direct sound of 1, a resonance of some 18 dB that a
        // correction must cut.
        for (double hz : modesHz) sum += 0.01 * std::exp(-t / 0.03) * std::cos(2.0 * std::numbers::pi * hz * t);
        ir[n] = static_cast<float>(sum);
    }
    // Added, not assigned, because the modes already have a value in the first sample.
    ir[0] += 1.0f;
    // The reflection comes 4 ms after the direct sound. Rounding puts it at sample 192 for 48 kHz
    // and at 176 for 44.1 kHz, so rooms at both rates sound alike.
    ir[static_cast<std::size_t>(std::lround(0.004 * rate))] += reflection;
    return ir;
}

// Mean of the third-octave band levels from 100 Hz to 10 kHz.
double thirdOctaveMeanDb(const MeasurementEngine& engine, const FrequencyResponse& response) {
    const std::vector<float> levels = engine.fractionalOctaveBandLevels(response, 100.0f, 10000.0f, 3.0f);
    double sum = 0.0;
    for (float level : levels) sum += static_cast<double>(level);
    // With no bands the result is NaN, which fails any EXPECT_NEAR. A 0 could pass as a real
    // level.
    return levels.empty() ? std::nan("") : sum / static_cast<double>(levels.size());
}

// Holds the wizard in a plain window and offers one accessor per widget. The accessors and
// session() go through the current wizard, so open() has to come first in each test. Helpers act
// as a user would, by clicks and combo box choices, while tests write session fields directly
// where no widget is under test.
class CorrectionStepsWizardTest : public RoomWizardTest {
protected:
    ~CorrectionStepsWizardTest() override {
        // The wizard is deleted while the controller behind it is still whole, and before
        // processing stops. Tests that never started processing skip the stop and its settling
        // time.
        window.reset();
        if (state().status().isProcessing.get()) {
            state().processing().stopProcessing(true);
            advance(300ms);
        }
    }

    RoomCorrectionView* open(int step) {
        // Replaces the window of an earlier call, and with it the wizard and its session.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep{step});
        layout->addWidget(wizard);
        window->resize(1100, 760);
        window->show();
        activate(window.get());
        pump();
        return wizard;
    }
    MeasurementSession& session() { return sessionOf(wizard->presenter()); }

    template <typename T = QWidget>
    T* on(int step, const char* name) {
        // Searches within the page of one step, so a name may appear on several steps. A missing
        // widget is reported by name before the caller uses the pointer.
        T* widget = byName<T>(pageOf(wizard, step), QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString textOf(int step, const char* name) { return on<QLabel>(step, name)->text(); }
    QPushButton* compute() { return on<QPushButton>(5, "computeCorrectionButton"); }
    QPushButton* apply() { return on<QPushButton>(6, "applyCorrectionButton"); }
    QLabel* applied() { return on<QLabel>(6, "appliedCorrectionText"); }
    QComboBox* targetPicker() { return on<QComboBox>(6, "targetBusPicker"); }
    QString badge() const { return byName<RoleLabel>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeText")->text(); }

    void chooseType(CorrectionType type) {
        auto* picker = on<SegmentedPicker>(5, "correctionTypePicker");
        // Clicks the segment instead of setting the session's type, so whatever the wizard does on
        // a user's choice happens too.
        click(byName<QToolButton>(picker, type == CorrectionType::fir ? "segment-FIR Convolution" : "segment-Auto Parametric EQ"));
    }
    // A user's choice in a combo box.
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand to reach the code that reacts to users.
        Q_EMIT box->activated(index);
        pump();
    }
    // The row is found by the shown name. Buses in one test therefore need different names, and
    // the bus must be listed already.
    void chooseTarget(const OutputBusConfig& bus) { choose(targetPicker(), targetPicker()->findText(qtext(bus.name))); }

    // Two positions loaded from impulse-response files at `rate`.
    void loadPositions(double rate = 48000.0) {
        // The counter gives each call a folder of its own, so a second load does not also pick up
        // the files of the first.
        const std::filesystem::path folder = machine().folders.path() / ("Loaded " + std::to_string(++folders));
        std::filesystem::create_directories(folder);
        int seat = 0;
        for (const char* label : {"Left Seat", "Right Seat"}) {
            // Both seats share modes at 160, 1000 and 3150 Hz and differ in the reflection, 0.15
            // for the first and 0.25 for the second. The common resonances therefore survive
            // averaging.
            const ImpulseResponse response(Uuid::random(), label, rate, roomWithModes(rate, {160.0, 1000.0, 3150.0}, seat++ ? 0.25f : 0.15f),
                                           wallNow());
            std::ofstream(folder / ImpulseResponseFiles::fileName(label, response.id()))
                << ImpulseResponseFiles::encode(response);
        }
        session().loadImpulseResponses(folder);
        pump();
    }

    // Compute pressed on step 5; true once the computation ended.
    ::testing::AssertionResult computeOnStepFive() {
        // Goes to step 5 directly, whatever step the test is on and whether or not its indicator
        // is enabled.
        RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::tune);
        pump();
        // Reported as its own failure, because a click on a disabled button would do nothing and
        // the wait below could then succeed at once.
        if (!compute()->isEnabled()) return ::testing::AssertionFailure() << "Compute is disabled";
        click(compute());
        // True means that the phase is no longer computing. A refusal ends the wait just as a
        // result does, so callers go on to check the step or the badge.
        return advanceUntil([&] { return session().phase().get() != MeasurementPhase::computing(); }, 5s);
    }

    std::optional<std::string> peqOf(const OutputBusConfig& bus) {
        // Reads the controller's current list, not the config passed in, which is a copy from when
        // the bus was added. A bus that is gone and one without an EQ both give nullopt.
        for (const OutputBusConfig& b : state().buses().outputBusConfigs.get())
            if (b.id == bus.id) return b.userBands ? std::optional<std::string>(b.userBands->text()) : std::nullopt;
        return std::nullopt;
    }
    std::optional<CrossoverConfig> crossoverOf(const OutputBusConfig& bus) {
        // Gives nullopt for a bus that was removed as well as for one without a crossover.
        for (const OutputBusConfig& b : state().buses().outputBusConfigs.get())
            if (b.id == bus.id) return b.crossover;
        return std::nullopt;
    }
    std::size_t firCount(const OutputBusConfig& bus) {
        // Counts the filters loaded in the running bus, over all its channels. A bus that is not
        // running counts as 0, which is not the same as one whose stored settings hold no filter.
        const auto running = state().router().bus(bus.id);
        return running ? running->dsp().firFilterCount() : 0u;
    }

    // The running bus's gain in dB at `hz` (a multiple of 2 Hz) on channel 0: a sine through it,
    // read from what its device played over the last 0.5 s.
    double heardGainDb(const OutputBusConfig& bus, double hz) {
        constexpr double kAmplitude = 0.25;
        // Replaces what the machine plays with a sine. The run below lasts a full second and only
        // its last half is read, so filter onsets have died away.
        machine().play(kAmplitude, hz);
        machine().run(1.0);
        const SimulatedRecording r = machine().hardware.recording(deviceOf(bus.deviceUID));
        // Half a second is 24000 frames at 48 kHz. A multiple of 2 Hz fits into it a whole number
        // of times, so the level is read without leakage from cut cycles.
        const std::size_t frames = static_cast<std::size_t>(0.5 * r.nominalRate);
        // A recording that is empty or too short gives NaN, which fails the comparison, and keeps
        // the subtraction below from wrapping.
        if (r.channels == 0 || r.samples.size() < frames * r.channels) return std::nan("");
        std::vector<float> channel(frames);
        const std::size_t from = r.samples.size() / r.channels - frames;
        // Samples are interleaved, so channel 0 is found at every r.channels-th value.
        for (std::size_t i = 0; i < frames; ++i) channel[i] = r.samples[(from + i) * r.channels];
        // A sine of amplitude A sums to A * N / 2 at its own frequency, and this turns that round.
        // For 0.25 over 24000 frames the sum is 3000, and 2 * 3000 / 24000 gives 0.25 again, a
        // gain of 0 dB.
        const double amplitude = 2.0 * std::pow(10.0, tapsLevelDbAt(channel, hz, r.nominalRate) / 20.0) /
                                 static_cast<double>(frames);
        return 20.0 * std::log10(amplitude / kAmplitude);
    }

    std::unique_ptr<QWidget> window;
    // Belongs to the window through its layout, so it dangles once the window is reset.
    RoomCorrectionView* wizard = nullptr;
    // Number of folders written so far, used to name the next one.
    int folders = 0;
};

TEST_F(CorrectionStepsWizardTest, ANewWizardShowsTheSessionsSettingsInThePanelOfItsType) {
    open(5);
    auto* type = on<SegmentedPicker>(5, "correctionTypePicker");
    ASSERT_EQ(type->count(), 2);
    auto* fir = byName<QToolButton>(type, "segment-FIR Convolution");
    auto* peq = byName<QToolButton>(type, "segment-Auto Parametric EQ");
    EXPECT_EQ(fir->text(), "FIR Convolution");
    EXPECT_EQ(peq->text(), "Auto Parametric EQ");
    // Checks the order on screen, which the order of creation alone would not prove.
    EXPECT_LT(fir->x(), peq->x()) << "FIR first";
    EXPECT_TRUE(peq->isChecked());
    EXPECT_TRUE(on(5, "peqPanel")->isVisible());
    EXPECT_FALSE(on(5, "firPanel")->isVisible());
    // These four texts are the defaults of a new session, read through the widgets. Nothing has
    // been set before.
    EXPECT_EQ(textOf(5, "maxBandsValue"), "8");
    EXPECT_EQ(textOf(5, "thresholdValue"), "2.0 dB");
    EXPECT_EQ(textOf(5, "defaultQValue"), "4.0");
    EXPECT_EQ(textOf(5, "smoothingValue"), "1/3 octave");
    // The settings can be changed before any measurement exists, but Compute waits for an average.
    EXPECT_FALSE(compute()->isEnabled()) << "no averaged response";
    capture(window.get(), QStringLiteral("RoomWizard-step5-peq"));

    chooseType(CorrectionType::fir);
    EXPECT_EQ(session().correctionType().get(), CorrectionType::fir);
    EXPECT_FALSE(on(5, "peqPanel")->isVisible());
    EXPECT_TRUE(on(5, "firPanel")->isVisible());
    EXPECT_EQ(textOf(5, "filterLengthValue"), "4096 taps");
    EXPECT_EQ(on<QComboBox>(5, "filterLengthPicker")->currentText(), "4096 (balanced)");
    EXPECT_EQ(textOf(5, "regularizationValue"), "0.010");
    // 53.3 ms at 48 kHz is 2560 samples, and the 21.3 ms shown for 1024 taps below is 1024
    // samples. Both equal half the filter's length plus 512, so the delay does not shrink in
    // proportion to the taps.
    EXPECT_TRUE(textOf(5, "firHelpText").contains("(53.3 ms at 48 kHz; the other outputs are delayed to match)"));
    capture(window.get(), QStringLiteral("RoomWizard-step5-fir"));

    choose(on<QComboBox>(5, "filterLengthPicker"), 0);
    EXPECT_EQ(textOf(5, "filterLengthValue"), "1024 taps");
    EXPECT_TRUE(textOf(5, "firHelpText").contains("(21.3 ms at 48 kHz; the other outputs are delayed to match)"));
    // Starts from a default config and changes one field. The comparison then fails if showing or
    // switching the panels altered any other setting.
    CorrectionConfig expected;
    expected.firLength = 1024;
    EXPECT_EQ(session().correctionConfig().get(), expected) << "only the length changed";

    auto* smoothing = on<SteppedSlider>(5, "smoothingSlider");
    // Both ends of the slider are tried. The stored number is the divisor of the octave, so 1/12
    // octave is kept as 12.0.
    smoothing->setValue(smoothing->minimum());
    pump();
    EXPECT_EQ(textOf(5, "smoothingValue"), "1/1 octave");
    smoothing->setValue(smoothing->maximum());
    pump();
    EXPECT_EQ(textOf(5, "smoothingValue"), "1/12 octave");
    EXPECT_EQ(session().correctionConfig().get().smoothingFraction, 12.0f);
}

TEST_F(CorrectionStepsWizardTest, InTheNarrowestPaneThePickerWrapsBelowItsLabelAndHelpTextsShowWhole) {
    open(5);
    // Positions are needed here just to bring up the split layout with its narrow pane.
    loadPositions();
    ASSERT_TRUE(wizard->showsSplitLayout());
    auto* picker = on<SegmentedPicker>(5, "correctionTypePicker");
    QWidget* row = on(5, "correctionTypeRow");
    const struct {
        int pane;
        bool wrapped;
    } cases[] = {{roomwizard::kRightPaneMinWidth, true}, {roomwizard::kRightPaneMaxWidth, false}};
    // The narrowest and the widest pane are tried with both types, since each type shows a panel
    // with help texts of its own.
    for (const auto& c : cases) {
        for (CorrectionType type : {CorrectionType::peq, CorrectionType::fir}) {
            SCOPED_TRACE(std::to_string(c.pane) + (type == CorrectionType::fir ? " FIR" : " PEQ"));
            chooseType(type);
            // 2000 is more than the window has, so the splitter must settle the widths itself. The
            // ASSERT below makes sure that the pane got the width this case is about.
            byName<QSplitter>(wizard, "splitLayout")->setSizes({2000, c.pane});
            pump();
            ASSERT_EQ(byName<QWidget>(wizard, "wizardPane")->width(), c.pane);
            // The page and its padding must end inside the viewport, otherwise its right edge
            // would be cut off.
            EXPECT_LE(pageOf(wizard, 5)->geometry().right() + roomwizard::kSplitContentPadding,
                      byName<QScrollArea>(wizard, "wizardScroll")->viewport()->width());
            // A position below the top of the row means that the picker has moved to a second line
            // under its label.
            EXPECT_EQ(picker->y() > 0, c.wrapped) << "the picker under its label";
            EXPECT_LE(picker->geometry().right(), row->width() - 1);
            for (QLabel* label : pageOf(wizard, 5)->findChildren<QLabel*>()) {
                // Labels of the hidden panel are left out because they are not laid out for this
                // width. Labels that do not wrap have no height that depends on it.
                if (!label->isVisible() || !label->wordWrap()) continue;
                // A wrapped label lower than its text needs at this width would cut off its last
                // line.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
            }
        }
    }
}

TEST_F(CorrectionStepsWizardTest, SlidersStoreTheirStepsAndShowTheSessionsValuesWithoutWritingBack) {
    open(5);
    // One slider position with what must follow from it: the text beside the slider and the number
    // kept in the session's config.
    struct Case {
        const char* slider;
        const char* value;
        int index;
        const char* text;
        // Picks the config field that the slider writes. Integer and float fields both come back
        // as double, so one comparison serves them all.
        std::function<double(const CorrectionConfig&)> field;
        double stored;
    };
    // Index and value differ: index 15 means 16 bands, index 0 means 1, and index 41 means 0.042.
    // The last is given as 0.042f widened to double, since the session stores a float and a plain
    // 0.042 would not compare equal. 16, 1, 1.5 and 12 are exact in both types.
    const Case cases[] = {
        {"maxBandsSlider", "maxBandsValue", 15, "16", [](const CorrectionConfig& c) { return c.maxPEQBands; }, 16.0},
        {"maxBandsSlider", "maxBandsValue", 0, "1", [](const CorrectionConfig& c) { return c.maxPEQBands; }, 1.0},
        {"thresholdSlider", "thresholdValue", 1, "1.5 dB", [](const CorrectionConfig& c) { return c.peqThresholdDb; }, 1.5},
        {"defaultQSlider", "defaultQValue", 23, "12.0", [](const CorrectionConfig& c) { return c.peqDefaultQ; }, 12.0},
        {"regularizationSlider", "regularizationValue", 41, "0.042",
         [](const CorrectionConfig& c) { return c.regularization; }, static_cast<double>(0.042f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        // The regularization slider belongs to the FIR panel, so that type is chosen first. It is
        // the last case, and the others are done with the PEQ panel by then.
        if (std::string(c.slider) == "regularizationSlider") chooseType(CorrectionType::fir);
        on<SteppedSlider>(5, c.slider)->setValue(c.index);
        pump();
        EXPECT_EQ(c.field(session().correctionConfig().get()), c.stored);
        EXPECT_EQ(textOf(5, c.value), c.text);
    }

    // Values off the sliders' grids are shown as they are and never written back.
    int writes = 0;
    // Counts each change of the config, including the one made by the test itself.
    auto counting = session().correctionConfig().changed.connect([&](const CorrectionConfig&) { ++writes; });
    CorrectionConfig odd;
    odd.peqThresholdDb = 7.3f;
    odd.regularization = 0.25f;
    odd.firLength = 3000;
    // Set on the session and not through a widget, as a value from elsewhere would arrive. Each of
    // the three lies off what its control offers.
    MeasurementSessionTestAccess::set(session().correctionConfig(), odd);
    pump();
    EXPECT_EQ(textOf(5, "thresholdValue"), "7.3 dB");
    // 7.3 dB is beyond the last slider position, so the handle stops at index 10 while the text
    // still tells the true value.
    EXPECT_EQ(on<SteppedSlider>(5, "thresholdSlider")->value(), 10) << "the handle at the end";
    EXPECT_EQ(textOf(5, "regularizationValue"), "0.250");
    EXPECT_EQ(textOf(5, "filterLengthValue"), "3000 taps");
    EXPECT_EQ(on<QComboBox>(5, "filterLengthPicker")->currentIndex(), -1) << "no row for a length not offered";
    // The single write is the test's own. A slider that reported its clamped position back would
    // add another and turn 7.3 dB into something else.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(session().correctionConfig().get(), odd);
    counting.disconnect();
}

TEST_F(CorrectionStepsWizardTest, ComputeFollowsTheAverageAndThePhase) {
    open(5);
    EXPECT_FALSE(compute()->isEnabled());
    loadPositions();
    ASSERT_TRUE(session().averagedSmoothedResponse().get());
    // An average is present in all four cases, so the phase alone decides. Running work blocks
    // Compute, while an error leaves it enabled so that the user can try again.
    const struct {
        MeasurementPhase phase;
        bool enabled;
    } cases[] = {{MeasurementPhase::playingSweep(0.3), false},
                 {MeasurementPhase::computing(), false},
                 {MeasurementPhase::error("No impulse response data"), true},
                 {MeasurementPhase::idle(), true}};
    for (const auto& c : cases) {
        MeasurementSessionTestAccess::set(session().phase(), c.phase);
        pump();
        EXPECT_EQ(compute()->isEnabled(), c.enabled) << c.phase.displayName();
    }
}

TEST_F(CorrectionStepsWizardTest, LiveMeasurementsComputeCutsThatOnlyTheirOwnBusTakes) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    const OutputBusConfig sub = addBus("Sub", "sim:sub");
    addMicrophone();
    // The microphone hears Mains through a room with one mode at 1 kHz, which gives the PEQ design
    // something to cut. No path is placed for Sub.
    placeMicrophone({SimulatedRoomPath{"sim:mains", roomWithModes(48000.0), 0.5, 0.01, {0}}});
    startProcessingAndSettle();
    open(3);
    // Bus, microphone and sweep length are set on the session directly, since the pages that offer
    // them are not under test here.
    MeasurementSessionTestAccess::set(session().selectedBusID(), mains.id);
    MeasurementSessionTestAccess::set(session().selectedInputDevice(), session().inputDevices().get().front());
    MeasurementSessionTestAccess::set(session().sweepDurationSecs(), 1.0f);
    wizard->presenter().awaitOperation(session().runMeasurement("Sofa"));
    ASSERT_TRUE(advanceUntil([&] { return !session().isOperationActive(); }, 20s));
    // If the measurement failed, the badge text in the message tells why.
    ASSERT_EQ(session().positions().get().size(), 1u) << badge().toStdString();

    // An inverse FIR is refused for live measurements: step 5 stays.
    MeasurementSessionTestAccess::set(session().correctionType(), CorrectionType::fir);
    // The helper reports success because the computation ended, although it ended in a refusal.
    // The next checks tell the two apart.
    ASSERT_TRUE(computeOnStepFive());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::tune);
    EXPECT_EQ(badge(), kLiveFIRRefusal);
    EXPECT_TRUE(compute()->isEnabled()) << "the user may retry";

    // The refusal was of the other type: it goes with the choice.
    chooseType(CorrectionType::peq);
    EXPECT_EQ(badge(), QStringLiteral("Ready"));
    ASSERT_TRUE(computeOnStepFive());
    // A successful design moves the wizard on from step 5 to step 6 by itself.
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::apply) << badge().toStdString();
    // A copy, so the bands can still be compared after applying. value() throws if the session has
    // none.
    const std::vector<CorrectionBand> bands = session().correctionPEQBands().get().value();
    ASSERT_FALSE(bands.empty());
    EXPECT_TRUE(on(6, "peqSummary")->isVisible());
    EXPECT_EQ(textOf(6, "peqSummaryHeader"), qtext(roomwizard::bandsHeader(bands.size())));
    EXPECT_EQ(allByName<QLabel>(on(6, "peqSummaryRows"), "bandGain").size(), bands.size());
    EXPECT_FALSE(on(6, "firSummary")->isVisible());
    EXPECT_FALSE(on(6, "computeFirstHint")->isVisible());

    // Measured on Mains, aimed at Sub: the session refuses and Sub keeps its EQ.
    const std::optional<std::string> subBefore = peqOf(sub), mainsBefore = peqOf(mains);
    chooseTarget(sub);
    // The picker writes the session's own bus, the same field that named the measured output.
    EXPECT_EQ(session().selectedBusID().get(), sub.id);
    // Apply stays enabled for the wrong bus. The refusal comes from the session when the button is
    // pressed, and is then shown in the badge.
    ASSERT_TRUE(apply()->isEnabled());
    click(apply());
    EXPECT_EQ(badge(), "Error: The measured output or its settings changed; measure again before applying (bus “Sub”)");
    EXPECT_EQ(peqOf(sub), subBefore);
    EXPECT_FALSE(session().hasAppliedCorrection().get());

    chooseTarget(mains);
    click(apply());
    EXPECT_TRUE(session().hasAppliedCorrection().get()) << badge().toStdString();
    // No stored EQ and an empty list both count as none. Otherwise the size check below could
    // count bands that were there before.
    ASSERT_FALSE(mainsBefore && *mainsBefore != "[]") << "Mains had no EQ of its own";
    // A missing EQ is parsed as null, whose size is 0. The size check then fails with a readable
    // dump instead of a parse error.
    const nlohmann::json applied = nlohmann::json::parse(peqOf(mains).value_or("null"));
    ASSERT_EQ(applied.size(), bands.size()) << applied.dump();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(applied[i]["freq"].get<float>(), bands[i].frequency());
        EXPECT_EQ(applied[i]["gain"].get<float>(), bands[i].gainDb());
    }
    // Unlike bands from loaded files, which may be applied again, live cuts go in once: the
    // measurement was made without them.
    EXPECT_FALSE(apply()->isEnabled()) << "applied once until reset";

    // Without the bus it was measured on there is nothing Apply may do, whatever the target.
    chooseTarget(sub);
    EXPECT_TRUE(wizard->presenter().applyTargetExists());
    // Removes the measured bus while Sub is the target and still exists, so the answer depends on
    // where the measurement came from.
    state().buses().removeBus(mains.id);
    pump();
    EXPECT_FALSE(wizard->presenter().applyTargetExists());
}

TEST_F(CorrectionStepsWizardTest, ApplyNeedsATargetThatStillExistsAndSaysSoWhenItIsGone) {
    const OutputBusConfig sub = addBus("Sub", "sim:sub");
    open(5);
    // Positions from files carry no tie to a live output, so Sub can be a target although nothing
    // was measured on it.
    loadPositions();
    chooseType(CorrectionType::peq);
    ASSERT_TRUE(computeOnStepFive());
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::apply) << badge().toStdString();
    chooseTarget(sub);
    EXPECT_TRUE(apply()->isEnabled());
    // The session still holds the id of the removed bus, so the button has to follow the
    // controller's list of buses as well.
    state().buses().removeBus(sub.id);
    pump();
    EXPECT_FALSE(apply()->isEnabled());
    // Called directly because the disabled button no longer lets a click through. The presenter
    // must refuse by itself and leave a message in the controller's status.
    EXPECT_FALSE(wizard->presenter().applyCorrection());
    EXPECT_EQ(state().status().errorMessage.get(), std::string(roomwizard::kRoomWizardCorrectionTexts.targetGone));
    EXPECT_FALSE(applied()->isVisible());
}

TEST_F(CorrectionStepsWizardTest, ARefusedFIRApplyIsTakenBackByChoosingTheOtherType) {
    const OutputBusConfig sub = addBus("Sub", "sim:sub");
    open(5);
    loadPositions();
    chooseType(CorrectionType::fir);
    // The same type is refused for live measurements, but these positions come from files, so the
    // design goes through.
    ASSERT_TRUE(computeOnStepFive());
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::apply) << badge().toStdString();
    chooseTarget(sub);
    // Processing was never started in this test, so there is no running bus to load the filter
    // into.
    click(apply());
    ASSERT_EQ(state().status().errorMessage.get(), std::string(roomwizard::kRoomWizardCorrectionTexts.notRunning)) << "processing is stopped";
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::tune);
    pump();
    chooseType(CorrectionType::peq);
    // The message was about a filter the user has now turned away from, so it leaves the
    // controller's status with the choice.
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
}

TEST_F(CorrectionStepsWizardTest, LeavingStepFiveDuringAnFIRDesignKeepsTheUsersStep) {
    open(5);
    loadPositions();
    chooseType(CorrectionType::fir);
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::tune);
    pump();
    compute()->click();  // the design waits on the worker pool until the executor runs
    // Confirms that the design is still under way, otherwise pressing Back would prove nothing
    // about leaving during it.
    EXPECT_EQ(session().phase().get(), MeasurementPhase::computing());
    click(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardBack"));
    // Time advances with the wizard on step 4. The finished design is kept, but it must not pull
    // the user on to the apply step, as it does when they wait on step 5.
    ASSERT_TRUE(advanceUntil([&] { return session().phase().get() == MeasurementPhase::correctionReady(); }, 5s));
    EXPECT_TRUE(session().correctionFIR().get());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::review);
}

TEST_F(CorrectionStepsWizardTest, LoadedBandsReplaceTheTargetsEQAndKeepItsCrossover) {
    // The crossover is given from the start, so the test can see whether writing the EQ disturbs
    // it.
    const OutputBusConfig mains = addBus("Mains", "sim:mains", CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4});
    open(5);
    loadPositions();
    ASSERT_TRUE(computeOnStepFive());
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::apply);
    const std::vector<CorrectionBand> bands = session().correctionPEQBands().get().value();
    ASSERT_FALSE(bands.empty());

    // Row 0 is the prompt and not a bus. Choosing it clears the session's bus and disables Apply.
    choose(targetPicker(), 0);
    EXPECT_EQ(targetPicker()->currentText(), "Select bus...");
    EXPECT_FALSE(session().selectedBusID().get());
    EXPECT_FALSE(apply()->isEnabled());
    chooseTarget(mains);
    capture(window.get(), QStringLiteral("RoomWizard-step6-peq"));
    // The second press must leave the same EQ as the first. Bands added to the existing ones would
    // make the text twice as long.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(apply()->isEnabled());
        click(apply());
        EXPECT_EQ(peqOf(mains), correctionBandsToJSON(bands));
        // Both presses write the bus's settings, and the crossover has to come through each of
        // them unchanged.
        EXPECT_EQ(crossoverOf(mains), (CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4}));
        EXPECT_TRUE(applied()->isVisible());
        EXPECT_EQ(applied()->text().toStdString(), roomwizard::appliedCutsText(bands.size(), "Mains"));
    }
    // The confirmation goes with another target.
    choose(targetPicker(), 0);
    EXPECT_FALSE(applied()->isVisible());
    chooseTarget(mains);

    // Reset All asks first; Cancel changes nothing.
    dialogs.scriptedConfirms.push_back(false);
    // The answer is queued before the click, because the dialog takes it when it is asked.
    click(on(6, "resetAllButton"));
    pump();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Reset all measurements and corrections?");
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::apply);
    // The same bands on the same step show that the refused question changed nothing.
    EXPECT_EQ(session().correctionPEQBands().get(), bands);

    // Agreed this time: the wizard returns to step 1 and the session loses its positions and
    // results. The chosen bus and the EQ already written to it are not part of the reset.
    dialogs.scriptedConfirms.push_back(true);
    click(on(6, "resetAllButton"));
    pump();
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::devices);
    EXPECT_TRUE(session().positions().get().empty());
    EXPECT_FALSE(session().correctionPEQBands().get());
    EXPECT_FALSE(session().correctedResponse().get());
    EXPECT_EQ(session().selectedBusID().get(), mains.id) << "the target stays";
    EXPECT_EQ(peqOf(mains), correctionBandsToJSON(bands)) << "what was applied stays";
    // Step 6 is no longer the shown page, so isVisible() would be false for anything on it.
    // isVisibleTo asks whether the hint would show if its page did.
    EXPECT_TRUE(on(6, "computeFirstHint")->isVisibleTo(pageOf(wizard, 6)));
}

TEST_F(CorrectionStepsWizardTest, TheTargetPickerListsEveryBusAndShowsNoRowForAStaleOne) {
    // Step 6 is opened with no buses, so the notice takes the place of the picker.
    open(6);
    EXPECT_TRUE(on(6, "noBusesNotice")->isVisible());
    EXPECT_FALSE(on(6, "targetBusRow")->isVisible());
    EXPECT_EQ(textOf(6, "noBusesText"), "No output buses configured. Add one in the Routing tab.");
    EXPECT_TRUE(on(6, "computeFirstHint")->isVisible());
    EXPECT_FALSE(apply()->isEnabled());

    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    // A name with markup characters, which the picker must list as typed.
    addBus("Sub <b>&</b>", "sim:sub");
    // Bands are present while the chosen type is FIR, a state in which the PEQ summary must stay
    // hidden.
    MeasurementSessionTestAccess::set(session().correctionPEQBands(), std::vector<CorrectionBand>{CorrectionBand(125.9f, 4.0f, -3.46f)});
    MeasurementSessionTestAccess::set(session().correctionType(), CorrectionType::fir);
    pump();
    EXPECT_FALSE(on(6, "noBusesNotice")->isVisible());
    // The prompt and the two buses make three rows, so a bus at place n in the list has row n + 1,
    // counting from 0.
    ASSERT_EQ(targetPicker()->count(), 3);
    EXPECT_EQ(targetPicker()->itemText(2), "Sub <b>&</b>");
    EXPECT_EQ(targetPicker()->currentIndex(), 0);
    EXPECT_FALSE(on(6, "peqSummary")->isVisible()) << "bands of another type are not summarised";
    EXPECT_FALSE(apply()->isEnabled());

    MeasurementSessionTestAccess::set(session().selectedBusID(), Uuid::random());
    pump();
    // An unknown id selects no row, while having no bus at all selects the prompt at row 0. The
    // two states stay distinguishable.
    EXPECT_EQ(targetPicker()->currentIndex(), -1);
    EXPECT_FALSE(apply()->isEnabled()) << "a bus that is gone takes nothing";
    // The ready phase alone takes the hint away, even though this session holds no FIR taps.
    MeasurementSessionTestAccess::set(session().phase(), MeasurementPhase::correctionReady());
    pump();
    EXPECT_FALSE(on(6, "computeFirstHint")->isVisible());

    MeasurementSessionTestAccess::set(session().correctionType(), CorrectionType::peq);
    MeasurementSessionTestAccess::set(session().selectedBusID(), mains.id);
    pump();
    // Mains was added first, so it follows the prompt.
    EXPECT_EQ(targetPicker()->currentIndex(), 1);
    QWidget* row = on(6, "peqBandRow0");
    EXPECT_EQ(textOf(6, "peqSummaryHeader"), "1 PEQ Correction Bands:");
    // Shown values are rounded: 125.9 Hz becomes 126, and the gain of -3.46 dB becomes -3.5. The
    // session keeps the exact numbers.
    EXPECT_EQ(byName<QLabel>(row, "bandFrequency")->text(), "126 Hz");
    EXPECT_EQ(byName<QLabel>(row, "bandQ")->text(), "Q 4.0");
    EXPECT_EQ(byName<RoleLabel>(row, "bandGain")->text(), "-3.5 dB");
    EXPECT_EQ(byName<RoleLabel>(row, "bandGain")->role(), ColorRole::Red);
}

TEST_F(CorrectionStepsWizardTest, AnFIRReplacesTheWizardsEarlierFilterOnTheRunningBusOnly) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    // Turns on recording of the device's output, which heardGainDb reads later.
    machine().hardware.setRecording(deviceOf("sim:mains"), 48000, true);
    open(5);
    loadPositions();
    chooseType(CorrectionType::fir);

    // Stopped: nothing loads, and the user is told.
    ASSERT_TRUE(computeOnStepFive());
    // The design itself needs no running audio. Only loading the filter into the bus does.
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::apply);
    EXPECT_TRUE(on(6, "firSummary")->isVisible());
    EXPECT_EQ(textOf(6, "firSummaryTaps"), "FIR Filter: 4096 taps");
    EXPECT_EQ(textOf(6, "firSummaryLatency"), "Latency: 53.3 ms at 48 kHz, other outputs delayed to match");
    chooseTarget(mains);
    click(apply());
    EXPECT_EQ(state().status().errorMessage.get(), std::string(roomwizard::kRoomWizardCorrectionTexts.notRunning));
    EXPECT_FALSE(applied()->isVisible()) << "nothing applied";
    // The refused press must not leave a filter in the stored settings either, where a later start
    // could pick it up.
    EXPECT_FALSE(state().buses().outputBusConfigs.get().front().correctionFIR);

    // The preview keeps the measured level.
    const FrequencyResponse average = session().averagedSmoothedResponse().get().value();
    // Compares the mean of the third-octave levels before and after. Single peaks may fall by much
    // more than 2 dB, but the correction must not make the whole curve quieter or louder.
    EXPECT_NEAR(thirdOctaveMeanDb(session().engine(), session().correctedResponse().get().value()),
                thirdOctaveMeanDb(session().engine(), average), 2.0);

    startProcessingAndSettle();
    // Read before any filter is loaded, so the later expectations need no knowledge of the path's
    // own gain.
    const double flat1k = heardGainDb(mains, 1000.0), flat3k = heardGainDb(mains, 3000.0);
    state().status().dismissError();
    // One tap of 0.5 on each side lowers the level by 6.02 dB. This pair comes from another source
    // than the wizard, so the wizard must leave it alone.
    ASSERT_TRUE(state().buses().replaceBusFIR(mains.id, FIRSource::impulseResponseImport, {0.5f}, {0.5f}));
    ASSERT_EQ(firCount(mains), 2u);
    const std::vector<float> taps = session().correctionFIR().get().value();
    std::string firstFile;
    // The first press finds no earlier correction and asks nothing. The second finds the first
    // one's filter and has to ask before replacing it.
    for (int press = 1; press <= 2; ++press) {
        click(apply());
        if (press == 2) {
            // The first press's filter is replaced only once agreed: Cancel keeps it.
            pump();
            ASSERT_EQ(dialogs.waiting(), 1u);
            EXPECT_EQ(dialogs.requests.back().title, "Replace the correction filter of 'Mains'?");
            dialogs.answerConfirm(false);
            pump();
            // The stored file name tells whether the filter was exchanged, since both presses
            // apply the same taps and would sound the same.
            EXPECT_EQ(state().buses().outputBusConfigs.get().front().correctionFIR->file, firstFile);
            click(apply());
            pump();
            dialogs.answerConfirm(true);
            pump();
            // After the question is agreed to, the same taps are stored under a new file name.
            EXPECT_NE(state().buses().outputBusConfigs.get().front().correctionFIR->file, firstFile);
        }
        if (press == 1) firstFile = state().buses().outputBusConfigs.get().front().correctionFIR->file;
        // Two imported filters and two corrections. Stacking the second press on top of the first
        // would give six.
        EXPECT_EQ(firCount(mains), 4u) << "one correction per channel beside the imported pair, press " << press;
        EXPECT_EQ(applied()->text(), QStringLiteral("Applied a 4096-tap correction filter to Mains"));
    }
    capture(window.get(), QStringLiteral("RoomWizard-step6-fir-applied"));
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    // Heard through the bus: the imported gain and the correction once, at the mode and beside it.
    for (const auto& [hz, flat] : {std::pair{1000.0, flat1k}, std::pair{3000.0, flat3k}}) {
        // The gains in dB add up: the flat path, -6.02 dB for the imported taps and the level of
        // the design at this frequency. A correction applied twice, or an imported pair that was
        // lost, would miss the sum.
        const double expected = flat + 20.0 * std::log10(0.5) + tapsLevelDbAt(taps, hz, 48000.0);
        EXPECT_NEAR(heardGainDb(mains, hz), expected, 0.3) << hz;
    }

    // A new design replaces the first.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::tune);
    pump();
    // Row 1 offers 2048 taps, half the length used so far, so the new design can be told from the
    // old by its size.
    choose(on<QComboBox>(5, "filterLengthPicker"), 1);
    ASSERT_TRUE(computeOnStepFive());
    ASSERT_EQ(session().correctionFIR().get()->size(), 2048u);
    click(apply());
    pump();
    // The shorter filter also replaces the wizard's own, so the question comes again.
    dialogs.answerConfirm(true);
    pump();
    EXPECT_EQ(firCount(mains), 4u);
    const double expected =
        flat1k + 20.0 * std::log10(0.5) + tapsLevelDbAt(*session().correctionFIR().get(), 1000.0, 48000.0);
    // The sum now uses the new taps. If the old filter were still loaded beside the new one, its
    // level would be added as well.
    EXPECT_NEAR(heardGainDb(mains, 1000.0), expected, 0.3);
}

TEST_F(CorrectionStepsWizardTest, TapsDesignedAt44kHzCorrectTheSameFrequencyOnA48kHzBus) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    machine().hardware.setRecording(deviceOf("sim:mains"), 48000, true);
    startProcessingAndSettle();
    // The bus rate differs from the rate of the files loaded below, and the test depends on that
    // difference.
    ASSERT_EQ(state().buses().runningSampleRate(mains.id), 48000.0);
    open(5);
    // Read before the correction is applied, as the reference for both comparisons at the end.
    const double flat500 = heardGainDb(mains, 500.0);
    loadPositions(44100.0);
    // The average keeps the files' rate, so the taps are designed for 44.1 kHz.
    ASSERT_EQ(session().averagedSmoothedResponse().get()->sampleRate, 44100.0);
    chooseType(CorrectionType::fir);
    ASSERT_TRUE(computeOnStepFive());
    chooseTarget(mains);
    click(apply());
    // No filter was imported here, so one correction per channel makes two.
    ASSERT_EQ(firCount(mains), 2u);

    // The design's dip at 44.1 kHz is heard at the same frequency at 48 kHz.
    const std::vector<float> design = session().correctionFIR().get().value();
    double dip = 0.0, deepest = 1e9;
    // Steps of 2 Hz stay on the multiples that heardGainDb can measure exactly, so the dip found
    // here can be played as it is.
    for (double hz = 900.0; hz <= 1100.0; hz += 2.0)
        if (const double db = tapsLevelDbAt(design, hz, 44100.0); db < deepest) deepest = db, dip = hz;
    // The rooms ring at 1000 Hz, so the deepest cut must lie there. Taps played at 48 kHz without
    // conversion would move it to 1000 * 48000 / 44100, about 1088 Hz.
    ASSERT_NEAR(dip, 1000.0, 20.0);
    // The flat path's gain, read at 500 Hz, holds across the band.
    EXPECT_NEAR(heardGainDb(mains, dip) - flat500, deepest, 0.5);
    // A second point away from the dip shows that the level of the filter survives the change of
    // rate too, not just the place of its deepest cut.
    EXPECT_NEAR(heardGainDb(mains, 500.0) - flat500, tapsLevelDbAt(design, 500.0, 44100.0), 0.3);
}

}  // namespace
}  // namespace veltro::testing
