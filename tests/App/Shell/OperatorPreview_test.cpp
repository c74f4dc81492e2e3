// The operator preview's capture runs in virtual time on the view fixture's controller in review mode.
#include "App/OperatorPreview.hpp"

#include <QImage>
#include <QTabWidget>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "AppShellTest.hpp"
#include "App/OperatorPreviewScreens.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Profiles/Profile.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "Views/MixerWindow/ProfilePopoverView.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "support/ScopedVariable.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

using namespace veltro;
using namespace veltro::testing;
namespace fs = std::filesystem;

namespace {

// Drives whole capture runs of the operator preview and checks the windows shown, the pictures
// written and the text file left at the end. enterReviewMode() prepares a profile and the
// variables, startRun() hands capture() a content widget, and advance() then moves virtual time
// one second per screen. Destroying that widget ends the run, and the last test reaches the same
// end by closing the real mixer window. The tests read results back from the temporary folder, so
// a run's order and its stopping point show in which files exist.
constexpr const char* kFolderVariable = "VELTRO_OPERATOR_PREVIEW_DIR";
constexpr const char* kSkipVariable = "VELTRO_OPERATOR_SKIP_CAPTURE";

// Capture order, which the first test relies on: it works out the expected view, tab and wizard
// step from the index alone. A screen added in the middle shifts those index ranges.
const char* const kScreens[] = {"01-mixer",       "02-routing",     "03-parametric-eq", "04-measure",
                                "05-profiles",    "06-settings",    "07-menu-bar",      "08-bus-detail",
                                "09-profile-popover", "measure-step-2", "measure-step-3", "measure-step-4",
                                "measure-step-5", "measure-step-6", "measure-split-1", "measure-split-2",
                                "measure-split-3", "measure-split-4", "measure-split-5", "measure-split-6"};
constexpr std::size_t kScreenCount = std::size(kScreens);

// Binary mode keeps line endings as written, so a test can compare exact bytes. A file that can't
// be opened reads as an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists one level, folders included. The error code makes a missing folder yield an empty set
// instead of an exception, which matters for calls that capture nothing and so never make the
// folder.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

class OperatorPreviewTest : public AppShellTest {
protected:
    // Both go while the temporary folder and the scoped variables still exist, because a
    // destructor's body runs before the members are destroyed. The shell belongs to the base class
    // and would otherwise outlive them.
    ~OperatorPreviewTest() override {
        shell.reset();
        content.reset();  // ends a run still waiting
    }

    // The controller rebuilt in review mode on the demonstration profile (three buses), or on one
    // without buses; the process environment names the same folder.
    void enterReviewMode(bool withBuses = true, const char* skip = nullptr) {
        fs::create_directories(machine().profilesDirectory());
        const fs::path review = machine().profilesDirectory() / "Ravore Davo v2.json";
        if (withBuses) {
            fs::copy_file(ControllerFixture::sourceResources() / "review" / "Ravore Davo v2.json", review);
        } else {
            // A profile made from a name alone has no buses, so no bus can be selected.
            std::ofstream(review, std::ios::binary) << encodeProfile(Profile("Ravore Davo v2")).value();
        }
        // Review mode comes from the controller's own environment, while capture() asks the
        // process environment. Both need the folder, or the controller and the preview would
        // disagree.
        machine().environmentVariables[kFolderVariable] = folder.string();
        folderVariable.emplace(kFolderVariable, folder.string().c_str());
        skipVariable.emplace(kSkipVariable, skip);
        // Built last, once the profile file and the variables are in place for it to find.
        DspAppStateTestAccess::stopTick(machine().makeController(viewEnvironment()));
        ASSERT_TRUE(state().launch().isReviewMode());
    }

    // Makes a fresh content widget the owner of the run; resetting content later cancels it. After
    // pump() the first preview window is already up and its one-second wait has begun.
    void startRun() {
        content = std::make_unique<QWidget>();
        OperatorPreview::capture(state(), content.get());
        pump();
    }

