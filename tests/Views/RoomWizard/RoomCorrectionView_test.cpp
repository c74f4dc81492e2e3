/*
 * Checks the wizard's frame: steps, navigation, badge, the two layouts and what hiding does. Most
 * tests call open(), which puts a new wizard in the second tab of a window, then change the
 * session behind its presenter and pump events until the widgets have followed. Widgets are found
 * by object name, so the helpers need open() to have run. Switching tabs is how the tests hide and
 * show the wizard, and hiding cancels what the session is doing. Refresh counters show which parts
 * react to a change, and the last test builds its own controller to check the constructor's
 * refusal.
 */
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSize>
#include <QWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardHeader.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// Counts the layout requests delivered to a widget.
struct LayoutRequestCounter : QObject {
    // The filter only watches the widget given here, not its children.
    explicit LayoutRequestCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        // Returning false passes the event on, so counting does not alter the layout.
        return false;
    }
    int count = 0;
};

// The wizard as the Operator window holds it: one tab among others in a 1100 × 700 window.
class RoomCorrectionViewTest : public RoomWizardTest {
protected:
    // May be called again in one test: the earlier window, and the wizard it owns, is deleted when
    // the new one is assigned. The step is taken as a plain number so that values outside 1 to 6
    // can be tried.
    RoomCorrectionView* open(int step = 1) {
        window = std::make_unique<QTabWidget>();
        window->addTab(new QWidget, QStringLiteral("Routing"));
        wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep{step});
        window->addTab(wizard, QStringLiteral("Measure"));
        // The wizard sits at index 1, behind an empty tab. It has to be the current tab before the
        // window is shown, or it would not appear.
        window->setCurrentIndex(1);
        window->resize(1100, 700);
        window->show();
        activate(window.get());
        pump();
        return wizard;
    }
    void leaveTab() {
        // Showing the other tab hides the wizard, which is what makes it cancel the session's
        // work.
        window->setCurrentIndex(0);
        pump();
    }
    void returnToTab() {
        window->setCurrentIndex(1);
        pump();
    }

    // "0"/"1" per indicator 1 to 6: enabled.
    std::string enabledIndicators() const {
        std::string out;
        // Gives one character per step, so "111000" reads as steps 1 to 3 open and 4 to 6 closed.
        for (int step = 1; step <= 6; ++step) out += byName<StepIndicator>(byName<RoomWizardHeader>(wizard, "wizardHeader"), QStringLiteral("stepIndicator%1").arg(step))->isEnabled() ? '1' : '0';
        return out;
    }
    QPushButton* back() const { return byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardBack"); }
    QPushButton* next() const { return byName<QPushButton>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "wizardNext"); }
    // The badge is looked up inside the footer and its label inside the badge, so a label of that
    // name elsewhere is not picked up.
    QString badgeText() const { return byName<RoleLabel>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeText")->text(); }

    // Two short impulse responses in files of a new folder.
    std::filesystem::path writeImpulseResponses() {
        const std::filesystem::path folder = machine().folders.path() / "Room Measurement";
        std::filesystem::create_directories(folder);
        for (const char* label : {"Left Seat", "Right Seat"}) {
            // A direct sound at sample 0 and an echo of 0.3 at sample 40, which is about 0.83 ms
            // later at 48 kHz. The rest is silence.
            std::vector<float> samples(4096, 0.0f);
            samples[0] = 1.0f;
            samples[40] = 0.3f;
            const ImpulseResponse response(Uuid::random(), label, 48000.0, samples, wallNow());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement and is complete before a session loads the folder.
            std::ofstream(folder / ImpulseResponseFiles::fileName(label, response.id())) << ImpulseResponseFiles::encode(response);
        }
        return folder;
    }

    std::unique_ptr<QTabWidget> window;
    // Owned by the window through its tab. It is null until open() has run and changes with each
    // call.
    RoomCorrectionView* wizard = nullptr;
};

