/*
 * Drives the review step of the room wizard in a real window and compares what its widgets show
 * with what the measurement session holds. Helpers write impulse response files into a temporary
 * folder, the session loads them, and pump() lets the view catch up before its widgets, found by
 * object name, are read. Folder and confirm dialogs are answered from queues, so an answer has to
 * be queued before the click that opens the dialog. Menu removal, reset, saving, loading and
 * failures are all followed from the widget to the session and back.
 */
#include <QApplication>
#include <QStyleOptionMenuItem>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "Measurement/Files/ImpulseResponseFiles.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/ProfileRowMenu.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"
#include "Views/RoomWizard/MeasurementPositionsList.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardReviewStep.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// 2026-03-01 18:22:05 local time, the moment every hand-written response was measured.
ImpulseResponse::TimePoint fixedTime() {
    // Built from local wall-clock time, so a row that prints local time reads 18:22:05 in whatever
    // time zone the test runs. Whole seconds leave nothing to round.
    const QDateTime local(QDate(2026, 3, 1), QTime(18, 22, 5));
    return ImpulseResponse::TimePoint(std::chrono::seconds(local.toSecsSinceEpoch()));
}

// A response of `length` samples: the direct sound and one reflection, `echo` samples later.
std::string responseFile(const std::string& label, std::size_t echo, std::size_t length = 4096) {
    // About 0 dB at the engine's one-sided spectrum scale.
    std::vector<float> samples(length, 0.0f);
    samples[0] = 2048.0f;
    // An echo at or past the end is dropped and leaves the direct sound alone; without the check
    // the write would land outside the vector. An echo of 0 would replace the direct sound.
    if (echo < length) samples[echo] = 1200.0f;
    return ImpulseResponseFiles::encode(ImpulseResponse(Uuid::random(), label, 48000.0, samples, fixedTime()));
}

// The stream is a temporary, so it is closed and flushed when the statement ends and the file can
// be read at once. Existing content is replaced, and binary mode keeps the bytes as given. A file
// that cannot be opened is not reported here.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A missing file reads as an empty string, the same as an empty one, so comparing with non-empty
// text also proves that the file exists.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry under `root`, the chosen folder's contents left out.
std::set<fs::path> entriesOutside(const fs::path& root, const fs::path& chosen) {
    std::set<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // With /t/Room chosen, /t/Room/a.json becomes "a.json" and is left out, while
        // /t/in0/p0.json becomes "../in0/p0.json" and is kept. The chosen folder itself becomes
        // "." and is left out too, so a save that creates it does not count as a change outside.
        // Only paths are collected; a file whose content changed has to be checked separately.
        const fs::path relative = it->path().lexically_relative(chosen);
        if (!relative.empty() && *relative.begin() != "..") continue;
        out.insert(it->path());
    }
    return out;
}