    // The preview window on screen, if any.
    static QWidget* previewWindow() {
        // The search goes on after a match, so a second visible preview window fails the check.
        // Null means no run is showing a screen.
        QWidget* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(preview::kWindowTitle)) {
                EXPECT_EQ(found, nullptr) << "one preview window at a time";
                found = widget;
            }
        return found;
    }

    // Goes by name only, so a folder called 03-parametric-eq.png counts too. The length check
    // keeps size() - 4 from wrapping below zero on short names.
    std::set<std::string> pngs() const {
        std::set<std::string> out;
        for (const auto& name : filesIn(folder))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") out.insert(name);
        return out;
    }

    TemporaryDirectory out;
    // Initialized from out, so it must be declared after it. Three missing levels make the run
    // create parents as well.
    fs::path folder = out.path() / "a" / "b" / "c";
    std::optional<ScopedVariable> folderVariable, skipVariable;
    std::unique_ptr<QWidget> content;
};

// Walks the run screen by screen: look at the window, let its second pass, then check the picture.
// The next window is up as soon as the time is over, so each turn begins without another pump.
TEST_F(OperatorPreviewTest, EveryScreenInItsOwnDarkInertWindowThenTheNotes) {
    // A light session: the preview still draws dark.
    const QPalette session = QApplication::palette();
    QApplication::setPalette(ViewTheme::palette(Appearance::Light));
    // A shared_ptr runs its deleter even for a null pointer, so this restores the palette on every
    // way out, including a failed ASSERT. It must be declared after session, which the deleter
    // reads by reference.
    const std::shared_ptr<void> restore(nullptr, [&session](void*) { QApplication::setPalette(session); });
    enterReviewMode();
    ASSERT_EQ(state().buses().outputBusConfigs.get().size(), 3u);
    const Uuid selected = state().buses().selectedBusId.get().value();
    // Shows that the folder found after startRun() was made by the run.
    ASSERT_FALSE(fs::exists(out.path() / "a"));
    startRun();
    ASSERT_TRUE(fs::is_directory(folder));

    std::set<std::string> written;
    for (int i = 0; i < static_cast<int>(kScreenCount); ++i) {
        const std::string name = kScreens[i];
        SCOPED_TRACE(name);
        QWidget* window = previewWindow();
        ASSERT_NE(window, nullptr);
        // front() on the next line needs a child to exist, hence ASSERT.
        ASSERT_EQ(window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QWidget* shown = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).front();
        // The panel is wider than its 340-wide window would be: the window takes the panel whole.
        const QSize size = name == "07-menu-bar" ? QSize(340, 650).expandedTo(shown->sizeHint()).expandedTo(shown->minimumSize())
                                                 : QSize(1280, 900);
        if (name == "07-menu-bar") {
            EXPECT_GT(size.width(), 340);
            EXPECT_TRUE(window->rect().contains(shown->geometry())) << "the panel is photographed whole";
        }
        EXPECT_EQ(window->size(), size);
        EXPECT_EQ(window->minimumSize(), size) << "not resizable";
        EXPECT_EQ(window->maximumSize(), size) << "not resizable";
        const Qt::WindowFlags flags = window->windowFlags();
        // CustomizeWindowHint drops the platform's default title bar buttons, leaving only the
        // hints asked for: a title without close, minimize or maximize.
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint) || flags.testFlag(Qt::WindowMinimizeButtonHint) ||
                     flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Clicks pass through and the window takes no focus, so a run doesn't disturb whoever is
        // working at the screen.
        EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput) && flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
        ASSERT_EQ(window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QWidget* screen = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).front();
        EXPECT_TRUE(screen->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The application palette is light here, so the dark appearance has to come from the
        // preview itself.
        EXPECT_EQ(ViewTheme::appearanceOf(window), Appearance::Dark);
        EXPECT_EQ(ViewTheme::appearanceOf(screen), Appearance::Dark);

        // The view each entry shows.
        bool rightView = false;
        if (i == 0) rightView = dynamic_cast<MixerContainerView*>(screen) != nullptr;
        if (i >= 1 && i <= 5) {
            rightView = dynamic_cast<OperatorWindowView*>(screen) != nullptr;
            // Entries 1 to 5 are tabs 0 to 4: 03-parametric-eq is entry 2 and needs tab 1. The
            // selection is read from the controller, so the run really switches it.
            EXPECT_EQ(static_cast<int>(state().operatorWindow().selectedOperatorTab.get()), i - 1);
        }
        if (i == 6) rightView = dynamic_cast<TrayPanelView*>(screen) != nullptr;
        if (i == 7) {
            auto* sheet = dynamic_cast<BusDetailSheet*>(screen);
            rightView = sheet != nullptr && sheet->busId() == selected;
        }
        if (i == 8) rightView = dynamic_cast<ProfilePopoverView*>(screen) != nullptr;
        if (i >= 9 && i <= 13) {
            auto* wizard = dynamic_cast<RoomCorrectionView*>(screen);
            // Entries 9 to 13 are steps 2 to 6, so measure-step-2 at entry 9 gives 9 - 7 = 2.
            rightView = wizard != nullptr && stepNumber(wizard->currentStep().get()) == i - 7 && !wizard->showsSplitLayout();
        }
        if (i >= 14) {
            // The narrow pane with the session's long error.
            auto* wizard = dynamic_cast<RoomCorrectionView*>(screen);
            // Takes the step from the last character, '4' in measure-split-4 giving 4; this holds
            // for single digits only.
            const int step = name.back() - '0';
            rightView = wizard != nullptr && stepNumber(wizard->currentStep().get()) == step && wizard->showsSplitLayout() &&
                        sessionOf(wizard->presenter()).phase().get() == MeasurementPhase::error(preview::splitLayoutError(step));
            // Nothing of the page or the column reaches past the pane.
            if (wizard != nullptr) {
                QWidget* pane = byName<QWidget>(wizard, "wizardPane");
                for (QWidget* child : byName<QWidget>(wizard, "wizardColumn")->findChildren<QWidget*>()) {
                    // Widgets hidden within the pane may keep any geometry and don't count.
                    if (!child->isVisibleTo(pane)) continue;
                    // mapTo() needs the pane to be an ancestor of the child; the result is in the
                    // pane's coordinates.
                    const QRect r(child->mapTo(pane, QPoint(0, 0)), child->size());
                    // QRect::right() is left + width - 1, so a child filling a pane 400 wide ends
                    // at 399 and still passes.
                    EXPECT_TRUE(r.left() >= 0 && r.right() < pane->width())
                        << child->objectName().toStdString() << " at " << r.left() << ".." << r.right();
                }
            }
        }
        EXPECT_TRUE(rightView);
        // Where the Operator window's toolbar lies, for the picture below; the entry's tab is the one shown.
        std::optional<QPoint> toolbarCorner;
        if (auto* operatorView = dynamic_cast<OperatorWindowView*>(screen)) {
            // Two pixels inside the toolbar's corner, in window coordinates, which are also the
            // picture's since both have the same size. It is taken now because window and screen
            // may be gone once the second has passed.
            toolbarCorner = byName<QWidget>(operatorView, "operatorToolbar")->mapTo(window, QPoint(2, 2));
            EXPECT_EQ(byName<QTabWidget>(operatorView, "operatorTabs")->currentIndex(), i - 1);
        }

        EXPECT_EQ(pngs(), written) << "nothing is taken before the second is up";
        // 999 ms must write nothing and one more must write the file, which pins the wait at
        // exactly 1000 ms.
        advance(std::chrono::milliseconds(999));
        EXPECT_EQ(pngs(), written);
        advance(std::chrono::milliseconds(1));
        written.insert(name + ".png");
        EXPECT_EQ(pngs(), written) << "exactly this screen was written";
        const QImage image(QString::fromStdString((folder / (name + ".png")).string()));
        EXPECT_EQ(image.size(), size);
        // The picture is drawn dark, and an Operator entry shows the toolbar's dark tint at its top.
        double lightness = 0.0;
        int samples = 0;
        // Samples every eighth pixel each way: 160 by 113 points for a 1280 by 900 picture. An
        // image that failed to load has no points, and max() then avoids dividing by zero; the
        // size check above reports that case.
        for (int y = 0; y < image.height(); y += 8)
            for (int x = 0; x < image.width(); x += 8, ++samples) lightness += static_cast<double>(image.pixelColor(x, y).lightnessF());
        EXPECT_LT(lightness / std::max(samples, 1), 0.4);
        if (toolbarCorner) {
            EXPECT_EQ(image.pixelColor(*toolbarCorner), ViewTheme::color(ColorRole::ControlBackground, Appearance::Dark));
        }
    }
    EXPECT_EQ(previewWindow(), nullptr);
    EXPECT_EQ(readText(folder / "SCREENSHOTS.txt"),
              "Native views; saved Ravore Davo v2 snapshot; audio disabled; meters simulated.\n");
    // The text is 78 characters and one newline, so the size also shows that the newline was
    // stored as a single byte.
    EXPECT_EQ(fs::file_size(folder / "SCREENSHOTS.txt"), 79u);
    EXPECT_FALSE(fs::exists(folder / "ERROR.txt"));
    EXPECT_EQ(filesIn(folder).size(), kScreenCount + 1) << "nothing else is left in the folder";
    // The run leaves the tab of the last Operator entry selected and doesn't go back to the
    // earlier one, while the selected bus is unchanged.
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), OperatorTab::Settings);
    EXPECT_EQ(state().buses().selectedBusId.get(), selected);
    EXPECT_TRUE(state().launch().isReviewMode());
    EXPECT_FALSE(state().status().isProcessing.get());
}