TEST_F(RoomCorrectionViewTest, ANewWizardGatesNextAndTheIndicatorsOnTheSessionsResults) {
    // Added before the wizard opens, because the list of microphones is refreshed when the wizard
    // appears.
    addMicrophone();
    open(1);
    MeasurementSession& session = sessionOf(wizard->presenter());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::devices);
    EXPECT_FALSE(wizard->presenter().isMeasuring().get());
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "");
    EXPECT_EQ(session.selectedBusID().get(), std::nullopt) << "no bus selected in the controller";
    ASSERT_EQ(session.inputDevices().get().size(), 1u) << "appearing refreshed the microphones";
    // Without a bus and a microphone only the first step is open.
    EXPECT_EQ(enabledIndicators(), "100000");
    EXPECT_FALSE(back()->isVisible());
    EXPECT_TRUE(next()->isVisible());
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_EQ(badgeText(), "Ready");

    // A random id belongs to no real bus. The gate asks whether a bus is chosen, not whether it
    // exists.
    MeasurementSessionTestAccess::set(session.selectedBusID(), Uuid::random());
    pump();
    EXPECT_EQ(enabledIndicators(), "100000") << "a bus alone is not enough";
    EXPECT_FALSE(next()->isEnabled());
    MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
    pump();
    // Bus and microphone together open levels and measure at once. The later steps wait for
    // results, which this session does not have.
    EXPECT_EQ(enabledIndicators(), "111000");
    EXPECT_TRUE(next()->isEnabled());

    // An indicator click and Next only move between steps.
    click(byName<StepIndicator>(byName<RoomWizardHeader>(wizard, "wizardHeader"), QStringLiteral("stepIndicator%1").arg(3)));
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    EXPECT_EQ(shownPage(wizard), pageOf(wizard, 3));
    EXPECT_TRUE(back()->isVisible());
    EXPECT_FALSE(next()->isEnabled()) << "no position measured";
    click(back());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::levels);
    EXPECT_TRUE(next()->isEnabled()) << "the levels never hold the user back";
    click(next());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    // Moving through the levels and measure steps must not start a tone or a sweep by itself.
    EXPECT_FALSE(session.isOperationActive());
    EXPECT_EQ(session.phase().get(), MeasurementPhase::idle());
}

TEST_F(RoomCorrectionViewTest, AppearingPresetsTheControllersBusOnlyWhenTheSessionHasNone) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    const OutputBusConfig sub = addBus("Sub", "sim:sub");
    // Selected before the wizard opens, so that appearing has a bus to take over.
    state().buses().selectBus(mains.id);
    open(1);
    EXPECT_EQ(sessionOf(wizard->presenter()).selectedBusID().get(), mains.id);

    // The session's choice now differs from the controller's, which is what makes the check after
    // the return meaningful.
    MeasurementSessionTestAccess::set(sessionOf(wizard->presenter()).selectedBusID(), sub.id);
    leaveTab();
    // Selected again while the wizard is hidden. If appearing took over the controller's bus
    // regardless, the session would come back with Mains.
    state().buses().selectBus(mains.id);
    returnToTab();
    EXPECT_EQ(sessionOf(wizard->presenter()).selectedBusID().get(), sub.id) << "the user's choice in the session stays";
}

TEST_F(RoomCorrectionViewTest, HidingCancelsTheSessionAndKeepsItsResults) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    machine().hardware.setRecording(deviceOf("sim:mains"), 48000, true);  // the last second played
    state().buses().selectBus(mains.id);
    addMicrophone();
    // Processing has to run so that the tone reaches the device whose output is recorded.
    startProcessingAndSettle();
    open(2);
    MeasurementSession& session = sessionOf(wizard->presenter());
    session.playTestTone();
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().isActive(); }, 2s));
    // Longer than the 0.1 s that loudness() reads, so the stretch it looks at lies wholly after
    // the tone became active.
    advance(300ms);
    const AudioObjectID device = deviceOf("sim:mains");
    // Gives the peak of the last 0.1 s the device played, over all channels.
    auto loudness = [&] {
        const SimulatedRecording recording = machine().hardware.recording(device);
        // Counts samples, not frames: at 48 kHz with two channels, 0.1 s is 4800 * 2 = 9600.
        const std::size_t frames = static_cast<std::size_t>(0.1 * recording.nominalRate) * recording.channels;
        double peak = 0.0;
        // A recording shorter than that is read from its start, which also keeps the unsigned
        // subtraction from wrapping. An empty recording gives a peak of 0.
        for (std::size_t i = recording.samples.size() > frames ? recording.samples.size() - frames : 0;
             i < recording.samples.size(); ++i)
            peak = std::max(peak, std::fabs(static_cast<double>(recording.samples[i])));
        return peak;
    };
    EXPECT_GT(loudness(), 1e-3) << "the tone plays";

    leaveTab();
    EXPECT_FALSE(session.isOperationActive());
    EXPECT_EQ(session.phase().get(), MeasurementPhase::idle());
    // Lets the end of the tone pass out of the 0.1 s that is read next.
    advance(300ms);
    EXPECT_LT(loudness(), 1e-6) << "the tone's bus is silent again";

    // Results stay; the phase they left is cancelled to idle.
    session.loadImpulseResponses(writeImpulseResponses());
    returnToTab();
    ASSERT_EQ(session.phase().get(), MeasurementPhase::analysisReady());
    EXPECT_EQ(badgeText(), "Analysis Complete");
    // Hiding also resets a finished phase: analysisReady becomes idle, while the two positions
    // stay.
    leaveTab();
    returnToTab();
    EXPECT_EQ(session.positions().get().size(), 2u);
    EXPECT_EQ(badgeText(), "Ready");
}

