// The room-correction wizard driven through its widgets, as a user runs it, on the simulated room:
// measuring two seats, correcting the bus, and measuring again through the corrected bus.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Router/AudioRouter.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/EQBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Network/Documents/ReadDocuments.hpp"
#include "Platform/Audio/Simulated/SimulatedHardwareDescription.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/BusSweepPanel.hpp"
#include "Views/RoomWizard/MeasurementPositionsList.hpp"
#include "Views/RoomWizard/ResponseChart.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardDeviceWidgets.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardMeasureStep.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/Support/WidgetCapture.hpp"
#include "support/SourceTree.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Runs four end-to-end scenarios against one simulated machine whose clock the tests advance
// themselves. A room path is computed as an impulse response and placed at the microphone; the
// wizard then sweeps a bus, averages the seats, computes a correction and applies it. The
// fixture's helpers click, type and wait, and each checks the step it starts or ends on, so they
// must be called in wizard order. Results are judged on numbers taken before and after the
// correction, while the screenshots check the layout along the way. The open windows own the
// wizards, so pointers into a wizard end with its window.
constexpr double kRoomRate = 48000.0;
// Shared by the synthetic seat paths and the checks, so the peak that is built in and the peak
// that is looked for stay at the same frequency.
constexpr double kRoomModeHz = 120.0;

// One listening seat: the mode's strength and two reflections after the direct sound.
struct ListeningSeat {
    double modeGainDb;
    // Seconds after the direct sound, rounded to whole samples by seatPath: 0.0021 s at 48 kHz is
    // 100.8, so sample 101, and 0.0047 s is 225.6, so sample 226.
    double reflectionSeconds[2];
    // Linear factors relative to a direct sound of 1.0; a negative one arrives with its polarity
    // inverted.
    float reflectionGains[2];
};
constexpr ListeningSeat kSeatOne{8.0, {0.0021, 0.0047}, {0.3f, -0.2f}};
constexpr ListeningSeat kSeatTwo{6.0, {0.0029, 0.0063}, {0.25f, -0.15f}};

// `x` through a peaking biquad (the cookbook form) at the room's rate.
std::vector<float> throughPeakingBiquad(const std::vector<float>& x, double hz, double gainDb, double q) {
    // The divisor is 40, not 20, because the gain at the centre frequency is the square of this
    // value: 8 dB gives 10^0.2 = 1.585, and 1.585 squared is 2.51, which is 8 dB again.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * hz / kRoomRate;
    const double alpha = std::sin(w) / (2.0 * q);
    // Every coefficient below is divided by this one, so the recursion needs no division per
    // sample.
    const double a0 = 1.0 + alpha / a;
    const double b0 = (1.0 + alpha * a) / a0, b1 = -2.0 * std::cos(w) / a0, b2 = (1.0 - alpha * a) / a0;
    const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha / a) / a0;
    std::vector<float> y(x.size());
    // The filter starts at rest, and its history is kept in double. At 120 Hz the poles lie very
    // close to the unit circle, where rounding in the feedback would matter; only the stored
    // output is narrowed to float.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double in = x[n];
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The order matters: each older value takes over the newer one before that is overwritten.
        // Swapped, both delays would hold the same sample.
        x2 = x1, x1 = in, y2 = y1, y1 = out;
        y[n] = static_cast<float>(out);
    }
    return y;
}

// How the microphone at `seat` hears the device: direct sound at gain 0.5 after 3.2 ms, the
// seat's reflections, and the room mode at 120 Hz (Q 4) over all of it.
SimulatedRoomPath seatPath(const ListeningSeat& seat, const std::string& deviceUID) {
    // A quarter of a second is 12000 samples. With 8 dB and Q 4 the mode decays with a time
    // constant of about 17 ms, so it has practically died out before the end of the buffer.
    std::vector<float> impulse(static_cast<std::size_t>(0.25 * kRoomRate), 0.0f);
    impulse[0] = 1.0f;
    // The reflections are added before the filter runs, so they excite the mode as the direct
    // sound does. Adding, rather than assigning, keeps both if two times round to the same sample.
    for (int k = 0; k < 2; ++k)
        impulse[static_cast<std::size_t>(std::lround(seat.reflectionSeconds[k] * kRoomRate))] += seat.reflectionGains[k];
    return SimulatedRoomPath{deviceUID, throughPeakingBiquad(impulse, kRoomModeHz, seat.modeGainDb, 4.0), 0.5, 0.0032, {0}};
}

// The room measure over the third-octave band levels, 100 Hz to 10 kHz, of a smoothed response.
struct RoomFlatness {
    double bandMean = 0.0;    // dB
    double spread = 0.0;      // largest deviation of a band from the mean
    // Root mean square of the band deviations, in dB. It weighs all bands, where the spread
    // follows the single worst one.
    double rmsDeviation = 0.0;
    // Positive while the mode stands out of the room's general level; a correction should bring it
    // towards zero.
    double modeExcess = 0.0;  // level at 120 Hz minus the band mean
};

// Reduces a response to four figures. Bands of -22, -20 and -18 dB give a mean of -20, a spread of
// 2 and an rms deviation of sqrt(8/3) = 1.63 dB. The mode excess is read from the smoothed
// response itself at 120 Hz, not from a band.
RoomFlatness roomFlatnessOf(const MeasurementEngine& engine, const FrequencyResponse& smoothed) {
    const std::vector<float> bands = engine.fractionalOctaveBandLevels(smoothed, 100.0f, 10000.0f, 3.0f);
    RoomFlatness out;
    // Without bands there is nothing to divide by, so all figures stay zero.
    if (bands.empty()) return out;
    for (float b : bands) out.bandMean += static_cast<double>(b);
    out.bandMean /= static_cast<double>(bands.size());
    double squares = 0.0;
    for (float b : bands) squares += (static_cast<double>(b) - out.bandMean) * (static_cast<double>(b) - out.bandMean);
    out.rmsDeviation = std::sqrt(squares / static_cast<double>(bands.size()));
    out.spread = static_cast<double>(worstDeviationFromMean(bands));
    out.modeExcess = static_cast<double>(levelAt(smoothed, static_cast<float>(kRoomModeHz))) - out.bandMean;
    return out;
}

// One line for the printed report of a scenario; the buffer bounds its length.
std::string describeFlatness(const RoomFlatness& f) {
    char text[128];
    std::snprintf(text, sizeof text, "spread %.2f dB, rms %.2f dB, mode excess %.2f dB, mean %.1f dB", f.spread,
                  f.rmsDeviation, f.modeExcess, f.bandMean);
    return text;
}