TEST_F(OperatorPreviewTest, WithoutASelectedBusThereIsNoBusDetail) {
    enterReviewMode(false);
    ASSERT_FALSE(state().buses().selectedBusId.get().has_value());
    startRun();
    // One second more than the 19 screens need, so an unexpected extra screen would have time to
    // appear.
    advance(std::chrono::seconds(20));
    std::set<std::string> expected;
    for (const char* name : kScreens)
        if (std::string(name) != "08-bus-detail") expected.insert(std::string(name) + ".png");
    EXPECT_EQ(pngs(), expected);
    EXPECT_EQ(pngs().size(), kScreenCount - 1);
    EXPECT_EQ(fs::file_size(folder / "SCREENSHOTS.txt"), 79u);
}

// The controller is built once and stays in review mode throughout; only the process variables
// change, so each outcome follows from what they hold when capture() is called.
TEST_F(OperatorPreviewTest, TheProcessEnvironmentDecidesAtEachCall) {
    struct Case {
        bool folderSet;
        const char* skip;
        bool captures;
    };
    const Case cases[] = {{true, "1", false},  {true, "0", true},     {true, "true", true}, {true, "", true},
                          {true, nullptr, true}, {false, "1", false}, {false, "0", false},  {false, nullptr, false}};
    enterReviewMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folderSet ? "folder, skip " : "no folder, skip ") + (c.skip ? c.skip : "unset"));
        // Clears what the turn before wrote, so the folder's existence speaks for this turn alone.
        fs::remove_all(out.path() / "a");
        ScopedVariable folderNow(kFolderVariable, c.folderSet ? folder.string().c_str() : nullptr);
        ScopedVariable skipNow(kSkipVariable, c.skip);
        // directory() ignores the skip variable: with the folder set and a skip of "1" it still
        // names the folder, though nothing is captured.
        EXPECT_EQ(OperatorPreview::directory().has_value(), c.folderSet);
        startRun();
        EXPECT_EQ(fs::exists(folder), c.captures);
        EXPECT_EQ(previewWindow() != nullptr, c.captures);
        advance(std::chrono::seconds(1));
        EXPECT_EQ(pngs().size(), c.captures ? 1u : 0u);
        // Ends the run after its first picture, so the next turn starts with no preview window and
        // no pending wait.
        content.reset();
        pump();
        EXPECT_EQ(previewWindow(), nullptr);
        EXPECT_TRUE(state().launch().isReviewMode());
    }
}

