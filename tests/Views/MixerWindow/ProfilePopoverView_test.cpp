/*
 * Drives the profile popover with simulated clicks and keys, then checks the result in the rows
 * shown, the controller's state and the JSON files in the fixture's profiles folder. A typical
 * test puts profiles on disk, opens the window, opens the popover from the toolbar, acts on a row
 * or on Save Current and compares the list from shownRows. The popover reads the folder when it is
 * shown and again after an action taken in it, so files added or deleted in between appear late;
 * several tests depend on that order. The last test builds the view without the window.
 */
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <set>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Views/Support/ProfileSwitchScene.hpp"
#include "MixerWindowTest.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

namespace fs = std::filesystem;

// Adds readers that go to the files and the window directly, so that what the popover shows can be
// compared with what is really stored.
class ProfilePopoverViewTest : public MixerWindowTest {
protected:
    // The rows' names top to bottom, with "*" after the marked one.
    static std::vector<std::string> shownRows(ProfilePopoverView* popover) {
        // Each call also checks every row's state, so a plain list comparison in a test covers the
        // badge and the disabled active row too. The popover must be on screen: isVisible() is
        // false under a hidden ancestor, which would fail the badge check for the active row.
        std::vector<std::string> out;
        for (ProfilePopoverRow* row : popoverRowsOf(popover)) {
            EXPECT_EQ(on<QLabel>(row, "activeBadge")->isVisible(), row->isActiveProfile()) << row->name();
            EXPECT_EQ(row->isEnabled(), !row->isActiveProfile()) << row->name();
            out.push_back(row->name() + (row->isActiveProfile() ? "*" : ""));
        }
        return out;
    }
    // Binary mode leaves line endings alone, so two results are equal only if the files match byte
    // for byte. A file that can't be opened gives an empty string.
    static std::string fileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // ASSERT_ macros return void and can't be used here, so an undecodable file records a failure
    // and hands back a placeholder; the caller's own checks still run.
    static Profile stored(const fs::path& file) {
        auto decoded = decodeProfileText(fileText(file));
        EXPECT_TRUE(decoded.ok()) << decoded.error();
        return decoded.ok() ? decoded.value() : Profile("(unreadable)");
    }
    // Collects paths at every depth, folders included. Comparing two results shows what was added
    // or removed, but not a file whose contents changed.
    static std::set<std::string> entries(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
        return names;
    }
    // An empty result means the banner is hidden. It is looked up under the window's view, so a
    // message shown inside the popover would not count.
    QString errorBannerText() const {
        QWidget* banner = byName(view, QStringLiteral("errorBanner"));
        if (!banner->isVisible()) return {};
        return byName<QLabel>(banner, QStringLiteral("errorText"))->text();
    }
    // The frame found under the toolbar and the view's own flag must agree, so a leftover of
    // either one alone counts as closed.
    bool popoverOpen() const { return popoverFrame() != nullptr && view->showingProfilePopover(); }
};