// Adds the room, the wizard windows and the step helpers to the base fixture. ASSERT in a helper
// leaves only that helper, so the test body goes on after a failure in it.
class RoomWizardEndToEndTest : public RoomWizardTest {
protected:
    ~RoomWizardEndToEndTest() override {
        // The views go first, while the controllers they were built on still exist: this
        // destructor runs before that of the base class. Only then is processing stopped, with no
        // wizard left to react to it.
        windows.clear();
        pump();
        if (state().status().isProcessing.get()) {
            state().processing().stopProcessing(true);
            advance(300ms);
        }
    }

    // The measurement microphone at Seat 1, hearing `deviceUID`; processing started.
    void setUpRoom(const std::string& deviceUID) {
        addMicrophone();
        placeMicrophone({seatPath(kSeatOne, deviceUID)});
        startProcessingAndSettle();
        // Taken after the settling, so the reported time covers the scenario and not the start-up.
        startNanos = machine().clock.monotonicNanos();
    }
    // Seconds on the simulated clock since startNanos, not the time the test takes to run.
    double virtualSeconds() { return static_cast<double>(machine().clock.monotonicNanos() - startNanos) * 1e-9; }

    // A new wizard on step 1 in a 1280 × 900 dark window, as the operator preview shows it.
    RoomCorrectionView* openWizard() {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding it to the layout makes the window its parent, so the window deletes it. The
        // returned pointer is good only while the window stays in `windows`.
        auto* wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep::devices);
        layout->addWidget(wizard);
        window->resize(1280, 900);
        ViewTheme::applyAppearance(window.get(), Appearance::Dark);
        window->show();
        activate(window.get());
        // The last use of the local pointer: it is empty after the move, so showing and activating
        // have to come before.
        windows.push_back(std::move(window));
        // Kept in step with windows.back(), since saveScreenshot captures the one and checks the
        // layout of the other.
        shownWizard = wizard;
        pump();
        return wizard;
    }

    // Found by object name, failing the test when absent.
    template <typename T = QWidget>
    static T* named(QWidget* root, const char* name) {
        // Only an EXPECT, because a fatal assertion cannot be used in a function that returns a
        // value. An absent widget is reported by its name and comes back as null.
        T* widget = byName<T>(root, QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Goes through the footer, because the measure step has a badge of its own whose label carries
    // the same object name.
    static QString badgeOf(RoomCorrectionView* wizard) { return byName<RoleLabel>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeText")->text(); }

    // A click on the row of an open picker list.
    void clickRow(QComboBox* picker, int row) {
        ASSERT_TRUE(picker->isEnabled());
        // Also catches a text that is not in the list, for which findText gives -1.
        ASSERT_GE(row, 0);
        picker->showPopup();
        pump();
        QAbstractItemView* list = picker->view();
        const QModelIndex index = picker->model()->index(row, 0);
        // visualRect is in viewport coordinates, so a row further down a long list has to be
        // scrolled into view before its centre can be clicked.
        list->scrollTo(index);
        click(list->viewport(), list->visualRect(index).center());
        pump();
        // Confirms that the click landed on the intended row and closed the choice, not merely
        // that it was sent.
        EXPECT_EQ(picker->currentIndex(), row);
    }
    void clickRow(QComboBox* picker, const QString& text) { clickRow(picker, picker->findText(text)); }

    void clickNext(RoomCorrectionView* wizard) {
        // Read before the click, because the check at the end compares with it: from step 2 the
        // wizard must stand on step 3, neither still on 2 nor on 4.
        const int step = stepNumber(wizard->currentStep().get());
        ASSERT_TRUE(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardNext")->isEnabled()) << "on step " << step;
        click(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardNext"));
        pump();
        ASSERT_EQ(wizard->currentStep().get(), WizardStep{step + 1});
    }

    // Step 1: the bus and the microphone's first channel.
    void chooseDevices(RoomCorrectionView* wizard, const char* bus) {
        ASSERT_EQ(wizard->currentStep().get(), WizardStep::devices);
        clickRow(named<QComboBox>(wizard, "outputPicker"), QString::fromLatin1(bus));
        // Picks by position, row 1 of the microphones and row 0 of the channels. The two checks
        // below confirm that a device and channel 0 came out of it.
        clickRow(named<QComboBox>(wizard, "microphonePicker"), 1);
        clickRow(named<QComboBox>(wizard, "channelPicker"), 0);
        ASSERT_TRUE(sessionOf(wizard->presenter()).selectedInputDevice().get());
        EXPECT_EQ(sessionOf(wizard->presenter()).selectedInputChannel().get(), 0);
    }

    // Step 3: a 2 s sweep labelled `label`, Measure, until the run ended.
    void measurePosition(RoomCorrectionView* wizard, const QString& label) {
        // Fails early when a caller has not yet walked to step 3, instead of searching for widgets
        // that belong to another page.
        ASSERT_EQ(wizard->currentStep().get(), WizardStep::measure);
        startMeasuring(wizard, label);
        ASSERT_TRUE(advanceUntil([&] { return !wizard->presenter().isMeasuring().get(); }, 20s));
        // The end of measuring alone does not mean success, since a failed run ends too. The phase
        // tells them apart, and the badge text gives the reason in the failure message.
        ASSERT_EQ(sessionOf(wizard->presenter()).phase().get(), MeasurementPhase::analysisReady()) << badgeOf(wizard).toStdString();
        ASSERT_EQ(wizard->currentStep().get(), WizardStep::review);
    }
    // Returns while the sweep is still playing, so that a test can look at the wizard in the
    // middle of a run; measurePosition adds the waiting.
    void startMeasuring(RoomCorrectionView* wizard, const QString& label) {
        auto* slider = named<SteppedSlider>(wizard, "sweepDurationSlider");
        slider->setFocus();
        // Home moves the slider to its minimum. The check below ties that to 2 s, the shortest
        // sweep, which keeps the scenarios short.
        key(slider, Qt::Key_Home);
        EXPECT_EQ(sessionOf(wizard->presenter()).sweepDurationSecs().get(), 2.0f);
        auto* field = named<QLineEdit>(wizard, "positionLabelField");
        // The click gives the field the focus before the label is typed.
        click(field);
        keys(field, label);
        click(named(wizard, "measureButton"));
        pump();
        EXPECT_TRUE(wizard->presenter().isMeasuring().get());
    }

    // A fresh wizard measures Seat 1 and Seat 2 on `bus`; it stays on step 4.
    RoomCorrectionView* measureBothSeats(const char* bus, const std::string& deviceUID) {
        // Depends on a room already set up and processing running; the correction the bus carries
        // at that moment is part of what is heard.
        RoomCorrectionView* wizard = openWizard();
        chooseDevices(wizard, bus);
        // The two clicks pass step 2 without touching the monitor or a calibration, so these seats
        // count as measured live through an uncalibrated microphone.
        clickNext(wizard);
        clickNext(wizard);
        // The microphone is moved before each sweep, not during it, so one position holds one seat
        // only.
        placeMicrophone({seatPath(kSeatOne, deviceUID)});
        measurePosition(wizard, QStringLiteral("Seat 1"));
        // Leads back to step 3, where measurePosition has to start; the first seat is kept, as the
        // count at the end confirms.
        click(named(wizard, "addAnotherPosition"));
        pump();
        placeMicrophone({seatPath(kSeatTwo, deviceUID)});
        measurePosition(wizard, QStringLiteral("Seat 2"));
        EXPECT_EQ(sessionOf(wizard->presenter()).positions().get().size(), 2u);
        return wizard;
    }

    // Works on the smoothed average of all positions in the session, so one seat's reflections
    // weigh less than what the seats share, which is the mode.
    RoomFlatness flatnessOfAverage(RoomCorrectionView* wizard) {
        const std::optional<FrequencyResponse>& average = sessionOf(wizard->presenter()).averagedSmoothedResponse().get();
        EXPECT_TRUE(average);
        // A missing average has already failed the test above; the zero figures only let the
        // function return.
        return average ? roomFlatnessOf(sessionOf(wizard->presenter()).engine(), *average) : RoomFlatness{};
    }

    // The window of the last wizard as <name>-light.png and -dark.png in the artefact folder's
    // "room-wizard"; each loads at the window's size and is not of one colour.
    void saveScreenshot(const char* name) {
        // Lets pending layout and painting finish, so that the picture and the geometry checks see
        // the same state.
        pump();
        QWidget* window = windows.back().get();
        const std::filesystem::path folder = artifactFolder() / "room-wizard";
        std::string error;
        ASSERT_TRUE(captureWidgetPngs(window, folder, QString::fromLatin1(name), &error)) << error;
        pump();
        for (const char* appearance : {"-light.png", "-dark.png"}) {
            const QImage image(QString::fromStdString((folder / (std::string(name) + appearance)).string()));
            ASSERT_FALSE(image.isNull()) << name << appearance;
            EXPECT_EQ(image.size(), QSize(1280, 900)) << name << appearance;
            bool varied = false;
            const QRgb first = image.pixel(0, 0);
            // Compares every third pixel of every third row with the top left corner and stops at
            // the first difference. A blank picture costs 427 × 300 comparisons, far fewer than
            // the 1152000 of a full scan.
            for (int y = 0; y < image.height() && !varied; y += 3)
                for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
            EXPECT_TRUE(varied) << name << appearance << " is one colour";
        }
        if (shownWizard->showsSplitLayout()) {
            // The page and its padding inside the pane: nothing clipped on the right.
            QWidget* viewport = byName<QScrollArea>(shownWizard, "wizardScroll")->viewport();
            EXPECT_LE(shownPage(shownWizard)->geometry().right() + roomwizard::kSplitContentPadding, viewport->width())
                << name << ": the page is wider than the pane (min " << shownPage(shownWizard)->minimumSizeHint().width()
                << ", viewport " << viewport->width() << ")";
            // Nor any of its children, and the page is not scrolled sideways.
            for (QWidget* child : shownPage(shownWizard)->findChildren<QWidget*>()) {
                // Widgets that are not shown may hold a geometry from before the last layout, so
                // they are left out.
                if (!child->isVisibleTo(viewport)) continue;
                // A child's own position is relative to its direct parent, which may be nested
                // deeply; mapping to the viewport makes all of them comparable.
                const QRect r(child->mapTo(viewport, QPoint(0, 0)), child->size());
                // QRect::right() is left + width - 1, hence the strict comparison: a child filling
                // a 600 pixel viewport ends at 599 and passes.
                EXPECT_TRUE(r.left() >= 0 && r.right() < viewport->width())
                    << name << ": " << child->objectName().toStdString() << " at " << r.left() << ".." << r.right();
            }
            // A sideways scroll would shift the mapped positions above and could bring a page that
            // is too wide seemingly into range.
            EXPECT_EQ(byName<QScrollArea>(shownWizard, "wizardScroll")->horizontalScrollBar()->value(), 0) << name;
            // The footer's status, an error too, shows whole.
            PhaseBadge* badge = byName<PhaseBadge>(byName<RoomWizardFooter>(shownWizard, "wizardFooter"), "statusBadge");
            QLabel* badgeText = byName<QLabel>(badge, "statusBadgeText");
            EXPECT_TRUE(badge->rect().contains(badgeText->geometry())) << name;
            // The height that the text needs at its present width, so a long message wrapped over
            // several lines must have made the label grow.
            EXPECT_GE(badgeText->height(), badgeText->heightForWidth(badgeText->width())) << name;
            // The badge sits inside the footer, so its rectangle is mapped to the pane before the
            // right edges are compared.
            EXPECT_LE(QRect(badge->mapTo(byName<QWidget>(shownWizard, "wizardPane"), QPoint(0, 0)), badge->size()).right(),
                      byName<QWidget>(shownWizard, "wizardPane")->width())
                << name;
        }
        // Wrapped text shows all its lines.
        for (QLabel* label : shownPage(shownWizard)->findChildren<QLabel*>()) {
            // Only wrapping labels are at risk here: a narrower page gives them more lines, and
            // the layout has to follow.
            if (!label->isVisible() || !label->wordWrap()) continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << name << ": " << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
        }
        // Taking the light picture must not leave its palette behind, or later screenshots of the
        // same window would start from the wrong look.
        EXPECT_EQ(window->palette().color(QPalette::Window), ViewTheme::palette(Appearance::Dark).color(QPalette::Window))
            << "the window keeps its dark look";
    }

    // The reference points into the controller's own list, so it should be read before the list
    // changes again. Tests that compare with an earlier state take a copy instead.
    const OutputBusConfig& busNamed(const std::string& name) {
        for (const OutputBusConfig& b : state().buses().outputBusConfigs.get())
            if (b.name == name) return b;
        // There is no config to return a reference to, so a misspelt name ends the test with that
        // name in the exception.
        throw std::out_of_range(name);
    }
    static std::string eqTextOf(const OutputBusConfig& bus) { return bus.userBands ? bus.userBands->text() : std::string(); }
    // Asks the running router and not the config, so it tells what is really loaded for playback.
    // A bus that is not running counts as having no filters.
    std::size_t firFiltersOf(const OutputBusConfig& bus) {
        const auto running = state().router().bus(bus.id);
        return running ? running->dsp().firFilterCount() : 0u;
    }
    // Read the same way, so that the number of filters can be set against the number of channels
    // that are running.
    std::uint32_t channelsOf(const OutputBusConfig& bus) {
        const auto running = state().router().bus(bus.id);
        return running ? running->dsp().channels() : 0u;
    }

    // In order of opening, the newest last. Clearing it destroys every wizard and its session, so
    // values needed later must have been copied out.
    std::vector<std::unique_ptr<QWidget>> windows;
    // Does not own. When the last window is closed while others stay, it has to be set to the one
    // that remains.
    RoomCorrectionView* shownWizard = nullptr;  // the last one opened
    std::int64_t startNanos = 0;
};

// The earlier EQ of "Main" in the first scenario.
constexpr const char* kMainEarlierEQ = R"([{"type":"peaking","freq":4000,"q":2,"gain":-1}])";

// Walks all six steps by hand, with side trips on the way: the level monitor, a sweep watched
// halfway, a refused FIR. It then measures the corrected bus with a fresh wizard.
TEST_F(RoomWizardEndToEndTest, TwoSeatsMeasuredCorrectedWithAutoPEQAndMeasuredFlatterThroughTheBus) {
    addBus("Main", "sim:main");
    {
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        // back() is "Main", the bus just added. The config list is copied, changed and written
        // back whole.
        buses.back().userBands = PEQBandText(kMainEarlierEQ);
        TestWrite::set(state().buses().outputBusConfigs, buses);
    }
    setUpRoom("sim:main");
    RoomCorrectionView* wizard = openWizard();
    // Belongs to the wizard just opened, so it must not be used after the windows are cleared near
    // the end.
    MeasurementSession& session = sessionOf(wizard->presenter());

    // Step 1.
    chooseDevices(wizard, "Main");
    EXPECT_EQ(session.selectedBusID().get(), std::optional<Uuid>(busNamed("Main").id));
    saveScreenshot("measure-step-1");
    clickNext(wizard);

    // Step 2: the monitor and the test tone.
    auto* monitor = named<QPushButton>(wizard, "monitorButton");
    click(monitor);
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get() == MeasurementPhase::calibratingLevels(); }, 1s));
    click(named(wizard, "playTestTone"));
    // Gives the tone time to travel through the room and the microphone into the meter; without
    // sound the readout stays at -inf dB.
    advance(750ms);
    EXPECT_NE(named<QLabel>(wizard, "levelReadout")->text(), QStringLiteral("-inf dB"));
    // The meter's fill (its second shape) reaches into the bar.
    const DrawPlan meterPlan = named<LevelMeterBar>(wizard, "levelMeter")->plan();
    // at() throws when the plan has no second item, and get_if gives null when that item is not a
    // shape, so a changed drawing fails here and not in the loop.
    const auto* fill = std::get_if<PlanShape>(&meterPlan.primitives().at(1));
    ASSERT_NE(fill, nullptr);
    // The rightmost point of the outline stands for the width of the fill. Closing elements are
    // skipped, and the result stays 0 when no point lies to the right of the bar's start.
    double fillRight = 0.0;
    for (const PlanPath::Element& e : fill->path.elements())
        if (e.op != PlanPath::Op::Close) fillRight = std::max(fillRight, e.p1.x);
    EXPECT_GT(fillRight, 0.0) << "the meter has a fill";
    saveScreenshot("measure-step-2");
    // The tone counts as an operation of the session, and the monitor button is read only once it
    // has ended.
    ASSERT_TRUE(advanceUntil([&] { return !session.isOperationActive(); }, 5s));
    // The button follows the phase, which the tone left idle: the monitor still runs, so it is
    // started again to be stopped.
    if (monitor->text() == QStringLiteral("Start Monitor")) {
        click(monitor);
        ASSERT_TRUE(advanceUntil([&] { return monitor->text() == QStringLiteral("Stop Monitor"); }, 1s));
    }
    click(monitor);
    pump();
    EXPECT_EQ(monitor->text(), QStringLiteral("Start Monitor"));
    EXPECT_EQ(session.phase().get(), MeasurementPhase::idle());
    clickNext(wizard);

    // Step 3: Seat 1, shown while the sweep plays.
    placeMicrophone({seatPath(kSeatOne, "sim:main")});
    startMeasuring(wizard, QStringLiteral("Seat 1"));
    // Stops halfway, so that the progress bar and the percentage texts are checked and pictured
    // while they show something between start and end.
    ASSERT_TRUE(advanceUntil([&] {
        const MeasurementPhase& phase = session.phase().get();
        return phase.phaseCase() == MeasurementPhase::Case::playingSweep && phase.progress() >= 0.5;
    }, 10s));
    EXPECT_TRUE(named(wizard, "sweepProgress")->isVisible());
    EXPECT_EQ(named<QPushButton>(wizard, "measureButton")->text(), QStringLiteral("Measuring..."));
    // The footer's badge and the step's own badge must both show the running percentage.
    for (const QString& measuring : {badgeOf(wizard), byName<RoleLabel>(named<PhaseBadge>(wizard, "measureStatusBadge"), "statusBadgeText")->text()})
        EXPECT_TRUE(measuring.startsWith(QStringLiteral("Measuring (")) && measuring.endsWith(QStringLiteral("%)")))
            << measuring.toStdString();
    saveScreenshot("measure-step-3");
    ASSERT_TRUE(advanceUntil([&] { return !wizard->presenter().isMeasuring().get(); }, 20s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << badgeOf(wizard).toStdString();
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::review) << "the wizard moves on by itself";
    EXPECT_TRUE(wizard->showsSplitLayout());
    auto* chart = named<ResponseChartView>(wizard, "responseChart");
    EXPECT_TRUE(chart->isVisible());

    // Step 4: another position, Seat 2.
    click(named(wizard, "addAnotherPosition"));
    pump();
    ASSERT_EQ(wizard->currentStep().get(), WizardStep::measure);
    placeMicrophone({seatPath(kSeatTwo, "sim:main")});
    measurePosition(wizard, QStringLiteral("Seat 2"));
    ASSERT_EQ(session.positions().get().size(), 2u);
    EXPECT_EQ(session.positions().get()[0].label(), "Seat 1");
    EXPECT_EQ(session.positions().get()[1].label(), "Seat 2");
    auto* list = named<MeasurementPositionsList>(wizard, "measurementPositionsList");
    EXPECT_EQ(named<QLabel>(list, "positionsCount")->text(), QStringLiteral("2 position(s)"));
    // The legend is painted and has no widget to look up, so its text is searched for among the
    // drawn items of all layers.
    bool legendShowsPositions = false;
    for (const auto& layer : chart->plan().layers)
        if (const auto* drawn = std::get_if<DrawPlan>(&layer))
            for (const auto& item : drawn->primitives())
                if (const auto* text = std::get_if<PlanText>(&item)) legendShowsPositions |= text->text == "Positions";
    EXPECT_TRUE(legendShowsPositions);
    auto* verdict = named<RoleLabel>(wizard, "responseVerdict");
    EXPECT_TRUE(verdict->isVisible());
    EXPECT_FALSE(verdict->text().isEmpty());
    // Taken before any correction is applied to the bus; the comparison at the end rests on these
    // figures.
    const RoomFlatness before = flatnessOfAverage(wizard);
    // A copy, to be set against the predicted response once the correction has been computed.
    const FrequencyResponse average = session.averagedSmoothedResponse().get().value();
    saveScreenshot("measure-step-4");
    clickNext(wizard);

    // Step 5: Auto Parametric EQ with its defaults.
    click(named(wizard, "segment-Auto Parametric EQ"));
    EXPECT_EQ(session.correctionType().get(), CorrectionType::peq);
    // Choosing the type must leave the settings at their defaults, so the figures at the end are
    // those of a user who changes nothing.
    EXPECT_EQ(session.correctionConfig().get(), CorrectionConfig{});
    saveScreenshot("measure-step-5");

    // The narrow pane with a long error: an inverse FIR from seats measured live through an
    // uncalibrated microphone is refused, and the refusal goes when the user goes back.
    click(named(wizard, "segment-FIR Convolution"));
    click(named(wizard, "computeCorrectionButton"));
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().phaseCase() == MeasurementPhase::Case::error; }, 5s))
        << badgeOf(wizard).toStdString();
    // Makes sure the message is long enough to wrap, since the screenshot below is there to check
    // that the footer shows such a text whole.
    EXPECT_GT(badgeOf(wizard).size(), 100) << badgeOf(wizard).toStdString();
    saveScreenshot("measure-split-step-5");
    // From step 5 this clicks Back twice to reach 3, then once more to reach 2, checking at both
    // stops that the error is gone.
    for (const int step : {3, 2}) {
        while (stepNumber(wizard->currentStep().get()) > step) click(byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardBack"));
        pump();
        EXPECT_NE(session.phase().get().phaseCase(), MeasurementPhase::Case::error);
        saveScreenshot(step == 3 ? "measure-split-step-3" : "measure-split-step-2");
    }
    while (wizard->currentStep().get() < WizardStep::tune) clickNext(wizard);
    // The detour left FIR selected, so the type has to be chosen again.
    click(named(wizard, "segment-Auto Parametric EQ"));
    EXPECT_EQ(session.correctionType().get(), CorrectionType::peq);
    click(named(wizard, "computeCorrectionButton"));
    // A successful computation moves the wizard to step 6 by itself, so no Next is clicked here.
    ASSERT_TRUE(advanceUntil([&] { return wizard->currentStep().get() == WizardStep::apply; }, 5s)) << badgeOf(wizard).toStdString();
    // Copied, because the report after the second measurement needs the bands when this wizard no
    // longer exists.
    const std::vector<CorrectionBand> bands = session.correctionPEQBands().get().value();
    ASSERT_FALSE(bands.empty());

    // Step 6: applied to "Main".
    clickRow(named<QComboBox>(wizard, "targetBusPicker"), QStringLiteral("Main"));
    auto* apply = named<QPushButton>(wizard, "applyCorrectionButton");
    ASSERT_TRUE(apply->isEnabled());
    click(apply);
    ASSERT_TRUE(session.hasAppliedCorrection().get()) << badgeOf(wizard).toStdString();
    auto* confirmation = named<QLabel>(wizard, "appliedCorrectionText");
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_EQ(confirmation->text().toStdString(), roomwizard::appliedCutsText(bands.size(), "Main"));
    saveScreenshot("measure-step-6");
    const EQBands earlier = peqtext::readLenient(kMainEarlierEQ);
    const std::string appliedText = eqTextOf(busNamed("Main"));
    const EQBands applied = peqtext::readLenient(appliedText);
    // The new bands join the earlier EQ and do not replace it: one earlier band and five computed
    // ones would make six.
    ASSERT_EQ(applied.size(), earlier.size() + bands.size()) << appliedText;
    bool cutAtTheMode = false;
    for (std::size_t i = 0; i < applied.size(); ++i) {
        // Expects the earlier bands first and unchanged, then the computed ones in their order.
        // With one earlier band, index 0 is the 4000 Hz cut and index 3 is bands[2].
        const EQBand want = i < earlier.size() ? earlier[i]
                                               : makeEQBand(EQBandType::Peaking, bands[i - earlier.size()].frequency(),
                                                            bands[i - earlier.size()].q(),
                                                            bands[i - earlier.size()].gainDb());
        EXPECT_EQ(applied[i].type, want.type) << i;
        EXPECT_FLOAT_EQ(applied[i].frequency, want.frequency) << i;
        EXPECT_FLOAT_EQ(applied[i].gain, want.gain) << i;
        if (i >= earlier.size()) {
            EXPECT_LE(applied[i].gain, 0.0f) << "cut only";
            // A third of an octave around 120 Hz runs from about 95 to 151 Hz; one real cut in
            // that range is enough.
            cutAtTheMode |= applied[i].gain < 0.0f &&
                            std::fabs(std::log2(static_cast<double>(applied[i].frequency) / kRoomModeHz)) <= 1.0 / 3.0;
        }
    }
    EXPECT_TRUE(cutAtTheMode);
    // The same correction cannot be applied twice in a row here, which would add its cuts to the
    // bus a second time.
    EXPECT_FALSE(apply->isEnabled());
    // Checks the prediction, not the room: the previewed response has to be lower at the mode than
    // the measured average.
    EXPECT_LT(levelAt(session.correctedResponse().get().value(), 120.0f), levelAt(average, 120.0f));

    // Measured again through the corrected bus by a new wizard.
    windows.clear();
    pump();
    RoomCorrectionView* again = measureBothSeats("Main", "sim:main");
    const RoomFlatness after = flatnessOfAverage(again);

    std::string found;
    for (const CorrectionBand& b : bands) {
        char text[48];
        std::snprintf(text, sizeof text, "%s%.1f Hz %.1f dB", found.empty() ? "" : ", ",
                      static_cast<double>(b.frequency()), static_cast<double>(b.gainDb()));
        found += text;
    }
    std::printf("[room-wizard A] bands: %s | before: %s | after: %s | virtual %.1f s\n", found.c_str(),
                describeFlatness(before).c_str(), describeFlatness(after).c_str(), virtualSeconds());
    // Relative limits: a spread of 6 dB before allows at most 3.9 after, and an rms deviation of 2
    // dB at most 1.4.
    EXPECT_LE(after.spread, 0.65 * before.spread);
    EXPECT_LE(after.rmsDeviation, 0.7 * before.rmsDeviation);
    EXPECT_GE(before.modeExcess - after.modeExcess, 3.0);
    // Guards against a result that comes from shifting the whole level instead of flattening it.
    EXPECT_LT(std::fabs(after.bandMean - before.bandMean), 2.0);
}

