// The wizard's narrow pane: once a position exists the wizard column sits in a 340–380 px pane
// beside the chart, and every step page, with the longest texts the session shows, lays out within it.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/Support/TextScaleChange.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Models/FontScale.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

// The longest failure texts the session reports, and one that names a device and its error.
const char* const kLongErrors[] = {
    "Measure all buses requires a mic that passed calibration (UMIK file or pink-noise sanity). Continuity mics are "
    "unfit.",
    "Live uncalibrated measurements support reviewed cut-only PEQ. Automatic inverse FIR can boost speaker stopbands. "
    "FIR needs loaded impulse responses: Save IRs, then Load IRs.",
    "Measurement failed: the input device \"USB Measurement Microphone (Front Left Channel)\" stopped delivering "
    "frames after 2.0 s",
};

// The program's Large font size for one test's widgets, as the shell applies it.
class LargeText {
public:
    LargeText() { apply(FontScale::large); }
    ~LargeText() { apply(FontScale::normal); }
    LargeText(const LargeText&) = delete;
    LargeText& operator=(const LargeText&) = delete;

private:
    static void apply(FontScale scale) {
        ViewTheme::setFontScale(scale);
        QApplication::setFont(ViewTheme::systemFont());
    }
};

class RoomWizardNarrowPaneTest : public RoomWizardTest {
protected:
    // The wizard in a window wide enough for both panes, its column in the split layout, with a
    // position measured and a bus of a long name swept.
    void openSplit() {
        addMicrophone();
        const OutputBusConfig bus = addBus("Main speakers on the living-room desk under the north window", "sim:mains");
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep::devices);
        layout->addWidget(wizard);
        // Short enough that the longer pages scroll: the scroll bar narrows the pane's room.
        window->resize(1280, 620);
        window->show();
        activate(window.get());
        pump();
        MeasurementSession& session = sessionOf(wizard->presenter());
        MeasurementSessionTestAccess::set(session.selectedBusID(), bus.id);
        MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
        session.loadImpulseResponses(writeImpulseResponses());
        // An average of deep resonances: the review's longest verdict.
        FrequencyResponse resonant({20.0f, 100.0f, 1000.0f, 10000.0f, 20000.0f}, {-3.0f, 9.0f, -15.0f, 2.0f, -1.0f}, 48000.0);
        MeasurementSessionTestAccess::set(session.averagedSmoothedResponse(), resonant);
        const ImpulseResponse ir(Uuid::random(), bus.name, 48000.0, {1.0f}, wallNow());
        MeasurementSessionTestAccess::setAlways(session.busSweepResults(), 
            {BusSweepResult(Uuid::random(), bus.id, bus.name, ir, FrequencyResponse(), 40.0f)});
        pump();
        ASSERT_TRUE(wizard->showsSplitLayout());
    }

    // A new height travels up the nested layouts one event round per level.
    void settleLayouts() {
        for (int round = 0; round < 3; ++round) pump();
    }

    void setPaneWidth(int width) {
        QSplitter* splitter = byName<QSplitter>(wizard, "splitLayout");
        const int total = splitter->width() - splitter->handleWidth();
        splitter->setSizes({total - width, width});
        pump();
        ASSERT_EQ(byName<QWidget>(wizard, "wizardPane")->width(), width);
    }

    std::filesystem::path writeImpulseResponses() {
        const std::filesystem::path folder = machine().folders.path() / "Narrow Pane Seats";
        std::filesystem::create_directories(folder);
        std::vector<float> samples(4096, 0.0f);
        samples[0] = 1.0f;
        samples[40] = 0.3f;
        const ImpulseResponse response(Uuid::random(), "Sofa, left end by the window", 48000.0, samples, wallNow());
        std::ofstream(folder / ImpulseResponseFiles::fileName(response.label(), response.id()))
            << ImpulseResponseFiles::encode(response);
        return folder;
    }

    // The visible widgets under `root` whose rectangle leaves `bounds` (in `frame`'s coordinates)
    // sideways, by name and place.
    static std::string outside(QWidget* root, QWidget* frame, QRect bounds) {
        std::string out;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(frame) || child->width() == 0) continue;
            const QRect r(child->mapTo(frame, QPoint(0, 0)), child->size());
            if (r.left() >= bounds.left() && r.right() <= bounds.right()) continue;
            out += child->metaObject()->className() + std::string(" '") + child->objectName().toStdString() + "' " +
                   std::to_string(r.left()) + ".." + std::to_string(r.right()) + "; ";
        }
        return out;
    }

    std::unique_ptr<QWidget> window;
    RoomCorrectionView* wizard = nullptr;

    // Every step in the narrowest and widest pane with each long error: nothing leaves the pane
    // sideways, the errors show whole, and the footer stands below the page, never over it.
    void checkEveryStep(const char* captureName) {
        const int footerHeight = byName<RoomWizardFooter>(wizard, "wizardFooter")->height();
        for (const int paneWidth : {340, 380}) {
            setPaneWidth(paneWidth);
            for (const char* error : kLongErrors) {
                MeasurementSessionTestAccess::set(sessionOf(wizard->presenter()).phase(), MeasurementPhase::error(error));
                for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
                    SCOPED_TRACE(::testing::Message() << paneWidth << " px, step " << step << ", " << error);
                    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep{step});
                    settleLayouts();
                    QScrollArea* scroll = byName<QScrollArea>(wizard, "wizardScroll");
                    QWidget* viewport = scroll->viewport();
                    EXPECT_EQ(outside(shownPage(wizard), viewport, viewport->rect()), "");
                    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0) << "never scrolled sideways";
                    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
                    QWidget* pane = byName<QWidget>(wizard, "wizardPane");
                    EXPECT_EQ(outside(byName<QWidget>(wizard, "wizardColumn"), pane, pane->rect()), "");
                    auto* footer = byName<RoomWizardFooter>(wizard, "wizardFooter");
                    EXPECT_GE(footer->mapTo(wizard, QPoint(0, 0)).y(), scroll->mapTo(wizard, QPoint(0, scroll->height())).y())
                        << "the footer covers none of the page";
                    // The step's main action can be scrolled whole into view.
                    if (auto* action = byName<QWidget>(shownPage(wizard), step == 5 ? "computeCorrectionButton" : "-")) {
                        scroll->ensureWidgetVisible(action, 0, 0);
                        pump();
                        const QRect r(action->mapTo(viewport, QPoint(0, 0)), action->size());
                        EXPECT_TRUE(viewport->rect().contains(r)) << r.top() << ".." << r.bottom() << " in " << viewport->height();
                    }

                    for (PhaseBadge* badge : {byName<PhaseBadge>(footer, "statusBadge"),
                                              byName<PhaseBadge>(shownPage(wizard), "measureStatusBadge")}) {
                        if (badge == nullptr || !badge->isVisibleTo(wizard)) continue;
                        QLabel* text = byName<QLabel>(badge, "statusBadgeText");
                        EXPECT_EQ(text->text(), QStringLiteral("Error: ") + QString::fromUtf8(error));
                        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
                        EXPECT_TRUE(badge->rect().contains(text->geometry())) << badge->objectName().toStdString();
                        QWidget* holder = badge->parentWidget();
                        EXPECT_TRUE(holder->rect().contains(QRect(badge->mapTo(holder, QPoint(0, 0)), badge->size())))
                            << badge->objectName().toStdString();
                    }
                    if (error == kLongErrors[0] && step != 6)
                        capture(window.get(), QStringLiteral("%1-%2-step%3").arg(QString::fromLatin1(captureName)).arg(paneWidth).arg(step));
                }
            }
            // A short status takes the footer back to one line.
            MeasurementSessionTestAccess::set(sessionOf(wizard->presenter()).phase(), MeasurementPhase::idle());
            settleLayouts();
            EXPECT_EQ(byName<RoomWizardFooter>(wizard, "wizardFooter")->height(), footerHeight) << paneWidth;
        }
    }
};