TEST_F(ProfilePopoverViewTest, AnEmptyFolderShowsTheNoteAndSaveCurrentAsksAName) {
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 220);
    EXPECT_TRUE(popover->profiles().empty());
    EXPECT_EQ(byName<QLabel>(popover, QStringLiteral("title"))->text(), QStringLiteral("Profiles"));
    ASSERT_TRUE(on<QLabel>(popover, "noProfiles")->isVisible());
    EXPECT_EQ(on<QLabel>(popover, "noProfiles")->text(), QStringLiteral("No saved profiles"));
    EXPECT_TRUE(byName(popover, QStringLiteral("divider"))->isVisible());
    QToolButton* save = on<QToolButton>(popover, "saveCurrent");
    EXPECT_EQ(save->text(), QStringLiteral("Save Current"));
    EXPECT_TRUE(save->autoRaise()) << "plain, no bezel";
    const int noteTop = on<QLabel>(popover, "noProfiles")->y();
    const QLabel* title = byName<QLabel>(popover, QStringLiteral("title"));
    // QRect::bottom() is the last pixel row inside the title, hence the + 1. A title at y 10 and
    // 20 high ends at 29, so the note starts at 29 + 1 + 6 + 4 = 40. Both positions are relative
    // to the parent, so the sum needs the two labels to share an origin.
    EXPECT_EQ(noteTop, title->geometry().bottom() + 1 + 6 + 4) << "6 apart, 4 more under the title";

    // No profile is active: Save Current asks a name in place, and stores nothing until it has one.
    state().master().setMasterVolume(-7.0f);
    // The level was changed after the popover opened, so finding -7 in the file below proves that
    // the save takes the setup of that moment and not one remembered from opening.
    click(save);
    auto* question = on<QWidget>(popover, "profileSaveQuestion");
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(on<QLabel>(question, "question")->text(), QStringLiteral("Save the current setup as"));
    QLineEdit* name = on<QLineEdit>(question, "saveName");
    EXPECT_TRUE(name->hasFocus());
    EXPECT_FALSE(on<QPushButton>(question, "saveNamed")->isEnabled()) << "no name yet";
    EXPECT_TRUE(state().profileManager().listProfiles().empty());
    capture(popoverFrame(), QStringLiteral("ProfilePopover-save-name"));
    // Return in the name field answers the question, without a click on saveNamed: it closes the
    // question, writes the file and makes the new profile active.
    keys(name, QStringLiteral("Desk"));
    key(name, Qt::Key_Return);
    EXPECT_FALSE(question->isVisible());
    EXPECT_TRUE(fs::exists(profileFile("Desk")));
    EXPECT_EQ(stored(profileFile("Desk")).masterVolumeDb, -7.0f);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    // The popover is the same one opened before the save, so the new row and its mark must appear
    // without reopening it.
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Desk*"}));
    EXPECT_FALSE(on<QLabel>(popover, "noProfiles")->isVisible());
    EXPECT_TRUE(popoverOpen()) << "the popover stays open";
    ProfilePopoverRow* row = popoverRow(popover, "Desk");
    EXPECT_EQ(on<QLabel>(row, "activeBadge")->text(), QStringLiteral("ACTIVE"));
    EXPECT_EQ(on<QLabel>(row, "profileName")->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(row)));
    EXPECT_EQ(row->width(), popoverRowsOf(popover).front()->parentWidget()->width()) << "the row takes the whole width";
}

// With no active profile, a name another stored profile has is written over only after "Replace it?"
// is answered with Replace; Cancel (or Escape) keeps its file as it was.
TEST_F(ProfilePopoverViewTest, SavingUnderAStoredNameAsksBeforeReplacingIt) {
    // The stored -20 and the live -4 set below differ, so the level in the file tells which of the
    // two setups it holds.
    writeProfile("Club", "Club", -20.0f);
    const std::string clubBytes = fileText(profileFile("Club"));
    ASSERT_EQ(state().profiles().activeProfileName.get(), std::nullopt);
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    state().master().setMasterVolume(-4.0f);
    auto* question = on<QWidget>(popover, "profileSaveQuestion");
    // Goes from Save Current to the second stage, where the same question widget swaps the name
    // request for the replace question. Each use must end with an answer that closes the question,
    // since the next use starts from Save Current again.
    const auto askReplace = [&] {
        click(on<QToolButton>(popover, "saveCurrent"));
        keys(on<QLineEdit>(question, "saveName"), QStringLiteral("Club"));
        key(on<QLineEdit>(question, "saveName"), Qt::Key_Return);
        EXPECT_EQ(on<QLabel>(question, "question")->text(),
                  QStringLiteral("A profile named 'Club' already exists. Replace it?"));
        EXPECT_TRUE(on<QPushButton>(question, "replaceProfile")->isVisible());
        EXPECT_TRUE(on<QPushButton>(question, "cancelSave")->hasFocus()) << "Return keeps the stored profile";
        EXPECT_EQ(fileText(profileFile("Club")), clubBytes) << "nothing written while it asks";
    };
    askReplace();
    capture(popoverFrame(), QStringLiteral("ProfilePopover-replace-question"));
    // Cancel must leave three things alone: the question is gone, the file keeps its bytes and no
    // profile becomes active.
    click(on<QPushButton>(question, "cancelSave"));
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(fileText(profileFile("Club")), clubBytes);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::nullopt);

    askReplace();
    // Escape is sent to the question itself and must act as Cancel does.
    key(question, Qt::Key_Escape);
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(fileText(profileFile("Club")), clubBytes);

    askReplace();
    // Only this answer writes: the file goes from -20 to the live -4, and the replaced profile
    // becomes the active one.
    click(on<QPushButton>(question, "replaceProfile"));
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(stored(profileFile("Club")).masterVolumeDb, -4.0f);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Club"));
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Club*"}));
}