// Asks for 700 points of width and takes any.
class WideWish final : public QWidget {
public:
    // With no minimum size of its own, the widget can be squeezed below the width it asks for.
    WideWish() { setMinimumSize(0, 0); }
    // 700 is far above the 380 px the wizard's pane may take, so a pane that followed the hint
    // would be too wide.
    QSize sizeHint() const override { return {700, 10}; }
};

TEST_F(RoomCorrectionViewTest, MeasurementsMoveTheWholeColumnBetweenTheLayouts) {
    open(3);
    MeasurementSession& session = sessionOf(wizard->presenter());
    ASSERT_FALSE(wizard->showsSplitLayout());
    auto* field = new QLineEdit;
    // Test widgets are added to the real page of step 3, so they move with it when the layout
    // changes.
    static_cast<QVBoxLayout*>(pageOf(wizard, 3)->layout())->addWidget(field);
    // A row that asks for more width than the split's wizard pane may have, as the wizard's rows
    // do at some text sizes: the split must still fill the window.
    static_cast<QVBoxLayout*>(pageOf(wizard, 3)->layout())->addWidget(new WideWish);
    pump();
    field->setFocus();
    keys(field, QStringLiteral("Sofa"));
    // A position in the middle of the four letters. A field that was rebuilt or filled again would
    // hardly end up there.
    field->setCursorPosition(2);
    // Kept to compare addresses later: the page must be the same object after both switches, not a
    // copy.
    QWidget* page = pageOf(wizard, 3);

    // Run after each switch with a text saying which one. Focus, text, cursor and page identity
    // together show that the column was moved, not built anew.
    auto expectFieldKept = [&](const char* when) {
        EXPECT_EQ(QApplication::focusWidget(), field) << when;
        EXPECT_EQ(field->text(), QStringLiteral("Sofa")) << when;
        EXPECT_EQ(field->cursorPosition(), 2) << when;
        EXPECT_EQ(pageOf(wizard, 3), page) << when;
        EXPECT_EQ(shownPage(wizard), page) << when;
    };

    // Two positions appear at once, which is what turns the split layout on.
    session.loadImpulseResponses(writeImpulseResponses());
    pump();
    ASSERT_TRUE(wizard->showsSplitLayout());
    EXPECT_TRUE(byName<QSplitter>(wizard, "splitLayout")->isVisible());
    EXPECT_FALSE(byName<QSplitter>(wizard, "splitLayout")->childrenCollapsible());
    EXPECT_GE(byName<QWidget>(wizard, "measurementPane")->width(), 420);
    EXPECT_GE(byName<QWidget>(wizard, "wizardPane")->width(), 340);
    EXPECT_LE(byName<QWidget>(wizard, "wizardPane")->width(), 380);
    // The two panes fill the splitter: nothing is left blank beside the wizard.
    {
        auto* splitter = byName<QSplitter>(wizard, "splitLayout");
        // Chart pane, handle and wizard pane must add up to the whole splitter. A pane held at its
        // maximum could otherwise leave a gap.
        EXPECT_EQ(byName<QWidget>(wizard, "measurementPane")->width() + splitter->handleWidth() +
                      byName<QWidget>(wizard, "wizardPane")->width(),
                  splitter->width());
    }
    // The column that holds the wizard now lives inside the right pane, so it was given a new
    // parent.
    EXPECT_TRUE(byName<QWidget>(wizard, "wizardPane")->isAncestorOf(byName<QWidget>(wizard, "wizardColumn")));
    EXPECT_GE(byName<QWidget>(wizard, "chartSlot")->height(), 200);
    EXPECT_GE(byName<QWidget>(wizard, "positionsSlot")->height(), 100);
    EXPECT_LE(byName<QWidget>(wizard, "positionsSlot")->height(), 180);
    EXPECT_TRUE(next()->isEnabled());
    // Six label columns do not fit the narrow pane at 56 px: they shrink, never below the widest label.
    EXPECT_GE(byName<RoomWizardHeader>(wizard, "wizardHeader")->columns().column, StepIndicator::widestLabelWidth());
    // The sixth indicator is the rightmost, so if it ends inside the header the whole row does.
    EXPECT_LE(byName<StepIndicator>(byName<RoomWizardHeader>(wizard, "wizardHeader"), QStringLiteral("stepIndicator%1").arg(6))->geometry().right(), byName<RoomWizardHeader>(wizard, "wizardHeader")->width());
    expectFieldKept("after the switch to the split layout");
    capture(window.get(), QStringLiteral("RoomWizard-step3-split"));

    // Loops over a copy, because removePosition changes the session's list while the loop runs.
    for (const MeasurementPosition& position : std::vector<MeasurementPosition>(session.positions().get()))
        session.removePosition(position.id());
    pump();
    ASSERT_FALSE(wizard->showsSplitLayout());
    const QRect frame = byName<QWidget>(wizard, "wizardContentFrame")->geometry();
    const int viewport = byName<QScrollArea>(wizard, "wizardScroll")->viewport()->width();
    EXPECT_LE(frame.width(), 560);
    // QRect::right() is the last column inside, so the gap on the right is viewport - right - 1. A
    // 560 px frame at 270 in a 1100 px viewport ends at 829 and leaves 1100 - 829 - 1 = 270. One
    // pixel is allowed for an odd remainder.
    EXPECT_LE(std::abs(frame.left() - (viewport - frame.right() - 1)), 1) << "centred";
    expectFieldKept("after the switch back");
}