// Follows the measurements through files into a second wizard, then a FIR through applying,
// replacing, stopping and restarting. The second wizard stays open while a third one measures the
// result.
TEST_F(RoomWizardEndToEndTest, SavedSeatsLoadedIntoAnotherWizardGiveAnInverseFIRThatFlattensTheRoom) {
    // A copy whose id stays valid for asking the router, also after the config has changed or
    // processing has been restarted.
    const OutputBusConfig main = addBus("Main", "sim:main");
    setUpRoom("sim:main");

    // Wizard 1 measures both seats and saves them.
    RoomCorrectionView* first = measureBothSeats("Main", "sim:main");
    const RoomFlatness before = flatnessOfAverage(first);
    const TemporaryDirectory temp;
    const std::filesystem::path folder = temp.path() / "Room Measurement";
    // The answer is queued before the click, because the dialog takes it while the click is being
    // handled.
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{folder});
    click(named(first, "saveImpulseResponses"));
    pump();
    ASSERT_EQ(state().status().errorMessage.get(), std::nullopt);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    // One file for each seat.
    EXPECT_EQ(files, 2);
    // With the first wizard gone, its seats can reach the next one only through the saved files.
    windows.clear();
    pump();

    // Wizard 2: one position of its own, the saved two loaded after it, its own removed.
    RoomCorrectionView* second = openWizard();
    MeasurementSession& session = sessionOf(second->presenter());
    chooseDevices(second, "Main");
    clickNext(second);
    clickNext(second);
    placeMicrophone({seatPath(kSeatOne, "sim:main")});
    measurePosition(second, QStringLiteral("Here"));
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{folder});
    click(named(second, "loadImpulseResponses"));
    pump();
    // Loading adds to what is there: one position of its own and two from the folder.
    ASSERT_EQ(session.positions().get().size(), 3u) << state().status().errorMessage.get().value_or("");
    auto* list = named<MeasurementPositionsList>(second, "measurementPositionsList");
    QWidget* row = nullptr;
    // The rows are told apart by their full text, since an elided label may show only a part of
    // it.
    for (QWidget* shown : allByName(list, "positionRow"))
        if (named<ElidedLabel>(shown, "positionLabel")->fullText() == QStringLiteral("Here")) row = shown;
    ASSERT_NE(row, nullptr);
    QMenu* menu = openContextMenu(row);
    ASSERT_NE(menu, nullptr);
    QAction* remove = byName<QAction>(menu, "removePosition");
    ASSERT_NE(remove, nullptr);
    // Triggers the action directly, without a click on the menu, so the menu has to be closed by
    // hand afterwards.
    remove->trigger();
    menu->close();
    pump();
    ASSERT_EQ(session.positions().get().size(), 2u);
    for (const MeasurementPosition& p : session.positions().get()) {
        EXPECT_NE(p.label(), "Here");
        // No source bus marks them as loaded. That is what makes the FIR possible here: the first
        // scenario shows it refused for seats measured live through an uncalibrated microphone.
        EXPECT_FALSE(p.sourceBusID()) << "loaded from files";
    }
    EXPECT_EQ(named<QLabel>(list, "positionsCount")->text(), QStringLiteral("2 position(s)"));

    // Step 5 and 6: an inverse FIR of 4096 taps, applied twice.
    clickNext(second);
    click(named(second, "segment-FIR Convolution"));
    EXPECT_EQ(session.correctionType().get(), CorrectionType::fir);
    clickRow(named<QComboBox>(second, "filterLengthPicker"), QStringLiteral("4096 (balanced)"));
    EXPECT_EQ(session.correctionConfig().get().firLength, 4096);
    click(named(second, "computeCorrectionButton"));
    ASSERT_TRUE(advanceUntil([&] { return second->currentStep().get() == WizardStep::apply; }, 10s)) << badgeOf(second).toStdString();
    // The number of taps must match the chosen length exactly, since the confirmation text and the
    // status document name it too.
    ASSERT_EQ(session.correctionFIR().get().value().size(), 4096u);
    clickRow(named<QComboBox>(second, "targetBusPicker"), QStringLiteral("Main"));
    auto* apply = named<QPushButton>(second, "applyCorrectionButton");
    ASSERT_TRUE(apply->isEnabled());
    auto* applied = named<QLabel>(second, "appliedCorrectionText");
    EXPECT_FALSE(applied->isVisible());
    click(apply);
    ASSERT_EQ(channelsOf(main), 2u);
    // Two channels and one filter each give 2. The count is checked again after replacing and
    // after a restart, where filters left behind would make it 4.
    EXPECT_EQ(firFiltersOf(main), 2u) << "one correction filter per channel";
    EXPECT_TRUE(applied->isVisible());
    EXPECT_EQ(applied->text(), QStringLiteral("Applied a 4096-tap correction filter to Main"));
    saveScreenshot("fir-applied");
    // A filter over the one the bus has replaces it only once agreed.
    click(apply);
    pump();
    // The second click has only raised the question; nothing is replaced before it is answered.
    ASSERT_EQ(dialogs.waiting(), 1u);
    EXPECT_EQ(dialogs.requests.back().title, "Replace the correction filter of 'Main'?");
    dialogs.answerConfirm(true);
    pump();
    EXPECT_EQ(firFiltersOf(main), 2u) << "replaced, not added";
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    // Builds the status document anew on each call, so every comparison sees the state of that
    // moment.
    const auto statusFIR = [&] {
        return ReadDocuments::build(state().apiGroups().readings).status["buses"][0]["correctionFIR"];
    };
    // Everything the status says about the filter. JSON objects compare by content, so a field too
    // many or too few fails as well.
    const nlohmann::json kept = {{"source", "Room correction wizard"}, {"taps", 4096}, {"sampleRate", kRoomRate},
                                 {"playing", true}, {"missing", nullptr}};
    EXPECT_EQ(statusFIR(), kept);

    // Kept with the bus: a stop and a start load it again, and the next measurements hear it.
    state().processing().stopProcessing(true);
    advance(300ms);
    // Stopping may change only the playing flag: the source, the length and the rate stay readable
    // while nothing runs.
    nlohmann::json stopped = kept;
    stopped["playing"] = false;
    EXPECT_EQ(statusFIR(), stopped);
    startProcessingAndSettle();
    EXPECT_EQ(firFiltersOf(main), 2u) << "loaded again from its stored taps";
    EXPECT_EQ(statusFIR(), kept);
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);

    // Wizard 3 measures both seats through the corrected bus.
    RoomCorrectionView* third = measureBothSeats("Main", "sim:main");
    const RoomFlatness after = flatnessOfAverage(third);
    std::printf("[room-wizard C] before: %s | after FIR: %s | virtual %.1f s\n", describeFlatness(before).c_str(),
                describeFlatness(after).c_str(), virtualSeconds());
    // Both limits apply. With 6 dB before, 35 % would allow 2.1, so the fixed 1.5 decides; with 4
    // dB before, the 1.4 does.
    EXPECT_LE(after.spread, 1.5);
    EXPECT_LE(after.spread, 0.35 * before.spread);
    // In absolute terms, since an inverse filter could also overshoot and leave a dip at the mode.
    EXPECT_LE(std::fabs(after.modeExcess), 1.5);
    EXPECT_LE(std::fabs(after.bandMean - before.bandMean), 1.0);
    // Destroys the third wizard only. The shown wizard is then set back, so that it belongs to the
    // last window again.
    windows.pop_back();
    shownWizard = second;
    activate(windows.back().get());
    pump();

    // Back in wizard 2: the Auto-PEQ of the loaded seats replaces the bus's EQ.
    click(byName<QPushButton>(byName<RoomWizardFooter>(second, "wizardFooter"), "wizardBack"));
    pump();
    ASSERT_EQ(second->currentStep().get(), WizardStep::tune);
    click(named(second, "segment-Auto Parametric EQ"));
    click(named(second, "computeCorrectionButton"));
    ASSERT_TRUE(advanceUntil([&] { return second->currentStep().get() == WizardStep::apply; }, 5s)) << badgeOf(second).toStdString();
    const std::vector<CorrectionBand> bands = session.correctionPEQBands().get().value();
    ASSERT_FALSE(bands.empty());
    clickRow(named<QComboBox>(second, "targetBusPicker"), QStringLiteral("Main"));
    // The same button as for the FIR: the wizard was never closed, and a newly computed correction
    // enables it again.
    ASSERT_TRUE(apply->isEnabled());
    click(apply);
    // Compared as exact text: the bus holds the computed bands and nothing else, unlike the first
    // scenario, where they follow an earlier band.
    EXPECT_EQ(eqTextOf(busNamed("Main")), correctionBandsToJSON(bands));
}