// With an active profile, Save Current needs no name: the file is checked right after the click,
// with no answer given in between.
TEST_F(ProfilePopoverViewTest, SaveCurrentReplacesTheActiveProfile) {
    writeProfile("Club", "Club", -20.0f);
    writeProfile("Lounge");
    // Loaded before the window is built, so the popover has to pick up an active profile that was
    // set earlier.
    state().profiles().loadProfile("Club");
    ASSERT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Club"));
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Club*", "Lounge"}));
    // Counterpart of the Primary colour checked for an active row: names of the other rows are
    // drawn in the secondary colour.
    EXPECT_EQ(on<QLabel>(popoverRow(popover, "Lounge"), "profileName")->palette().color(QPalette::WindowText),
              ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(popover)));

    state().master().setMasterVolume(-3.5f);
    click(on<QToolButton>(popover, "saveCurrent"));
    EXPECT_EQ(stored(profileFile("Club")).masterVolumeDb, -3.5f);
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Club*", "Lounge"}));

    // The active row is disabled: a click loads nothing.
    state().master().setMasterVolume(-9.0f);
    // The file now holds -3.5 and the live level is -9, so a reload of Club would show up as -3.5
    // in the next check.
    click(popoverRow(popover, "Club"));
    EXPECT_EQ(state().master().masterVolumeDb.get(), -9.0f);
    EXPECT_TRUE(popoverOpen());
}

// A load question whose reason goes meanwhile (the setup saved with Save Current while it shows)
// closes, and nothing loads; one whose reason changes names what differs now.
TEST_F(ProfilePopoverViewTest, ALoadQuestionFollowsItsReasonAndClosesWhenTheSetupIsSaved) {
    open();
    // The scene is set before the popover opens, so that its profiles, Couch and Desk, are already
    // in the folder when the rows are read.
    setProfileSwitchScene(state(), true);
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    auto* question = on<UnsavedChangesQuestion>(popover, "unsavedChangesQuestion");
    click(popoverRow(popover, "Couch"));
    ASSERT_TRUE(question->isVisible());
    // Moving the level away from its current value adds a second difference to the changed buses
    // while the question is showing. The text must then name both.
    state().master().setMasterVolume(state().master().masterVolumeDb.get() - 5.0f);
    pump();
    EXPECT_EQ(on<QLabel>(question, "question")->text(), QStringLiteral("Save the changed buses and master level to 'Desk'?"));
    // Desk is active, so this saves into it at once. That removes the differences the question was
    // about, and it must close without loading Couch.
    click(on<QToolButton>(popover, "saveCurrent"));
    pump();
    EXPECT_FALSE(question->isVisible()) << "nothing is left to save";
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk")) << "nothing loaded";
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Couch", "Desk*"}));
}