TEST_F(RoomCorrectionViewTest, BusSweepResultsAloneSplitTheLayoutWithoutOpeningTheReview) {
    addMicrophone();
    open(3);
    MeasurementSession& session = sessionOf(wizard->presenter());
    MeasurementSessionTestAccess::set(session.selectedBusID(), Uuid::random());
    MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
    const ImpulseResponse ir(Uuid::random(), "Mains", 48000.0, {1.0f}, wallNow());
    // The session gets a sweep result but no measured position, so the two conditions can be told
    // apart.
    MeasurementSessionTestAccess::setAlways(session.busSweepResults(), {BusSweepResult(Uuid::random(), Uuid::random(), "Mains", ir, FrequencyResponse(), 40.0f)});
    pump();
    EXPECT_TRUE(wizard->showsSplitLayout());
    // Next on step 3 waits for a position, and a sweep result is not one.
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_EQ(enabledIndicators(), "111000");
}

TEST_F(RoomCorrectionViewTest, LevelAndProgressPostsReachOnlyTheirWatchers) {
    open(2);
    MeasurementSession& session = sessionOf(wizard->presenter());
    // Counts are read once the wizard has settled, so what open() caused is not part of the
    // comparison.
    const int header = byName<RoomWizardHeader>(wizard, "wizardHeader")->refreshes(), footer = byName<RoomWizardFooter>(wizard, "wizardFooter")->refreshes();
    const int badge = byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge")->refreshes();
    const int layout = wizard->layoutRefreshes(), content = wizard->contentRefreshes();
    for (int i = 0; i < 50; ++i) {
        // Each post carries a new level, from -40.0 down to -44.9 dB, so none can be dropped as
        // unchanged.
        MeasurementSessionTestAccess::set(session.inputLevelDb(), -40.0f - static_cast<float>(i) * 0.1f);
        advance(21ms);
    }
    EXPECT_EQ(byName<RoomWizardHeader>(wizard, "wizardHeader")->refreshes(), header);
    EXPECT_EQ(byName<RoomWizardFooter>(wizard, "wizardFooter")->refreshes(), footer);
    EXPECT_EQ(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge")->refreshes(), badge);
    EXPECT_EQ(wizard->layoutRefreshes(), layout);
    EXPECT_EQ(wizard->contentRefreshes(), content);

    const auto sweep = [&] {
        for (int i = 1; i <= 10; ++i) {
            // Ten different values, the last 0.456. The badge shows 45 %, so the percentage is cut
            // off and not rounded to 46.
            MeasurementSessionTestAccess::set(session.phase(), MeasurementPhase::playingSweep(i * 0.0456));
            advance(20ms);
        }
    };
    sweep();
    // One refresh for each of the ten posts, while the header and the footer around the badge stay
    // still.
    EXPECT_EQ(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge")->refreshes(), badge + 10);
    EXPECT_EQ(badgeText(), "Measuring (45%)");
    EXPECT_EQ(byName<RoleDot>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeDot")->role(), ColorRole::Orange);
    EXPECT_EQ(byName<RoomWizardHeader>(wizard, "wizardHeader")->refreshes(), header);
    EXPECT_EQ(byName<RoomWizardFooter>(wizard, "wizardFooter")->refreshes(), footer);

    // Texts no wider than those shown before lay nothing out: the tab is not repainted.
    LayoutRequestCounter tabLayouts(window.get());
    // Starts again at 4 % and climbs to 45 %, so the text changes ten times without exceeding its
    // earlier width.
    sweep();
    EXPECT_EQ(tabLayouts.count, 0);
    EXPECT_EQ(badgeText(), "Measuring (45%)");
}

TEST_F(RoomCorrectionViewTest, BadgeShowsOutsideTextAsItIs) {
    open(1);
    // The message holds markup and a %1. Read as rich text it would turn bold, and used as a
    // format string it would lose its placeholder.
    MeasurementSessionTestAccess::set(sessionOf(wizard->presenter()).phase(), MeasurementPhase::error("Bus <b>%1</b> & device"));
    pump();
    EXPECT_EQ(badgeText(), QStringLiteral("Error: Bus <b>%1</b> & device"));
    EXPECT_EQ(byName<RoleLabel>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeText")->textFormat(), Qt::PlainText);
    EXPECT_EQ(byName<RoleDot>(byName<PhaseBadge>(byName<RoomWizardFooter>(wizard, "wizardFooter"), "statusBadge"), "statusBadgeDot")->role(), ColorRole::Red);
}

TEST_F(RoomCorrectionViewTest, StepsOutsideOneToSixShowAnEmptyPage) {
    struct Case {
        int step;
        bool back, next;
        // Null means no picture is taken for that step.
        const char* capture;
    };
    // Steps 0 and 7 lie just outside the range, 6 is the last real step, and 4 is one whose Next
    // depends on a result.
    for (const Case& c : {Case{0, false, true, "RoomWizard-step0"}, Case{7, true, false, "RoomWizard-step7"},
                          Case{6, true, false, nullptr}, Case{4, true, true, nullptr}}) {
        SCOPED_TRACE(c.step);
        open(c.step);
        EXPECT_EQ(wizard->currentStep().get(), WizardStep{c.step}) << "taken as it is";
        EXPECT_EQ(back()->isVisible(), c.back);
        EXPECT_EQ(next()->isVisible(), c.next);
        if (c.step == 0) {
            // Next on step 0 has no condition, although this session has neither a bus nor a
            // microphone.
            EXPECT_TRUE(next()->isEnabled());
        }
        if (c.step == 4) {
            EXPECT_FALSE(next()->isEnabled()) << "no averaged response";
        }
        const bool inRange = c.step >= 1 && c.step <= 6;
        // Any number outside 1 to 6 shares the page at index 0, which the next check finds to be
        // empty.
        EXPECT_EQ(shownPage(wizard), pageOf(wizard, inRange ? c.step : 0));
        if (!inRange) {
            EXPECT_TRUE(shownPage(wizard)->children().isEmpty());
        }
        if (c.capture) capture(window.get(), QString::fromLatin1(c.capture));
    }
}

TEST_F(RoomCorrectionViewTest, PicturesOfStepOneInBothLayouts) {
    addMicrophone();
    open(1);
    capture(window.get(), QStringLiteral("RoomWizard-step1-wizard"));
    // Loading positions splits the layout without changing the step, so both pictures show step 1.
    sessionOf(wizard->presenter()).loadImpulseResponses(writeImpulseResponses());
    pump();
    ASSERT_TRUE(wizard->showsSplitLayout());
    capture(window.get(), QStringLiteral("RoomWizard-step1-split"));
}

TEST_F(RoomCorrectionViewTest, WithoutAMicrophoneInputThereIsNoWizard) {
    // A plain controller without the microphone input that RoomWizardTest provides.
    ControllerFixture bare;
    DspAppState& controller = bare.makeController();
    // The refusal comes from the constructor itself, so no half-built wizard is left behind.
    EXPECT_THROW(RoomCorrectionView(wizardFaces(controller), WizardStep::devices), std::logic_error);
}

}  // namespace
}  // namespace veltro::testing