// Uses the room data that ships with the program instead of the synthetic seats, so a change to
// that file can make this test fail.
TEST_F(RoomWizardEndToEndTest, TheShippedDemonstrationRoomGivesACutAtItsModesOnTheReviewStep) {
    // The shipped simulated devices' left and right speakers, each heard as a seat through "Main".
    std::ifstream in(test::sourceRoot() / "resources" / "simulated-devices.json");
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto description = SimulatedHardwareDescription::parse(text, &error);
    ASSERT_TRUE(description) << error;
    std::vector<SimulatedRoomPath> seats;
    // Each path is taken by value, because it is altered below and the parsed description is
    // const.
    for (SimulatedRoomPath path : description->inputs.at(0).spec.room) {
        if (path.deviceUID != "sim:left-speaker" && path.deviceUID != "sim:right-speaker") continue;
        // The path is moved to the output that "Main" plays on and to the one microphone channel
        // the wizard picks. Otherwise the sweep would not be heard through it.
        path.deviceUID = "sim:main";
        path.channels = {0};
        seats.push_back(std::move(path));
    }
    // Both speakers must be found, as seats[0] and seats[1] are used without further checks.
    ASSERT_EQ(seats.size(), 2u);

    addBus("Main", "sim:main");
    addMicrophone();
    placeMicrophone({seats[0]});
    startProcessingAndSettle();
    RoomCorrectionView* wizard = openWizard();
    MeasurementSession& session = sessionOf(wizard->presenter());
    chooseDevices(wizard, "Main");
    clickNext(wizard);
    clickNext(wizard);
    measurePosition(wizard, QStringLiteral("Left speaker"));
    click(named(wizard, "addAnotherPosition"));
    pump();
    placeMicrophone({seats[1]});
    measurePosition(wizard, QStringLiteral("Right speaker"));
    // The measured average, copied for the comparison with the preview below.
    const FrequencyResponse average = session.averagedSmoothedResponse().get().value();
    clickNext(wizard);
    click(named(wizard, "segment-Auto Parametric EQ"));
    click(named(wizard, "computeCorrectionButton"));
    ASSERT_TRUE(advanceUntil([&] { return wizard->currentStep().get() == WizardStep::apply; }, 5s)) << badgeOf(wizard).toStdString();
    saveScreenshot("demonstration-room-review");

    // The shared 118 Hz mode and the low modes (47 and 52 Hz) each get a cut, and the
    // preview shows the bass lowered there.
    const std::vector<CorrectionBand> bands = session.correctionPEQBands().get().value();
    // Asks for a cut deeper than 2 dB within the given distance. A sixth of an octave around 118
    // Hz is about 105 to 132 Hz.
    const auto cutNear = [&](double hz, double octaves) {
        return std::any_of(bands.begin(), bands.end(), [&](const CorrectionBand& b) {
            return b.gainDb() < -2.0f && std::fabs(std::log2(static_cast<double>(b.frequency()) / hz)) <= octaves;
        });
    };
    EXPECT_TRUE(cutNear(118.0, 1.0 / 6.0));
    // A quarter of an octave around 49 Hz is about 41 to 58 Hz, which takes in both low modes, so
    // one wide cut between them is enough.
    EXPECT_TRUE(cutNear(49.0, 1.0 / 4.0));
    const FrequencyResponse corrected = session.correctedResponse().get().value();
    // The preview has to fall by more than 2 dB at the mode, the same depth that the band search
    // asks for.
    EXPECT_LT(levelAt(corrected, 118.0f), levelAt(average, 118.0f) - 2.0f);
    std::string found;
    for (const CorrectionBand& b : bands) {
        char line[48];
        std::snprintf(line, sizeof line, "%s%.1f Hz %.1f dB Q %.1f", found.empty() ? "" : ", ",
                      static_cast<double>(b.frequency()), static_cast<double>(b.gainDb()), static_cast<double>(b.q()));
        found += line;
    }
    std::printf("[room-wizard D] demonstration room bands: %s\n", found.c_str());
}