// A row clicked, or pressed with Space, while the active profile has unsaved changes asks first
// under the rows; each answer does what it says, and without changes the profile loads at once.
TEST_F(ProfilePopoverViewTest, ARowAsksBeforeUnsavedChangesGo) {
    open();
    // A click, or the keys on the row reached by Tab.
    for (const Qt::Key how : {Qt::Key_unknown, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // Key_unknown is no real key here; it stands for the round that uses the mouse.
        const bool byKey = how != Qt::Key_unknown;
        // Every way of pressing the row runs through every case. The answers change profiles and
        // state, so the scene is set again each time and the popover is opened anew.
        for (const ProfileSwitchCase& c : kProfileSwitchCases) {
            SCOPED_TRACE(byKey ? QKeySequence(how).toString().toStdString() : "click");
            setProfileSwitchScene(state(), c);
            ProfilePopoverView* popover = openPopover();
            ASSERT_NE(popover, nullptr);
            auto* question = on<UnsavedChangesQuestion>(popover, "unsavedChangesQuestion");
            ProfilePopoverRow* couch = popoverRow(popover, "Couch");
            if (byKey) {
                // The walk only proves that Tab gets to the row. Focus is then set directly,
                // because the walk may have ended on another widget and the key must go to this
                // row.
                const std::vector<QWidget*> reached = tabThrough(on(popover, "saveCurrent"), 4);
                ASSERT_NE(std::find(reached.begin(), reached.end(), couch), reached.end()) << "Tab reaches the row";
                couch->setFocus(Qt::TabFocusReason);
                key(couch, how);
            } else {
                click(couch);
            }
            // A case without a button expects no question: the press alone must bring the outcome
            // checked after this block.
            if (c.button != nullptr) {
                ASSERT_TRUE(question->isVisible());
                EXPECT_EQ(question->accessibleName().toStdString(), profileSwitchQuestion(c));
                EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Couch", c.active ? "Desk*" : "Desk"})) << "nothing loaded yet";
                // Lets the layout settle before widths are measured. Answers that don't belong to
                // this case are hidden and skipped, as their size means nothing.
                pump();
                for (const QPushButton* answer : question->findChildren<QPushButton*>()) {
                    if (!answer->isVisible()) continue;
                    EXPECT_GE(answer->width(), answer->minimumSizeHint().width()) << answer->objectName().toStdString() << " is cut";
                }
                // Pictures are taken only in the Space round, so the other three ways don't repeat
                // them.
                if (how == Qt::Key_Space && std::string(c.button) == "saveChanges") capture(popover, QStringLiteral("ProfilePopover-unsaved-changes"));
                // Some cases need the same button twice. With two presses, the first (0 + 1 < 2)
                // leads to a name field already filled with the suggested name, and the second
                // accepts it; the check is skipped after the last press.
                for (int press = 0; press < pressesFor(c); ++press) {
                    click(on<QPushButton>(question, c.button));
                    if (press + 1 < pressesFor(c)) {
                        EXPECT_EQ(on<QLineEdit>(question, "saveAsName")->text().toStdString(), kSaveAsName);
                        if (how == Qt::Key_Space) capture(popover, QStringLiteral("ProfilePopover-save-setup-first"));
                    }
                }
            }
            EXPECT_FALSE(question->isVisible());
            expectProfileSwitchOutcome(state(), c);
            EXPECT_TRUE(popoverOpen()) << "the popover stays open";
            EXPECT_EQ(shownRows(popover), expectedProfileRows(state()));
            // The toolbar button also closes an open popover. Without this step, the next
            // openPopover() would close it instead of opening it.
            click(on(toolbar(), "profileButton"));
            ASSERT_FALSE(popoverOpen());
        }
    }
}

TEST_F(ProfilePopoverViewTest, ARowClickWhileProcessingRestartsWithTheProfile) {
    addRunnableBus("Desk", "sim:desk");
    // The profile's bus needs a device of its own on the simulated machine, or processing could
    // not go on with it after the load.
    machine().addDevice("sim:kitchen");
    writeProfile("Kitchen", "Kitchen", -12.0f, {ControllerFixture::bus("Kitchen bus", "sim:kitchen")});
    open();
    click(on<QPushButton>(toolbar(), "startStop"));
    ASSERT_TRUE(state().status().isProcessing.get());
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // No "*": the running Desk bus was set up directly and belongs to no profile.
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Kitchen"}));

    click(popoverRow(popover, "Kitchen"));
    // The Desk bus is held by no profile: the load asks first.
    click(on<QPushButton>(on<UnsavedChangesQuestion>(popover, "unsavedChangesQuestion"), "discardChanges"));
    // Processing is still on, but the router now holds the profile's single bus in place of Desk,
    // and the level is the profile's -12.
    EXPECT_TRUE(state().status().isProcessing.get());
    ASSERT_EQ(state().router().outputBuses().size(), 1u);
    EXPECT_EQ(state().router().outputBuses()[0]->config().name, "Kitchen bus");
    EXPECT_EQ(state().master().masterVolumeDb.get(), -12.0f);
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Kitchen*"}));
    EXPECT_TRUE(popoverOpen());
    EXPECT_EQ(on<QPushButton>(toolbar(), "startStop")->text(), QStringLiteral("Stop"));
}

TEST_F(ProfilePopoverViewTest, NamesAreListedInCharacterCodeOrderAndMarkedExactly) {
    // Written out of order on purpose. The expected order follows character codes, where "B" (66)
    // comes before "a" (97), so "Beta" leads "alpha".
    for (const char* name : {"zeta", "alpha", "Beta"}) writeProfile(name);
    // A file without the .json ending must not become a row; the list below has three names, not
    // four.
    std::ofstream(machine().profilesDirectory() / "notes.txt") << "not a profile";
    // Sets the active name without loading anything, which allows a name that matches no file.
    // "beta" differs from "Beta" only in case, so no row may be marked.
    TestWrite::set(state().profiles().activeProfileName, "beta");
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Beta", "alpha", "zeta"})) << "\"beta\" is not \"Beta\"";

    // The marking follows the active name whoever sets it.
    TestWrite::set(state().profiles().activeProfileName, "zeta");
    pump();
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Beta", "alpha", "zeta*"}));

    // Profiles added elsewhere show only after the next action.
    writeProfile("Added");
    pump();
    EXPECT_EQ(popoverRowsOf(popover).size(), 3u);
    // Loading alpha is the action that reads the folder again. "Added" then comes first, as "A"
    // (65) is before "B" (66).
    click(popoverRow(popover, "alpha"));
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Added", "Beta", "alpha*", "zeta"}));
}

// The file name is what finds the profile again: it is the active name, whatever the stored one.
TEST_F(ProfilePopoverViewTest, AStoredNameOtherThanTheFileNameIsActiveUnderTheFileName) {
    // The file is Desk.json, but the name inside it is "Desk old".
    writeProfile("Desk", "Desk old");
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    click(popoverRow(popover, "Desk"));
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Desk*"}));

    // The save must go to Desk.json. Had it followed the stored name, a second file, "Desk
    // old.json", would appear.
    click(on<QToolButton>(popover, "saveCurrent"));
    EXPECT_FALSE(fs::exists(profileFile("Desk old")));
    EXPECT_EQ(state().profileManager().load("Desk")->name, "Desk");
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Desk*"}));
}

TEST_F(ProfilePopoverViewTest, AProfileDeletedMeanwhileReportsNotFoundAndDropsOut) {
    writeProfile("Gone");
    writeProfile("Kept");
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // Deleted through the controller, not through the popover, so the open list still has the row
    // and it can be clicked.
    state().profiles().deleteProfile("Gone");
    pump();
    ASSERT_NE(popoverRow(popover, "Gone"), nullptr) << "kept until the next action";

    // A QPointer turns null when its object is destroyed. The click makes the popover rebuild its
    // rows, so the clicked row goes away as a result of its own click, and a plain pointer could
    // not show that.
    QPointer<ProfilePopoverRow> gone = popoverRow(popover, "Gone");
    click(gone);
    EXPECT_EQ(state().status().errorMessage.get(), std::optional<std::string>("Profile 'Gone' not found"));
    EXPECT_EQ(errorBannerText(), QStringLiteral("Profile 'Gone' not found")) << "the window shows it, not the popover";
    // A failed load counts as an action too: the list is read again and the missing profile drops
    // out.
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Kept"}));
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(popoverOpen());
}

TEST_F(ProfilePopoverViewTest, AStoredPathNameIsNeverWrittenOutsideTheFolder) {
    // Used as a path, the stored name "../escape" would lead to escape.json in the parent of the
    // profiles folder.
    writeProfile("escape", "../escape");
    open();
    const fs::path parent = machine().profilesDirectory().parent_path();
    // Taken before the load and the save and from the parent folder down, so a file written one
    // level up would be noticed. Rewriting escape.json itself adds no path and leaves the set
    // equal.
    const std::set<std::string> before = entries(parent);
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    click(popoverRow(popover, "escape"));
    // Active under its file's name, so Save Current writes that file.
    ASSERT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("escape"));

    click(on<QToolButton>(popover, "saveCurrent"));
    EXPECT_EQ(entries(parent), before) << "nothing written beside the folder";
    EXPECT_EQ(state().status().errorMessage.get(), std::nullopt);
    EXPECT_EQ(state().profileManager().load("escape")->name, "escape");
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"escape*"}));
}