// Holds the windows and input files of one test. Members of this class are destroyed before those
// of the base, so the windows are gone before the base fixture is torn down.
class RoomWizardReviewStepTest : public RoomWizardTest {
protected:
    // A wizard as the Operator window holds it, in a 1100 × 700 window.
    RoomCorrectionView* open(int step) {
        auto window = std::make_unique<QTabWidget>();
        auto* wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep{step});
        // The tab widget takes ownership of the wizard here, so the raw pointer returned below
        // lives as long as its window stays in `windows`.
        window->addTab(wizard, QStringLiteral("Measure"));
        window->resize(1100, 700);
        window->show();
        activate(window.get());
        // Moving the owner does not move the window itself, so `wizard` stays valid. The newest
        // window is the one at windows.back().
        windows.push_back(std::move(window));
        pump();
        return wizard;
    }

    // Hand-written files p0.json, p1.json … (one per label, each with its own reflection) loaded
    // into the session.
    void loadPositions(MeasurementSession& session, const std::vector<std::string>& labels, std::size_t firstEcho = 40) {
        // A new folder for each call (in0, in1 and so on), so a second call does not load the
        // files of the first again.
        const fs::path folder = temp.path() / ("in" + std::to_string(inputs++));
        fs::create_directories(folder);
        // Reflections are 17 samples apart: with the default start, three labels get 40, 57 and
        // 74. The responses therefore differ in spectrum and not just in label, which is what lets
        // a test see the average change when one of them goes.
        for (std::size_t i = 0; i < labels.size(); ++i)
            writeText(folder / ("p" + std::to_string(i) + ".json"), responseFile(labels[i], firstEcho + 17 * i));
        // Fills the session; callers pump before they look at widgets.
        session.loadImpulseResponses(folder);
    }

    // Found by object name.
    static ResponseReviewPanel* panel(RoomCorrectionView* wizard) {
        // The search starts at the page of step 4, so a widget of the same name on another page
        // cannot be picked up.
        return byName<ResponseReviewPanel>(pageOf(wizard, 4), "responseReview");
    }
    static MeasurementPositionsList* list(RoomCorrectionView* wizard) {
        return byName<MeasurementPositionsList>(byName(wizard, "positionsSlot"), "measurementPositionsList");
    }
    static QString countOf(MeasurementPositionsList* list) { return byName<RoleLabel>(list, "positionsCount")->text(); }
    static QList<MeasurementPositionRow*> rowsOf(MeasurementPositionsList* list) {
        return allByName<MeasurementPositionRow>(list, "positionRow");
    }
    static ElidedLabel* labelOf(MeasurementPositionRow* row) { return byName<ElidedLabel>(row, "positionLabel"); }
    // The row showing `label`.
    static MeasurementPositionRow* rowOf(MeasurementPositionsList* list, const std::string& label) {
        // Compares the full label, not the drawn text, because a long label is shortened in its
        // row. With equal labels the first row wins; without a match the result is null.
        for (MeasurementPositionRow* row : rowsOf(list))
            if (labelOf(row)->fullText() == qtext(label)) return row;
        return nullptr;
    }
    // Labels in the session's own order, as copies, so they may be changed or sorted by the
    // caller.
    static std::vector<std::string> labels(MeasurementSession& session) {
        std::vector<std::string> out;
        for (const MeasurementPosition& p : session.positions().get()) out.push_back(p.label());
        return out;
    }

    // Removes a position as the user would, through the row's context menu. A failed ASSERT leaves
    // only this helper, and the calling test goes on. After it returns, the removed row's widget
    // should not be touched again.
    void removeThroughMenu(QWidget* row) {
        ASSERT_NE(row, nullptr);
        QMenu* menu = openContextMenu(row);
        ASSERT_NE(menu, nullptr);
        // Exactly one entry is demanded because the front action is used below without looking for
        // it by name.
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Remove"));
        // Destructive: drawn in red.
        const QColor red = ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(menu));
        // The cast relies on rows opening a ProfileRowMenu; itemOption is needed because the
        // colour belongs to how the entry is drawn, not to the action.
        EXPECT_EQ(static_cast<ProfileRowMenu*>(menu)->itemOption(menu->actions().front()).palette.color(QPalette::Text), red);
        // Triggering the action from code does not close the menu, hence the explicit close. The
        // pump afterwards lets the list and the statistics follow the session.
        menu->actions().front()->trigger();
        menu->close();
        pump();
    }

    TemporaryDirectory temp;
    // Number of input folders made so far, used to name the next one.
    int inputs = 0;
    // Owns every window opened by the test. Clearing it destroys the wizards, and with them each
    // panel, list and row pointer taken from them.
    std::vector<std::unique_ptr<QTabWidget>> windows;
};