TEST_F(RoomWizardNarrowPaneTest, EveryStepPageFitsThePaneWithTheLongestErrors) {
    openSplit();
    checkEveryStep("RoomWizard-narrow");
}

TEST_F(RoomWizardNarrowPaneTest, AtLargeTextEveryStepStillFitsAndKeepsItsMainActionInView) {
    LargeText large;
    openSplit();
    checkEveryStep("RoomWizard-narrow-large");
}

TEST_F(RoomWizardNarrowPaneTest, LoadingPositionsAtLargeTextLeavesNothingScrolledSideways) {
    LargeText large;
    addMicrophone();
    addBus("Main speakers on the living-room desk under the north window", "sim:mains");
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep::review);
    layout->addWidget(wizard);
    window->resize(1280, 620);
    window->show();
    activate(window.get());
    pump();
    sessionOf(wizard->presenter()).loadImpulseResponses(writeImpulseResponses());
    settleLayouts();
    ASSERT_TRUE(wizard->showsSplitLayout());
    QScrollArea* scroll = byName<QScrollArea>(wizard, "wizardScroll");
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    QWidget* viewport = scroll->viewport();
    EXPECT_EQ(outside(shownPage(wizard), viewport, viewport->rect()), "");
    capture(window.get(), QStringLiteral("RoomWizard-narrow-large-loaded-step4"));
}