TEST_F(ProfilePopoverViewTest, AFailedSaveShowsTheErrorAndMarksNoNewRow) {
    writeProfile("Club");
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    // Turned on only for the save below; Club is already on disk and stays the only row.
    machine().failProfileWrites = true;
    click(on<QToolButton>(popover, "saveCurrent"));
    auto* question = on<QWidget>(popover, "profileSaveQuestion");
    keys(on<QLineEdit>(question, "saveName"), QStringLiteral("Stage"));
    key(on<QLineEdit>(question, "saveName"), Qt::Key_Return);
    // The failure is told in the window's banner while the question stays open for another try.
    // Neither the rows, the active name nor the toolbar button may take over "Stage".
    EXPECT_EQ(errorBannerText(), QStringLiteral("Profile 'Stage' could not be saved: simulated write failure"));
    EXPECT_TRUE(on<QLineEdit>(question, "saveName")->isVisible()) << "the name is asked again";
    EXPECT_FALSE(state().profiles().activeProfileName.get().has_value());
    EXPECT_EQ(shownRows(popover), (std::vector<std::string>{"Club"}));
    EXPECT_EQ(on<QPushButton>(toolbar(), "profileButton")->text(), QStringLiteral("No profile"));
}

// More profiles than the screen holds: the popover stays inside the screen's free area (also with its
// question open) and its rows scroll; opening puts the focus on a row, the focused row shows its
// mark and Tab brings it into view.
TEST_F(ProfilePopoverViewTest, ManyProfilesScrollInsideTheScreenWithTheFocusedRowMarked) {
    // Numbers from 100 to 150 have equal length, so character code order is also number order.
    // With 1 to 51, "Profile 10" would come before "Profile 2".
    for (int i = 0; i < 51; ++i) writeProfile("Profile " + std::to_string(100 + i));
    open();
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    PopoverFrame* frame = popoverFrame();
    ASSERT_NE(frame, nullptr);
    // The available area leaves out space the desktop keeps for itself, such as a taskbar, and
    // frameGeometry() includes any window frame.
    const QRect area = frame->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(frame->frameGeometry())) << frame->y() << " " << frame->height();
    auto* scroll = on<QScrollArea>(popover, "profileRowsScroll");
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());

    const std::vector<ProfilePopoverRow*> rows = popoverRowsOf(popover);
    ASSERT_EQ(rows.size(), 51u);
    // Opening gives the focus to the first row that takes it (the active row is disabled), not to
    // "Save Current"; given by the program, not by Tab, it still shows its mark.
    const auto entry = std::find_if(rows.begin(), rows.end(), [](ProfilePopoverRow* row) { return row->isEnabled(); });
    ASSERT_NE(entry, rows.end());
    EXPECT_EQ(QApplication::focusWidget(), *entry) << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    // The list opens at its top, the focused row wholly in view with its mark.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // The row's rectangle is moved into the viewport's coordinates; contains() then holds only if
    // no part of the row is cut off.
    EXPECT_TRUE(scroll->viewport()->rect().contains(QRect((*entry)->mapTo(scroll->viewport(), QPoint(0, 0)), (*entry)->size())));
    capture(frame, QStringLiteral("ProfilePopover-51-profiles"));
    // The same row is drawn with and without focus, and the two pictures must differ. The focus
    // reason is not Tab, so a mark drawn only for keyboard focus would fail here.
    rows.front()->setFocus(Qt::OtherFocusReason);
    const QImage marked = rows.front()->grab().toImage();
    rows.front()->clearFocus();
    EXPECT_NE(rows.front()->grab().toImage(), marked) << "the focused row shows its mark";
    rows.front()->setFocus(Qt::OtherFocusReason);
    // From the first of 51 rows, 50 presses end on the last, index 0 + 50. This needs every row to
    // take focus, which holds as no profile is active. Each key goes to the widget focused at that
    // moment, not to a fixed one.
    for (int press = 0; press < 50; ++press) key(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rows.back());
    const QRect shown(rows.back()->mapTo(scroll->viewport(), QPoint(0, 0)), rows.back()->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the focused row is scrolled into view";

    // The question under the rows keeps the popover on the screen.
    popoverFrame()->close();
    pump();
    setProfileSwitchScene(state(), true);
    // The earlier view, frame and rows belong to the closed popover, so everything is looked up
    // again from here on.
    popover = openPopover();
    ASSERT_NE(popover, nullptr);
    click(popoverRow(popover, "Couch"));
    ASSERT_TRUE(on<UnsavedChangesQuestion>(popover, "unsavedChangesQuestion")->isVisible());
    EXPECT_TRUE(area.contains(popoverFrame()->frameGeometry())) << popoverFrame()->y() << " " << popoverFrame()->height();
}