// A fresh wizard is put straight on step 4 with nothing measured, so there is no average to
// review.
TEST_F(RoomWizardReviewStepTest, WithoutAnAverageOnlyThePlaceholderShowsAndNoFolderCanBeChosen) {
    RoomCorrectionView* wizard = open(4);
    ResponseReviewPanel* review = panel(wizard);
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(byName<UnavailableView>(review, "responseReviewEmpty")->isVisible());
    EXPECT_FALSE(byName<QGroupBox>(review, "responseReviewGroup")->isVisible());
    EXPECT_EQ(byName<QLabel>(byName<UnavailableView>(review, "responseReviewEmpty"), "unavailableTitle")->text(),
              QStringLiteral("No Measurement Data"));
    EXPECT_EQ(byName<QLabel>(byName<UnavailableView>(review, "responseReviewEmpty"), "unavailableDescription")->text(),
              QStringLiteral("Go back to Step 3 and run a measurement first."));
    for (const char* text : {"Save IRs", "Load IRs", "Add Another Position"})
        EXPECT_EQ(byText(windows.back().get(), QString::fromLatin1(text)), nullptr) << text;
    // The counterpart of the loop above: a text that must be found shows that the search does
    // reach this window, so the null results mean something.
    EXPECT_NE(byText(windows.back().get(), QStringLiteral("Frequency Response")), nullptr);
    EXPECT_TRUE(dialogs.requests.empty());
    capture(windows.back().get(), QStringLiteral("RoomWizard-step4-empty"));
}