// In a window of 1100 x 700 at every text size, the chart and the pane take the whole width: the
// pane its 340 to 380 px, the chart the rest; once split, however the window grows or shrinks.
TEST_F(RoomWizardNarrowPaneTest, TheSplitLayoutFillsTheWidthAtEveryTextSize) {
    struct NormalAgain {
        ~NormalAgain() { TextScaleChange::apply(FontScale::normal); }
    } normalAgain;
    openSplit();
    for (const FontScale scale : kAllFontScales) {
        TextScaleChange::apply(scale);
        for (const QSize size : {QSize(1100, 700), QSize(1600, 900), QSize(900, 600), QSize(1100, 700)}) {
            SCOPED_TRACE(::testing::Message() << rawValue(scale) << " " << size.width() << " x " << size.height());
            window->resize(size);
            settleLayouts();
            QSplitter* splitter = byName<QSplitter>(wizard, "splitLayout");
            QWidget* chartPane = byName<QWidget>(wizard, "measurementPane");
            QWidget* pane = byName<QWidget>(wizard, "wizardPane");
            EXPECT_EQ(splitter->width(), wizard->width());
            EXPECT_EQ(chartPane->width() + splitter->handleWidth() + pane->width(), splitter->width()) << "nothing left blank";
            EXPECT_GE(pane->width(), roomwizard::kRightPaneMinWidth);
            EXPECT_LE(pane->width(), roomwizard::kRightPaneMaxWidth);
            if (size == QSize(1100, 700))
                capture(window.get(), QStringLiteral("RoomWizard-split-1100x700-") + QString::fromLatin1(rawValue(scale)));
        }
    }
}

// A sweep in flight on the measuring step: the progress bar, its figure and the Cancel button wrap
// under the measure buttons inside the pane; once it ends nothing is left scrolled sideways.
TEST_F(RoomWizardNarrowPaneTest, ARunningSweepAndItsEndStayInsideThePane) {
    openSplit();
    MeasurementSession& session = sessionOf(wizard->presenter());
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::measure);
    for (const int paneWidth : {340, 380}) {
        SCOPED_TRACE(paneWidth);
        setPaneWidth(paneWidth);
        MeasurementSessionTestAccess::set(session.operationID(), Uuid::random());
        MeasurementSessionTestAccess::set(session.phase(), MeasurementPhase::playingSweep(0.42));
        settleLayouts();
        QWidget* viewport = byName<QScrollArea>(wizard, "wizardScroll")->viewport();
        ASSERT_TRUE(byName<QWidget>(shownPage(wizard), "cancelMeasurementButton")->isVisible());
        ASSERT_TRUE(byName<QWidget>(shownPage(wizard), "sweepProgress")->isVisible());
        EXPECT_EQ(outside(shownPage(wizard), viewport, viewport->rect()), "");
        if (paneWidth == 340) capture(window.get(), QStringLiteral("RoomWizard-narrow-340-sweeping"));

        MeasurementSessionTestAccess::set(session.operationID(), std::nullopt);
        MeasurementSessionTestAccess::set(session.phase(), MeasurementPhase::error("Measurement cancelled"));
        settleLayouts();
        EXPECT_EQ(outside(shownPage(wizard), viewport, viewport->rect()), "");
        EXPECT_EQ(byName<QScrollArea>(wizard, "wizardScroll")->horizontalScrollBar()->value(), 0);
    }
}

}  // namespace
}  // namespace veltro::testing