TEST_F(ProfilePopoverViewTest, NamesShowTheirAmpersandAndEveryRowWithoutScrolling) {
    writeProfile("Rock & Roll");
    // Gives "Room A" to "Room N". With "Rock & Roll" and the long name that makes the 16 rows
    // counted below.
    for (int i = 0; i < 14; ++i) writeProfile("Room " + std::string(1, static_cast<char>('A' + i)));
    writeProfile(std::string(120, 'w'));
    state().profiles().loadProfile("Rock & Roll");
    open();
    // Qt reads a single "&" in a button's text as a shortcut mark and doesn't draw it. Finding the
    // button by the full name shows that the toolbar guards against this.
    EXPECT_EQ(byText(toolbar(), QStringLiteral("Rock & Roll")), on<QPushButton>(toolbar(), "profileButton"));
    ProfilePopoverView* popover = openPopover();
    ASSERT_NE(popover, nullptr);
    ProfilePopoverRow* rock = popoverRow(popover, "Rock & Roll");
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->isActiveProfile());
    EXPECT_EQ(on<QLabel>(rock, "profileName")->text(), QStringLiteral("Rock & Roll"));
    // Plain text format keeps a name that looks like markup from being drawn as rich text.
    EXPECT_EQ(on<QLabel>(rock, "profileName")->textFormat(), Qt::PlainText);
    auto* scroll = on<QScrollArea>(popover, "profileRowsScroll");
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "16 rows fit: nothing scrolls";

    PopoverFrame* frame = popoverFrame();
    ASSERT_EQ(popoverRowsOf(popover).size(), 16u);
    for (ProfilePopoverRow* row : popoverRowsOf(popover)) {
        // Mapped to the frame, not to the scroll area, so a row that sticks out of the popover
        // itself is caught. The width limit is the popover's own 220.
        const QRect inFrame(row->mapTo(frame, QPoint(0, 0)), row->size());
        EXPECT_TRUE(frame->rect().contains(inFrame)) << row->name();
        EXPECT_LE(row->width(), 220);
    }
    // The cast is unchecked: it holds only while the row's "profileName" label is created as an
    // ElidedLabel.
    auto* longName = static_cast<ElidedLabel*>(on<QLabel>(popoverRow(popover, std::string(120, 'w')), "profileName"));
    EXPECT_TRUE(longName->isElided()) << "a long name is cut inside the row";

    // A row takes the click anywhere across it.
    ProfilePopoverRow* room = popoverRow(popover, "Room C");
    // Three pixels from the right edge is well past the short name, so the row itself must take
    // the click, not just its label.
    click(room, QPoint(room->width() - 3, room->height() / 2));
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Room C"));
}

TEST_F(ProfilePopoverViewTest, OnItsOwnItReadsTheFolderWhenShown) {
    writeProfile("Desk");
    writeProfile("Living room", "Living room", -4.0f);
    writeProfile("Patio");
    state().profiles().loadProfile("Living room");
    // Built with no window, toolbar or frame around it. As a local it is destroyed before the
    // fixture, and so before the controller state it was given.
    ProfilePopoverView popover(state().profiles(), state().profiles());
    EXPECT_TRUE(popover.profiles().empty()) << "nothing read before it is shown";
    // Showing the view is what reads the folder; the constructor leaves the list empty.
    popover.show();
    pump();
    EXPECT_EQ(shownRows(&popover), (std::vector<std::string>{"Desk", "Living room*", "Patio"}));
    capture(&popover, QStringLiteral("ProfilePopoverView-three"));
}

}  // namespace
}  // namespace veltro::testing