TEST_F(RoomWizardReviewStepTest, AddAnotherPositionGoesBackToMeasuringAndKeepsTheTypedLabel) {
    RoomCorrectionView* wizard = open(4);
    loadPositions(sessionOf(wizard->presenter()), {"Sofa"});
    // Typed after loading, so the label belongs to the next measurement and not to the loaded
    // "Sofa".
    wizard->presenter().setPositionLabel("Desk chair");
    pump();
    ResponseReviewPanel* review = panel(wizard);
    ASSERT_TRUE(byName<QPushButton>(review, "addAnotherPosition")->isVisible());
    for (QPushButton* button : {byName<QPushButton>(review, "addAnotherPosition"), byName<QPushButton>(review, "saveImpulseResponses"), byName<QPushButton>(review, "loadImpulseResponses")})
        EXPECT_TRUE(button->isEnabled());
    click(byName<QPushButton>(review, "addAnotherPosition"));
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::measure);
    EXPECT_EQ(wizard->presenter().positionLabel().get(), "Desk chair");
    // Going back to measure adds to what is there: the loaded position is still in the session.
    EXPECT_EQ(sessionOf(wizard->presenter()).positions().get().size(), 1u);
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(RoomWizardReviewStepTest, SaveAndLoadWrapBelowAddInTheNarrowestPaneInsteadOfClippingThePage) {
    RoomCorrectionView* wizard = open(4);
    loadPositions(sessionOf(wizard->presenter()), {"Sofa"});
    pump();
    ASSERT_TRUE(wizard->showsSplitLayout());
    ResponseReviewPanel* review = panel(wizard);
    // The two ends of the pane's allowed width: at the minimum the buttons need two rows, at the
    // maximum one row holds them all.
    const struct {
        int pane;
        bool wrapped;
    } cases[] = {{roomwizard::kRightPaneMinWidth, true}, {roomwizard::kRightPaneMaxWidth, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        byName<QSplitter>(wizard, "splitLayout")->setSizes({2000, c.pane});
        pump();
        // QSplitter treats the requested sizes as a wish and fits them to the window and to the
        // panes' limits. The width that came out is therefore confirmed before wrapping is judged
        // on it.
        ASSERT_EQ(byName<QWidget>(wizard, "wizardPane")->width(), c.pane);
        // A rectangle's right() is x + width - 1, so a page 300 wide at x 0 ends at 299. Adding
        // the padding and comparing with the viewport shows that the page is not cut off at the
        // side.
        EXPECT_LE(pageOf(wizard, 4)->geometry().right() + roomwizard::kSplitContentPadding,
                  byName<QScrollArea>(wizard, "wizardScroll")->viewport()->width());
        // Positions are mapped to the wizard because a widget's own y() counts from its parent.
        // The result is the first pixel row below Add: at y 100 with height 24 it is 124, so Load
        // at 100 shares the row and Load at 130 has wrapped.
        const int addBottom = byName<QPushButton>(review, "addAnotherPosition")->mapTo(wizard, QPoint(0, byName<QPushButton>(review, "addAnotherPosition")->height())).y();
        EXPECT_EQ(byName<QPushButton>(review, "loadImpulseResponses")->mapTo(wizard, QPoint()).y() >= addBottom, c.wrapped);
        EXPECT_EQ(byName<QPushButton>(review, "saveImpulseResponses")->y(), byName<QPushButton>(review, "loadImpulseResponses")->y()) << "Save and Load stay together";
        const QRect group = byName<QGroupBox>(review, "responseReviewGroup")->contentsRect();
        for (QPushButton* button : {byName<QPushButton>(review, "addAnotherPosition"), byName<QPushButton>(review, "saveImpulseResponses"), byName<QPushButton>(review, "loadImpulseResponses")}) {
            // Brought into the group's coordinates to match contentsRect(). The containment check
            // needs the whole button inside, so even one clipped pixel row fails.
            const QRect shown(button->mapTo(byName<QGroupBox>(review, "responseReviewGroup"), QPoint()), button->size());
            EXPECT_TRUE(group.contains(shown)) << button->objectName().toStdString();
        }
    }
}

TEST_F(RoomWizardReviewStepTest, RowsShowPositionsVerbatimAndRemoveFollowsThroughStatisticsAndLayout) {
    // Both rounds run the same steps; the sweep results make a difference only at the end, where
    // they decide whether the split layout outlives the last position.
    for (const bool withSweeps : {false, true}) {
        SCOPED_TRACE(withSweeps ? "with bus-sweep results" : "positions only");
        RoomCorrectionView* wizard = open(4);
        MeasurementSession& session = sessionOf(wizard->presenter());
        // A double space, a slash and markup: the label must reach the row unchanged, neither
        // collapsed nor rendered.
        loadPositions(session, {"Front Row  centre", "L/R <b>mix</b>"});
        if (withSweeps) {
            const ImpulseResponse ir(Uuid::random(), "Mains", 48000.0, {1.0f}, fixedTime());
            MeasurementSessionTestAccess::setAlways(session.busSweepResults(), 
                {BusSweepResult(Uuid::random(), Uuid::random(), "Mains", ir, FrequencyResponse(), 40.0f)});
        }
        pump();
        ASSERT_TRUE(wizard->showsSplitLayout());
        MeasurementPositionsList* positions = list(wizard);
        ASSERT_NE(positions, nullptr);
        EXPECT_TRUE(positions->isVisible());
        EXPECT_EQ(countOf(positions), QStringLiteral("2 position(s)"));
        // One row per position, in the session's order.
        const QList<MeasurementPositionRow*> rows = rowsOf(positions);
        // Fatal on purpose, since the next lines index both rows.
        ASSERT_EQ(rows.size(), 2);
        MeasurementPositionRow* first = rows[0];
        MeasurementPositionRow* second = rows[1];
        EXPECT_LT(first->y(), second->y());
        EXPECT_EQ(labelOf(first)->text(), QStringLiteral("Front Row  centre"));
        EXPECT_EQ(labelOf(second)->fullText(), QStringLiteral("L/R <b>mix</b>"));
        // With Qt's automatic text format the tags would be taken as markup and vanish from the
        // row.
        EXPECT_EQ(labelOf(second)->textFormat(), Qt::PlainText);
        EXPECT_EQ(byName<QLabel>(first, "positionTime")->text(), QStringLiteral("18:22:05"));
        EXPECT_EQ(byName<QLabel>(first, "positionSamples")->text(), QStringLiteral("4096 samples"));

        // The statistics follow the average; other changes do not work them out again.
        ResponseReviewPanel* review = panel(wizard);
        // The expected texts come from the same average the session holds, so this checks that the
        // panel shows that summary, not the arithmetic inside it. Dereferencing needs an average,
        // which the two loaded positions provide.
        const roomwizard::ResponseSummary two = roomwizard::summarizeResponse(*session.averagedSmoothedResponse().get());
        EXPECT_EQ(byName<RoleLabel>(review, "statPeakValue")->text().toStdString(), two.peak);
        EXPECT_EQ(byName<RoleLabel>(review, "responseVerdict")->text().toStdString(), two.verdict.text);
        EXPECT_EQ(byName<RoleLabel>(review, "responseVerdict")->role(), two.verdict.color);
        EXPECT_NE(byName<RoleSymbol>(review, qtext("symbol-" + two.verdict.symbol)), nullptr) << two.verdict.symbol;
        // Baseline for the counter. The phase change and the typed label below leave the average
        // alone, so the count has to stay here; the removal further down may raise it by exactly
        // one.
        const int updates = review->statisticsUpdates();
        MeasurementSessionTestAccess::set(session.phase(), MeasurementPhase::computing());
        wizard->presenter().setPositionLabel("x");
        pump();
        EXPECT_EQ(review->statisticsUpdates(), updates);

        removeThroughMenu(first);
        EXPECT_EQ(labels(session), std::vector<std::string>{"L/R <b>mix</b>"});
        EXPECT_EQ(countOf(positions), QStringLiteral("1 position(s)"));
        // Compares widget pointers, not labels: the list must keep the surviving row instead of
        // building a new one. `second` is used again for the next removal and relies on that.
        EXPECT_EQ(rowsOf(positions), QList<MeasurementPositionRow*>{second}) << "the remaining row is kept";
        EXPECT_EQ(review->statisticsUpdates(), updates + 1);
        const roomwizard::ResponseSummary one = roomwizard::summarizeResponse(*session.averagedSmoothedResponse().get());
        EXPECT_EQ(byName<RoleLabel>(review, "statAverageValue")->text().toStdString(), one.average);
        EXPECT_EQ(byName<RoleLabel>(review, "statVarianceValue")->text().toStdString(), one.variance);
        // Guards the comparison above: if both summaries read the same, a panel that had not
        // updated would pass unnoticed.
        EXPECT_NE(one.variance, two.variance);

        removeThroughMenu(second);
        EXPECT_TRUE(session.positions().get().empty());
        EXPECT_TRUE(byName<UnavailableView>(review, "responseReviewEmpty")->isVisible());
        EXPECT_FALSE(byName<QGroupBox>(review, "responseReviewGroup")->isVisible());
        // Losing the last position does not move the wizard; the step stays and only its content
        // turns into the placeholder.
        EXPECT_EQ(wizard->currentStep().get(), WizardStep::review);
        // Without sweep results nothing is left for the list's side and the wizard returns to one
        // column; with them the split stays and the list shows zero positions.
        EXPECT_EQ(wizard->showsSplitLayout(), withSweeps);
        EXPECT_EQ(countOf(positions), QStringLiteral("0 position(s)"));
        EXPECT_TRUE(rowsOf(positions).isEmpty());
        // Closes this round's wizard before the next one opens. The pointers taken in this round
        // are dead from here on.
        windows.clear();
        pump();
    }
}

TEST_F(RoomWizardReviewStepTest, ResetAllStandsBesideTheListOnEveryStepAndAsksFirst) {
    RoomCorrectionView* wizard = open(1);
    MeasurementSession& session = sessionOf(wizard->presenter());
    // Responses of two lengths, as sweeps of two lengths give: averaged all the same.
    const fs::path folder = temp.path() / "two lengths";
    fs::create_directories(folder);
    writeText(folder / "p0.json", responseFile("Short", 40, 4096));
    writeText(folder / "p1.json", responseFile("Long", 57, 16384));
    // Both files go in with a single load, so the average has to be formed from 4096 and 16384
    // samples together.
    session.loadImpulseResponses(folder);
    pump();
    ASSERT_EQ(session.positions().get().size(), 2u);
    EXPECT_TRUE(session.averagedSmoothedResponse().get().has_value());
    MeasurementPositionsList* positions = list(wizard);
    ASSERT_NE(positions, nullptr);
    // Looked up once and used on all six steps, so the same button has to survive the step
    // changes.
    QPushButton* reset = byName<QPushButton>(positions, "positionsResetAllButton");
    ASSERT_NE(reset, nullptr);
    for (int step = 1; step <= 6; ++step) {
        // Sets the step through test access instead of clicking through the wizard, so the loop
        // needs none of the actions a user would take between steps.
        RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep{step});
        pump();
        EXPECT_TRUE(reset->isVisible()) << "step " << step;
        EXPECT_TRUE(reset->isEnabled()) << "step " << step;
    }
    EXPECT_EQ(reset->text(), QStringLiteral("Reset All"));

    // Cancel changes nothing.
    RoomWizardPresenterTestAccess::showStep(wizard->presenter(), WizardStep::levels);
    // The queued answer is what the confirm dialog returns; it must be there before the click. The
    // wizard stands on the levels step so that an unwanted jump to step 1 would show.
    dialogs.scriptedConfirms.push_back(false);
    click(reset);
    pump();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Reset all measurements and corrections?");
    EXPECT_EQ(session.positions().get().size(), 2u);
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::levels);

    // Reset: everything measured goes, the wizard starts again at step 1 in its single column.
    dialogs.scriptedConfirms.push_back(true);
    click(reset);
    pump();
    // Positions and average are checked separately, because an average left behind would still
    // feed the review page after the list was emptied.
    EXPECT_TRUE(session.positions().get().empty());
    EXPECT_FALSE(session.averagedSmoothedResponse().get().has_value());
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::devices);
    EXPECT_FALSE(wizard->showsSplitLayout());
}