// Tries an alignment of two buses: sweep both, apply the proposed gains, measure again, discard.
// Each stage is compared with the configs copied before the first sweep.
TEST_F(RoomWizardEndToEndTest, SubAndMainSweptWithACalibratedMicrophoneAndTheirAlignmentTriedAndDiscarded) {
    // "Sub" is added first, so back() below is "Main" and the sweep rows are expected in this
    // order.
    addBus("Sub", "sim:sub", CrossoverConfig{CrossoverConfig::FilterType::lowPass, 80.0f, 4});
    addBus("Main", "sim:main", CrossoverConfig{CrossoverConfig::FilterType::highPass, 80.0f, 4});
    {
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        buses.back().userBands = PEQBandText(kMainEarlierEQ);
        buses.back().isSoloed = true;  // the sweeps solo each bus in turn and give it back
        TestWrite::set(state().buses().outputBusConfigs, buses);
    }
    addMicrophone();
    SimulatedRoomPath quieterMain = seatPath(kSeatOne, "sim:main");
    // The factor is 10^(-3/20), applied to the gain of the path and not to the bus, so the
    // difference arises in the room and the wizard has to find it.
    quieterMain.gain *= 0.70794578;  // Main 3 dB below Sub at the seat
    // Both paths are placed together, since the microphone stays at one seat while the buses are
    // swept in turn.
    placeMicrophone({seatPath(kSeatOne, "sim:sub"), quieterMain});
    startProcessingAndSettle();
    startNanos = machine().clock.monotonicNanos();
    // A copy from before the sweeps, which change solo states, and before the trial, which changes
    // volumes.
    const std::vector<OutputBusConfig> configsBefore = state().buses().outputBusConfigs.get();

    RoomCorrectionView* wizard = openWizard();
    MeasurementSession& session = sessionOf(wizard->presenter());
    chooseDevices(wizard, "Main");
    clickNext(wizard);

    // A flat calibration file, as such files are written, through the file dialog.
    const std::filesystem::path file = machine().folders.path() / "flat mic.txt";
    {
        // The inner block closes the stream at its end, so the file is complete before the wizard
        // reads it.
        std::ofstream out(file);
        out << "\"Sens Factor =0.0dB\n";
        // Ten frequencies, each with a tab and a correction of 0 dB, so the microphone counts as
        // calibrated while the levels stay as measured.
        for (int hz : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}) out << hz << "\t0.0\n";
    }
    dialogs.scriptedPaths.push_back(std::vector<std::filesystem::path>{file});
    click(named(wizard, "loadCalibration"));
    pump();
    auto* status = named<RoleLabel>(wizard, "calibrationStatus");
    EXPECT_EQ(status->text(), QStringLiteral("Calibration file: flat mic.txt"));
    EXPECT_EQ(status->role(), ColorRole::Green);
    clickNext(wizard);

    // Every bus swept in turn: two green rows and a proposal.
    auto* slider = named<SteppedSlider>(wizard, "sweepDurationSlider");
    slider->setFocus();
    key(slider, Qt::Key_Home);
    auto* measureAll = named<QPushButton>(wizard, "measureAllBusesButton");
    ASSERT_TRUE(measureAll->isEnabled());
    click(measureAll);
    // Longer than for a single position, since one click runs a sweep for each bus.
    ASSERT_TRUE(advanceUntil([&] { return !wizard->presenter().isMeasuring().get(); }, 30s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << badgeOf(wizard).toStdString();
    std::vector<std::string> rows;
    for (QWidget* row : allByName<QWidget>(wizard, "busSweepRow")) {
        if (!row->isVisible()) continue;
        auto* snr = named<RoleLabel>(row, "busSweepSNR");
        // Keeps only the first four characters, because the figure after "SNR " is a measured
        // value; the colour carries the judgement that is checked.
        rows.push_back(named<QLabel>(row, "busSweepName")->text().toStdString() + "|" +
                       snr->text().left(4).toStdString() + "|" + std::string(colorRoleName(snr->role())));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Sub|SNR |green", "Main|SNR |green"}));
    ASSERT_TRUE(session.alignmentProposal().get());
    // Copied, so that the offsets to compare with stay those shown before Apply, whatever the
    // later steps do to the session.
    const AlignmentProposal proposal = *session.alignmentProposal().get();
    std::vector<std::string> shownGains, expectedGains;
    for (QLabel* row : allByName<QLabel>(wizard, "alignmentGainRow"))
        if (row->isVisible()) shownGains.push_back(row->text().toStdString());
    // Built with the wizard's own text function from the same proposal, so this checks that the
    // rows show the proposal, not how they are worded.
    for (const auto& row : roomwizard::alignmentGainRows(proposal, configsBefore)) expectedGains.push_back(row.text);
    EXPECT_EQ(shownGains, expectedGains);
    EXPECT_FALSE(shownGains.empty()) << "Sub is louder at the seat";

    // Apply to copy: the volumes move by the offsets shown.
    const std::optional<FrequencyResponse> pretrial = session.proposalBefore().get();
    ASSERT_TRUE(pretrial);
    click(named(wizard, "alignmentApply"));
    pump();
    for (const OutputBusConfig& before : configsBefore) {
        // A bus the proposal does not mention has to keep its volume: at -10 dB an offset of -3
        // gives -13, and no offset leaves -10.
        const auto offset = proposal.gainOffsetsDb.find(before.id);
        EXPECT_FLOAT_EQ(busNamed(before.name).volumeDb,
                        before.volumeDb + (offset == proposal.gainOffsetsDb.end() ? 0.0f : offset->second))
            << before.name;
    }

    // Re-measure: the before/after line from the pre-trial and the trial means.
    click(named(wizard, "alignmentRemeasure"));
    ASSERT_TRUE(advanceUntil([&] { return !wizard->presenter().isMeasuring().get(); }, 30s));
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady()) << badgeOf(wizard).toStdString();
    ASSERT_TRUE(session.combinedSixthOctave().get());
    auto* beforeAfter = named<QLabel>(wizard, "alignmentBeforeAfter");
    ASSERT_TRUE(beforeAfter->isVisible());
    // The first part comes from the copy taken before the trial and the second from the sweeps
    // just finished, so swapped or stale curves would show in the text.
    EXPECT_EQ(beforeAfter->text().toStdString(),
              roomwizard::alignmentBeforeAfterText(*pretrial, *session.combinedSixthOctave().get()));

    // Discard: volumes, EQ texts and solo states as before the sweeps.
    click(named(wizard, "alignmentDiscard"));
    pump();
    EXPECT_FALSE(session.proposalApplied().get());
    for (const OutputBusConfig& before : configsBefore) {
        // Names the bus in each failure of the checks below, which would otherwise look the same
        // for both.
        SCOPED_TRACE(before.name);
        const OutputBusConfig& now = busNamed(before.name);
        EXPECT_FLOAT_EQ(now.volumeDb, before.volumeDb);
        // A bus without EQ text comes back with no bands ("[]").
        EXPECT_EQ(peqtext::write(peqtext::readLenient(eqTextOf(now))), peqtext::write(peqtext::readLenient(eqTextOf(before))));
        // A bus that had a text must get back that very text and not merely equal bands; here that
        // is "Main".
        if (before.userBands) {
            EXPECT_EQ(eqTextOf(now), eqTextOf(before));
        }
        // "Main" was soloed before the sweeps and "Sub" was not, so a restore that only cleared
        // every solo would fail here.
        EXPECT_EQ(now.isSoloed, before.isSoloed);
        EXPECT_EQ(now.isMuted, before.isMuted);
    }
    std::printf("[room-wizard B] %s | %s | virtual %.1f s\n", shownGains.empty() ? "" : shownGains.front().c_str(),
                beforeAfter->text().toStdString().c_str(), virtualSeconds());
}

}  // namespace
}  // namespace veltro::testing