TEST_F(OperatorPreviewTest, AFailedScreenshotEndsTheRunWithItsDescription) {
    enterReviewMode();
    // A folder already bearing the picture's name makes saving it fail. It also means the target
    // folder exists before the run starts, which must not stop the run.
    fs::create_directories(folder / "03-parametric-eq.png");
    startRun();
    // Two screens are written at one and two seconds; the third fails at three, and its window has
    // to be gone at once.
    advance(std::chrono::seconds(3));
    EXPECT_EQ(previewWindow(), nullptr);
    advance(std::chrono::seconds(20));
    // The third name is the folder made above, not a picture; the later screens are missing even
    // after 20 more seconds.
    EXPECT_EQ(pngs(), (std::set<std::string>{"01-mixer.png", "02-routing.png", "03-parametric-eq.png"}));
    EXPECT_TRUE(fs::is_directory(folder / "03-parametric-eq.png")) << "left as it was";
    EXPECT_FALSE(fs::exists(folder / "SCREENSHOTS.txt"));
    const std::string error = readText(folder / "ERROR.txt");
    EXPECT_NE(error.find("03-parametric-eq.png"), std::string::npos) << error;
    // Calling back() on an empty string is undefined, and a missing ERROR.txt reads as empty.
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.back(), '\n');
    EXPECT_TRUE(state().launch().isReviewMode());
    // The run stopped on the third entry, so that entry's tab is still selected.
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), OperatorTab::ParametricEQ);
}