TEST_F(RoomWizardReviewStepTest, SavedFoldersLoadBackIntoAnotherWizardAndNothingIsWrittenOutsideThem) {
    // The prefix has 19 characters, so 281 more make 300, longer than the 255 bytes many file
    // systems allow for a name.
    const std::string longLabel = "Listening position " + std::string(281, 'x');
    ASSERT_EQ(longLabel.size(), 300u);
    // Labels that would misbehave as plain file names: a path separator, a leading dot, a climb to
    // the parent folder and one that is too long. They must survive a save and a load letter for
    // letter.
    const std::vector<std::string> hostile = {"Seat 1", "L/R", ".hidden", "../up", longLabel};
    RoomCorrectionView* source = open(4);
    loadPositions(sessionOf(source->presenter()), hostile);
    pump();
    ASSERT_EQ(labels(sessionOf(source->presenter())), hostile);
    ResponseReviewPanel* review = panel(source);

    // Into a new folder, then into an existing one holding an unrelated file and a link, named
    // like a target file, that points outside.
    const fs::path fresh = temp.path() / "Room Measurement";
    const fs::path existing = temp.path() / "earlier" / "Room Measurement";
    fs::create_directories(existing);
    writeText(existing / "notes.txt", "unrelated");
    const fs::path outside = temp.path() / "outside.json";
    writeText(outside, "keep");
    // Uses the real naming function with the position's label and id, so the link sits exactly
    // where the save will write. Written through, it would change outside.json.
    const fs::path planted = existing / ImpulseResponseFiles::fileName("Seat 1", sessionOf(source->presenter()).positions().get()[0].id());
    fs::create_symlink(outside, planted);

    for (const fs::path& folder : {fresh, existing}) {
        SCOPED_TRACE(folder.string());
        // Taken anew for each round, since the first round has already created a folder that lies
        // outside the second one.
        const std::set<fs::path> before = entriesOutside(temp.path(), folder);
        dialogs.scriptedPaths.push_back(std::vector<fs::path>{folder});
        click(byName<QPushButton>(review, "saveImpulseResponses"));
        pump();
        ASSERT_FALSE(dialogs.requests.empty());
        EXPECT_EQ(dialogs.requests.back().kind, FakeDialogService::Kind::SaveFolder);
        EXPECT_EQ(dialogs.requests.back().title, "Save Impulse Responses");
        EXPECT_EQ(dialogs.requests.back().proposedName, "Room Measurement");
        EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
        EXPECT_EQ(entriesOutside(temp.path(), folder), before) << "nothing written beside the folder";
        int files = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "notes.txt") continue;
            ++files;
            // This test follows links, so a link to outside.json would pass it as well. That is
            // why the planted path is checked with is_symlink after the loop.
            EXPECT_TRUE(entry.is_regular_file()) << name;
            EXPECT_NE(name.front(), '.') << name;
            EXPECT_LE(name.size(), 255u) << name;
        }
        // One file per label in both folders. In the existing one the replaced link counts as the
        // file for "Seat 1", and notes.txt is skipped above.
        EXPECT_EQ(files, 5);
    }
    EXPECT_EQ(readText(existing / "notes.txt"), "unrelated");
    // The path comparison in the loop cannot see a changed content, so the file's text is read as
    // well.
    EXPECT_EQ(readText(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(planted)) << "the link was replaced, not followed";
    EXPECT_EQ(source->currentStep().get(), WizardStep::review);

    // Loaded into a wizard that already shows an average: appended after its own position.
    RoomCorrectionView* target = open(4);
    MeasurementSession& session = sessionOf(target->presenter());
    // An echo at 300 differs from the saved ones at 40 to 108, so adding those has to change the
    // average.
    loadPositions(session, {"Own seat"}, 300);
    pump();
    // A copy, because the session's average is replaced by the load it is compared with below.
    const FrequencyResponse ownAverage = *session.averagedSmoothedResponse().get();
    ResponseReviewPanel* targetReview = panel(target);
    ASSERT_TRUE(byName<QPushButton>(targetReview, "loadImpulseResponses")->isVisible());
    // This folder still holds notes.txt, so the load also has to pass over a file that is not a
    // response.
    dialogs.scriptedPaths.push_back(std::vector<fs::path>{existing});
    click(byName<QPushButton>(targetReview, "loadImpulseResponses"));
    pump();
    EXPECT_EQ(dialogs.requests.back().kind, FakeDialogService::Kind::OpenFolder);
    EXPECT_EQ(dialogs.requests.back().title, "Load Impulse Responses");
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    std::vector<std::string> loaded = labels(session);
    ASSERT_EQ(loaded.size(), 6u);
    EXPECT_EQ(loaded.front(), "Own seat");
    loaded.erase(loaded.begin());
    std::vector<std::string> expected = hostile;
    // The order in which files are read need not match the order of the labels, so both sides are
    // sorted. The wizard's own position was checked and taken off first.
    std::sort(loaded.begin(), loaded.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(loaded, expected);
    for (const MeasurementPosition& p : session.positions().get()) EXPECT_FALSE(p.sourceBusID());
    EXPECT_EQ(target->currentStep().get(), WizardStep::review);
    EXPECT_NE(*session.averagedSmoothedResponse().get(), ownAverage) << "averaged again";
    EXPECT_EQ(countOf(list(target)), QStringLiteral("6 position(s)"));
    EXPECT_TRUE(byName<QGroupBox>(targetReview, "responseReviewGroup")->isVisible());
    // The long label is cut in its row; the length stays in view.
    for (const MeasurementPosition& p : session.positions().get()) {
        MeasurementPositionRow* row = rowOf(list(target), p.label());
        ASSERT_NE(row, nullptr);
        // Of the six labels only the one with 300 characters may be shortened; a short label cut
        // in its row fails here too.
        EXPECT_EQ(labelOf(row)->isElided(), p.label() == longLabel) << p.label();
        EXPECT_LE(byName(row, "positionSamples")->geometry().right(), row->width()) << p.label();
        EXPECT_LE(row->width(), list(target)->width());
    }
    capture(windows.back().get(), QStringLiteral("RoomWizard-step4-review"));
}

// While a folder loads in the background the panel says how far it got, and Save and Load wait.
TEST_F(RoomWizardReviewStepTest, AFolderLoadingInTheBackgroundShowsItsProgressAndHoldsSaveAndLoad) {
    RoomCorrectionView* wizard = open(4);
    MeasurementSession& session = sessionOf(wizard->presenter());
    loadPositions(session, {"Sofa"});
    pump();
    ResponseReviewPanel* review = panel(wizard);
    EXPECT_FALSE(byName<RoleLabel>(review, "impulseResponseLoadStatus")->isVisible());
    // The first number counts responses already finished: with 1 of 4 done the second is being
    // loaded, hence "2 of 4" in the text.
    MeasurementSessionTestAccess::set(session.impulseResponseLoadProgress(), PositionMeasurement::LoadProgress{1, 4});
    pump();
    EXPECT_TRUE(byName<RoleLabel>(review, "impulseResponseLoadStatus")->isVisible());
    EXPECT_EQ(byName<RoleLabel>(review, "impulseResponseLoadStatus")->text(), QStringLiteral("Loading impulse response 2 of 4\u2026"));
    EXPECT_FALSE(byName<QPushButton>(review, "loadImpulseResponses")->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(review, "saveImpulseResponses")->isEnabled());
    // No progress value means no load is running, and the line and both buttons must return to
    // their earlier state.
    MeasurementSessionTestAccess::set(session.impulseResponseLoadProgress(), std::nullopt);
    pump();
    EXPECT_FALSE(byName<RoleLabel>(review, "impulseResponseLoadStatus")->isVisible());
    EXPECT_TRUE(byName<QPushButton>(review, "loadImpulseResponses")->isEnabled());
    EXPECT_TRUE(byName<QPushButton>(review, "saveImpulseResponses")->isEnabled());
}

TEST_F(RoomWizardReviewStepTest, FailedSavesAndLoadsReachTheControllersMessage) {
    RoomCorrectionView* wizard = open(4);
    MeasurementSession& session = sessionOf(wizard->presenter());
    loadPositions(session, {"Sofa", "Desk"});
    pump();
    ResponseReviewPanel* review = panel(wizard);

    const fs::path file = temp.path() / "a file";
    // A regular file stands where the save needs a folder, which forces the failure without
    // relying on permissions.
    writeText(file, "not a folder");
    dialogs.scriptedPaths.push_back(std::vector<fs::path>{file});
    click(byName<QPushButton>(review, "saveImpulseResponses"));
    pump();
    // Fatal, because the next line dereferences the message.
    ASSERT_TRUE(state().status().errorMessage.get());
    EXPECT_THAT(*state().status().errorMessage.get(), StartsWith("Could not save impulse responses: Cannot write "));
    EXPECT_EQ(readText(file), "not a folder");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor went with the failure";

    // Clears the first message so that the check after the load cannot be satisfied by the failure
    // of the save.
    state().status().dismissError();
    const fs::path folder = temp.path() / "mixed";
    fs::create_directories(folder);
    writeText(folder / "a.json", responseFile("Good", 60));
    // Valid JSON but not a response. It comes next to a good file, and the whole load must be
    // refused: "Good" may not appear among the labels afterwards.
    writeText(folder / "b.json", "{\"id\": 1}");
    const std::vector<MeasurementPosition> kept = session.positions().get();
    const FrequencyResponse average = *session.averagedSmoothedResponse().get();
    const QString peak = byName<RoleLabel>(review, "statPeakValue")->text();
    dialogs.scriptedPaths.push_back(std::vector<fs::path>{folder});
    click(byName<QPushButton>(review, "loadImpulseResponses"));
    pump();
    ASSERT_TRUE(state().status().errorMessage.get());
    EXPECT_THAT(*state().status().errorMessage.get(), StartsWith("Could not load impulse responses: Cannot read b.json: "));
    EXPECT_EQ(labels(session), (std::vector<std::string>{"Sofa", "Desk"}));
    EXPECT_EQ(*session.averagedSmoothedResponse().get(), average);
    EXPECT_EQ(byName<RoleLabel>(review, "statPeakValue")->text(), peak);
    EXPECT_EQ(countOf(list(wizard)), QStringLiteral("2 position(s)"));

    // A cancelled dialog does nothing.
    state().status().dismissError();
    dialogs.scriptedPaths.push_back(std::nullopt);
    click(byName<QPushButton>(review, "loadImpulseResponses"));
    pump();
    // The message was dismissed before the click, so an empty one shows that cancelling is not
    // reported as an error.
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    EXPECT_EQ(session.positions().get().size(), 2u);
}

}  // namespace
}  // namespace veltro::testing