TEST_F(OperatorPreviewTest, AFolderThatCannotBeMadeTakesNoScreen) {
    enterReviewMode();
    fs::create_directories(out.path() / "a" / "b");
    // A plain file where the last folder level should be makes creating the folder fail.
    std::ofstream(out.path() / "a" / "b" / "c") << "a file";
    startRun();
    EXPECT_EQ(previewWindow(), nullptr);
    advance(std::chrono::seconds(20));
    EXPECT_EQ(readText(out.path() / "a" / "b" / "c"), "a file");
    // Nothing is written beside the blocking file either, so this failure leaves no ERROR.txt
    // there.
    EXPECT_EQ(filesIn(out.path() / "a" / "b"), std::set<std::string>{"c"});
}

// Runs through the real shell instead of startRun(), so the mixer window's content owns the run
// and closing the window destroys it.
TEST_F(OperatorPreviewTest, ClosingTheMixerWindowCancelsAndShowingItAgainRunsAgain) {
    enterReviewMode();
    startShell(false);
    ASSERT_NE(mixer(), nullptr);
    ASSERT_NE(previewWindow(), nullptr) << "showing the mixer window's content starts a run";
    advance(std::chrono::seconds(1));
    EXPECT_EQ(pngs(), std::set<std::string>{"01-mixer.png"});

    // The second screen is up and waiting at this point, so the close interrupts a run in
    // progress.
    mixer()->close();
    pump();
    ASSERT_EQ(mixer(), nullptr);
    EXPECT_EQ(previewWindow(), nullptr);
    EXPECT_EQ(readText(folder / "ERROR.txt"), "Capture cancelled: the mixer window closed");
    advance(std::chrono::seconds(20));
    EXPECT_EQ(pngs().size(), 1u) << "no later screen";

    shell->showMixerWindow();
    pump();
    // The new run begins again at the first screen and needs the full 20 seconds, one for each;
    // 01-mixer.png from the cancelled run doesn't shorten it.
    advance(std::chrono::seconds(kScreenCount));
    EXPECT_EQ(pngs().size(), kScreenCount);
    EXPECT_TRUE(fs::exists(folder / "SCREENSHOTS.txt"));
    EXPECT_TRUE(fs::exists(folder / "ERROR.txt")) << "nothing already in the folder is removed";
}

}  // namespace
