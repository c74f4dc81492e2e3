/*
 * Drives the profiles page through its widgets and compares what it shows with the controller and
 * the files on disk. The fixture writes profile files with chosen ages, opens the view, and finds
 * rows, buttons and sheets by object name. Undo deadlines are reached by advancing the fixture's
 * executor, and pump() lets pending work reach the widgets before a check. File dialogs are
 * scripted, so an answer is queued before the action that asks for it. Unless a test builds the
 * view itself, success and failure texts both go to the status error, where message() reads them.
 */
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/ProfileImportChooser.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Profiles/ProfilesView.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/ProfileSwitchScene.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Views/Support/PlainText.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers with one folder on the next executor turn.
class FolderChooser final : public ProfileImportChooser {
public:
    FolderChooser(Executor& executor, fs::path folder) : executor_(executor), folder_(std::move(folder)) {}
    void choose(const ProfileImportRequest&, Completion completion) override {
        // Posting the answer leaves a gap between the request and the import in which a test can
        // act. The task carries its own copy of the folder and the completion, so it does not
        // reach back into the chooser.
        executor_.post([completion = std::move(completion), folder = folder_] {
            completion(std::vector<fs::path>{folder});
        });
    }

private:
    // Held by reference, so the executor has to outlive the chooser.
    Executor& executor_;
    fs::path folder_;
};

// The lookups below search the view anew on each call, because rows and sheets come and go while a
// test runs. They need a view, so a test opens one first.
class ProfilesViewTest : public ControllerViewTest {
protected:
    // A profile file in `folder` (the store's by default), modified `age` before the clock's wall time.
    void writeProfile(const std::string& name, int buses = 0, std::chrono::seconds age = 60s,
                      const std::optional<fs::path>& folder = std::nullopt) {
        // A folder other than the store's makes a file to import, which the page does not list.
        const fs::path dir = folder.value_or(machine().profilesDirectory());
        fs::create_directories(dir);
        Profile profile(name);
        for (int i = 0; i < buses; ++i) profile.outputBuses.push_back(ControllerFixture::bus("Bus", "sim:out"));
        const auto text = encodeProfile(profile);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(text.ok()) << text.error();
        // The file goes straight to disk past the controller, so the active name does not change
        // and an open page lists it only at its next reading. The temporary stream closes at the
        // end of this statement, before the time is set; a later write would replace that time.
        std::ofstream(dir / (name + ".json"), std::ios::binary) << text.value();
        setAge(dir / (name + ".json"), age);
    }
    // The age is counted back from the fixture's clock and not from the machine's, since the texts
    // in the rows are measured against the same clock. The seconds go from double to system clock
    // ticks and then to the file clock, so 48h shows as "2 days ago".
    void setAge(const fs::path& file, std::chrono::seconds age) {
        const auto wall = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(machine().clock.wallSeconds()));
        fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(wall) - age));
    }
    // Binary mode keeps line ends as they are, which a comparison byte for byte needs.
    static std::string fileBytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Builds the path without asking the store, so it also serves names that the store refuses,
    // such as "Two\nLines".
    fs::path profileFile(const std::string& name) const { return controllerFixture.profilesDirectory() / (name + ".json"); }
    static std::string fileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Successes said where failures are, so that one text tells both.
    ProfilesPresenter::Messages messagesAsErrors() {
        // Tests that must tell a notice from an error cannot use this; they build the view with
        // ProfilesPresenter::messagesOf instead.
        auto report = [this](std::string text) { state().status().report(std::move(text)); };
        return {report, report};
    }

    // The list is read when the page is shown, so a test puts its files in place before this call
    // or makes the page read again. An earlier view is replaced.
    ProfilesView& open() {
        view = std::make_unique<ProfilesView>(state().profiles(), messagesAsErrors());
        view->resize(900, 500);
        view->show();
        activate(view.get());
        return *view;
    }

    // Row names top to bottom, "*" after the active one.
    std::vector<std::string> shownRows() const {
        // Each call is also a check: the badge and the button text of every shown row must agree
        // with its active state. isVisible() is true only while the parents are on screen too, so
        // the page has to be showing.
        std::vector<std::string> out;
        for (ProfileRow* row : rows()) {
            EXPECT_EQ(byName<QLabel>(row, "activeBadge")->isVisible(), row->isActiveProfile()) << row->name();
            EXPECT_EQ(byName<QPushButton>(row, "load")->text(), row->isActiveProfile() ? QStringLiteral("Reload") : QStringLiteral("Load"));
            out.push_back(row->name() + (row->isActiveProfile() ? "*" : ""));
        }
        return out;
    }
    std::string message() { return state().status().errorMessage.get().value_or("(none)"); }

    static QLineEdit* field(Sheet* sheet) { return byName<QLineEdit>(sheet, "nameField"); }
    static QPushButton* confirm(Sheet* sheet) { return byName<QPushButton>(sheet, "confirm"); }
    static QWidget* warning(Sheet* sheet) { return byName(sheet, "warning"); }
    static QString warningText(Sheet* sheet) { return byName<QLabel>(sheet, "warningText")->text(); }

    // The rows top to bottom (a row being removed is hidden until it goes) and the row of a profile.
    std::vector<ProfileRow*> rows() const {
        std::vector<ProfileRow*> out;
        // isHidden() looks at the row's own flag and not at its parents, so rows still count while
        // the page as a whole is not on screen.
        for (QWidget* row : allByName(view.get(), "profileRow"))
            if (!row->isHidden()) out.push_back(dynamic_cast<ProfileRow*>(row));
        QLayout* list = byName(view.get(), "profileRows")->layout();
        // Children found by name need not come in the order of the layout, so the layout's index
        // decides which row is higher.
        std::stable_sort(out.begin(), out.end(), [list](ProfileRow* a, ProfileRow* b) { return list->indexOf(a) < list->indexOf(b); });
        return out;
    }
    // The name must match exactly, letter case included. The result is null when no shown row has
    // it, which tests use to check that a row is gone.
    ProfileRow* rowOf(const std::string& name) const {
        for (ProfileRow* row : rows())
            if (row->name() == name) return row;
        return nullptr;
    }
    // The sheet on screen, if any (a closed sheet is hidden until it goes).
    Sheet* sheetNamed(const char* name) const {
        auto* sheet = byName<Sheet>(view.get(), name);
        return sheet != nullptr && !sheet->isHidden() ? sheet : nullptr;
    }
    Sheet* saveSheet() const { return sheetNamed("saveSheet"); }
    Sheet* renameSheet() const { return sheetNamed("renameSheet"); }

    // Returns null when the click brought up no sheet, so callers assert on it before typing. The
    // sheet is activated so that keys and shortcuts reach it.
    Sheet* openSaveSheet() {
        click(byName<QPushButton>(view.get(), "saveCurrent"));
        Sheet* sheet = saveSheet();
        if (sheet != nullptr) activate(sheet);
        return sheet;
    }
    Sheet* openRenameSheet(const std::string& name) {
        click(byName<QPushButton>(rowOf(name), "rename"));
        Sheet* sheet = renameSheet();
        if (sheet != nullptr) activate(sheet);
        return sheet;
    }
    // This goes through the shortcut and not through Return in the field. The two differ: the
    // shortcut does nothing while the confirm button is disabled, whereas Return still tries.
    void confirmKey(Sheet* sheet) { shortcut(field(sheet), QKeySequence(QString::fromUtf8(support::kConfirmSheet))); }
    // Matches the whole text, so items with an ellipsis are looked up with that character.
    static QAction* menuItem(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    std::unique_ptr<ProfilesView> view;
};

TEST_F(ProfilesViewTest, RowsListNewestFirstWithCountsAgesAndSizesAndMarkTheActiveNameExactly) {
    writeProfile("Weeks", 0, 21 * 24h);
    writeProfile("Days", 2, 48h);
    writeProfile("Hours", 0, 3h);
    writeProfile("Minutes", 1, 5min);
    writeProfile("Seconds", 0, 30s);
    // A file whose bus list cannot be read still lists, with no buses.
    std::ofstream(profileFile("Broken"), std::ios::binary) << R"({"name":"Broken","outputBuses":"none"})";
    setAge(profileFile("Broken"), 365 * 24h);
    TestWrite::set(state().profiles().activeProfileName, "minutes");
    open();

    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Seconds", "Minutes", "Hours", "Days", "Weeks", "Broken"}))
        << "\"minutes\" is not \"Minutes\"";
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("minutes")) << "the header shows the name as it is";
    const struct {
        const char* name;
        const char* buses;
        const char* age;
    } cases[] = {
        {"Seconds", "0 buses", "30 sec ago"}, {"Minutes", "1 bus", "5 min ago"}, {"Hours", "0 buses", "3 hr ago"},
        {"Days", "2 buses", "2 days ago"},    {"Weeks", "0 buses", "3 wk ago"},  {"Broken", "0 buses", "1 yr ago"},
    };
    // The expected size is taken from the file on disk, since the length of an encoded profile is
    // not fixed by this test.
    for (const auto& c : cases) {
        ProfileRow* row = rowOf(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(byName<QLabel>(row, "busCount")->text(), QString::fromUtf8(c.buses)) << c.name;
        EXPECT_EQ(byName<QLabel>(row, "age")->text(), QString::fromUtf8(c.age)) << c.name;
        EXPECT_EQ(byName<QLabel>(row, "size")->text(),
                  qtext(profiles::formatFileSize(static_cast<std::int64_t>(fs::file_size(profileFile(c.name))))));
        EXPECT_EQ(byName<QPushButton>(row, "load")->toolTip().contains(QStringLiteral("Processing restarts if running.")), true);
    }
    EXPECT_FALSE(byName(view.get(), "noProfiles")->isVisible());

    // The marking and the badge follow the active name, whoever sets it.
    TestWrite::set(state().profiles().activeProfileName, "Minutes");
    // The new active name is set on the controller alone; the page shows it once pending work has
    // run.
    pump();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Seconds", "Minutes*", "Hours", "Days", "Weeks", "Broken"}));
    EXPECT_TRUE(byName<QLabel>(view.get(), "activeProfileBadge")->isVisible());
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("Minutes"));
    EXPECT_EQ(byName<QLabel>(rowOf("Minutes"), "activeBadge")->text(), QStringLiteral("ACTIVE"));
    // Samples the middle of the dot, away from its edge, where the colour would be blended with
    // the background.
    const auto dotCentre = [this](const char* name) {
        QWidget* dot = byName<QWidget>(rowOf(name), "statusDot");
        return dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
    };
    // The expected colour is asked for in the view's own appearance, so the check holds in light
    // and dark alike.
    const QColor green = ViewTheme::color(ColorRole::Green, ViewTheme::appearanceOf(view.get()));
    EXPECT_EQ(dotCentre("Minutes"), green);
    EXPECT_NE(dotCentre("Hours"), green);

    // Load through the row button: the profile becomes active and the list is read again.
    writeProfile("Added", 0, 1h);
    click(byName<QPushButton>(rowOf("Days"), "load"));
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Days"));
    // "Added" is one hour old and so falls between "Minutes" at five minutes and "Hours" at three.
    // Becoming active does not move "Days": only age sets the order.
    EXPECT_EQ(shownRows(),
              (std::vector<std::string>{"Seconds", "Minutes", "Added", "Hours", "Days*", "Weeks", "Broken"}));
    // A profile gone behind the page's back: the controller says so and the row goes.
    fs::remove(profileFile("Weeks"));
    byName<QPushButton>(rowOf("Weeks"), "load")->click();
    pump();
    EXPECT_EQ(message(), "Profile 'Weeks' not found");
    EXPECT_EQ(rowOf("Weeks"), nullptr);
}

TEST_F(ProfilesViewTest, TheContextMenuOffersLoadOnEveryRowAndDrawsDeleteInRed) {
    writeProfile("Desk");
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    // The menu is built but not popped up, so its actions can be read and triggered directly. The
    // test owns it through the pointer.
    std::unique_ptr<ProfileRowMenu> menu(view->makeRowMenu("Desk", rowOf("Desk")));
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(items, (QStringList{"Load", "Rename\u2026", "Duplicate", "--", "Export\u2026", "--", "Delete"}));
    const QColor red = ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(view.get()));
    // The red is looked for in the option handed to the style, which is what the item is drawn
    // from, and a second item shows that the colour is not given to all.
    EXPECT_EQ(menu->itemOption(menuItem(menu.get(), "Delete")).palette.color(QPalette::Text), red);
    EXPECT_NE(menu->itemOption(menuItem(menu.get(), "Duplicate")).palette.color(QPalette::Text), red);

    // Items act on their row: Rename… opens the sheet with the old name.
    menuItem(menu.get(), QStringLiteral("Rename\u2026"))->trigger();
    // The sheet appears once pending work has run, so it is looked up after this.
    pump();
    ASSERT_NE(renameSheet(), nullptr);
    EXPECT_EQ(view->renameSource(), std::optional<std::string>("Desk"));
    EXPECT_EQ(field(renameSheet())->text(), QStringLiteral("Desk"));
}

// Load on a row, by its button or its menu, while the active profile has unsaved changes asks first
// at the top of the page; each answer does what it says, and without changes the profile loads at
// once. Escape on the question cancels.
TEST_F(ProfilesViewTest, LoadAsksBeforeUnsavedChangesGo) {
    open();
    // The same table of cases runs through both ways in, and the outcome has to be the same for
    // each.
    for (const bool byMenu : {false, true}) {
        for (const ProfileSwitchCase& c : kProfileSwitchCases) {
            SCOPED_TRACE(byMenu ? "menu" : "button");
            // The scene is set again for every case while the view stays open, so what the case
            // before it loaded or changed does not count.
            setProfileSwitchScene(state(), c);
            pump();
            auto* question = byName<UnsavedChangesQuestion>(view.get(), "unsavedChangesQuestion");
            if (byMenu) {
                std::unique_ptr<ProfileRowMenu> menu(view->makeRowMenu("Couch", rowOf("Couch")));
                menuItem(menu.get(), QStringLiteral("Load"))->trigger();
                pump();
            } else {
                click(byName<QPushButton>(rowOf("Couch"), "load"));
            }
            // A case without a button is one where nothing would be lost: no question may show,
            // and the profile is loaded at once.
            if (c.button != nullptr) {
                ASSERT_TRUE(question->isVisible());
                EXPECT_EQ(question->accessibleName().toStdString(), profileSwitchQuestion(c));
                // While the question stands nothing has been switched: the active name is still
                // "Desk", or none where the case starts without one.
                EXPECT_EQ(state().profiles().activeProfileName.get(), c.active ? std::optional<std::string>("Desk") : std::nullopt);
                // Some answers take more than one press, so the case says how many.
                for (int press = 0; press < pressesFor(c); ++press) click(byName<QPushButton>(question, c.button));
            }
            EXPECT_FALSE(question->isVisible());
            expectProfileSwitchOutcome(state(), c);
            if (const auto& active = state().profiles().activeProfileName.get()) {
                EXPECT_TRUE(rowOf(*active)->isActiveProfile());
            }
        }
    }
    setProfileSwitchScene(state(), true);
    click(byName<QPushButton>(rowOf("Couch"), "load"));
    auto* question = byName<UnsavedChangesQuestion>(view.get(), "unsavedChangesQuestion");
    ASSERT_TRUE(question->isVisible());
    // The key goes to whichever widget has the focus, so this also checks that the question took
    // the focus when it appeared.
    key(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(question->isVisible());
    // Escape must end like the case at index 1 of the shared table, so reordering that table
    // changes what is checked here.
    expectProfileSwitchOutcome(state(), kProfileSwitchCases[1]);
}

TEST_F(ProfilesViewTest, NoProfilesShowsTheEmptyState) {
    open();
    EXPECT_TRUE(byName(view.get(), "noProfiles")->isVisible());
    EXPECT_EQ(byName<QLabel>(byName(view.get(), "noProfiles"), "unavailableTitle")->text(),
              QStringLiteral("No Saved Profiles"));
    EXPECT_EQ(byName<QLabel>(byName(view.get(), "noProfiles"), "unavailableDescription")->text(),
              QStringLiteral("Save your current configuration as a profile"));
    // With no files the list has no rows at all; the empty state stands in its place.
    EXPECT_TRUE(rows().empty());
    capture(view.get(), QStringLiteral("ProfilesView-empty"));
}

TEST_F(ProfilesViewTest, DeleteClearsTheActiveNameOnlyForItsOwnProfile) {
    writeProfile("Desk");
    writeProfile("Club");
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    view->deleteProfile("Club");
    pump();
    // "Club" was not the active profile, so its deletion leaves the name and the star of "Desk"
    // alone.
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk*"}));
    view->deleteProfile("Desk");
    pump();
    EXPECT_FALSE(state().profiles().activeProfileName.get());
    EXPECT_FALSE(fs::exists(profileFile("Desk")));
    EXPECT_FALSE(byName<QLabel>(view.get(), "activeProfileBadge")->isVisible());
    EXPECT_TRUE(byName(view.get(), "noProfiles")->isVisible());
    // Both kinds of text would land here, so this shows that a deletion that works sends neither.
    EXPECT_EQ(message(), "(none)");
}

// Delete acts at once and offers its undo for its time: Undo brings the file back byte for byte
// (and the active profile's place), and replaces the earlier success notice; after the time the bar
// is gone. Deleting the active profile keeps the buses and says the profile is gone.
TEST_F(ProfilesViewTest, DeleteOffersAnUndoThatBringsTheFileBackByteForByte) {
    // Built by hand with the status's own message routing, because this test has to tell a notice
    // from an error.
    view = std::make_unique<ProfilesView>(state().profiles(), ProfilesPresenter::messagesOf(state().status()));
    presetBuses({ControllerFixture::bus("Left", "sim:left")});
    // Saved through the controller, so "Desk" becomes active with the buses set above. "Club" is
    // only written to disk.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    writeProfile("Club", 2);
    const std::string deskBytes = fileBytes(profileFile("Desk"));
    const auto buses = state().buses().outputBusConfigs.get();
    view->resize(700, 500);
    view->show();
    pump();
    view->duplicateProfile("Club");
    pump();
    // A notice has to stand before the deletion; otherwise its absence afterwards would show
    // nothing.
    ASSERT_EQ(state().status().noticeMessage.get(), std::optional<std::string>("Duplicated to 'Club copy'"));
    auto* bar = byName(view.get(), "undoBar");
    EXPECT_FALSE(bar->isVisible());

    view->deleteProfile("Desk");
    pump();
    EXPECT_FALSE(fs::exists(profileFile("Desk")));
    EXPECT_FALSE(state().profiles().activeProfileName.get());
    EXPECT_EQ(state().buses().outputBusConfigs.get(), buses) << "the buses stay";
    EXPECT_EQ(state().status().noticeMessage.get(), std::nullopt) << "the duplicate's notice is no longer the news";
    ASSERT_TRUE(bar->isVisible());
    // The second argument is true because "Desk" was the active profile; the text for any other
    // profile is made with false.
    EXPECT_EQ(bar->accessibleName().toStdString(), profiles::deletedText("Desk", true));
    capture(view.get(), QStringLiteral("ProfilesView-deleted-undo"));
    machine().executor.advance(std::chrono::seconds(14));
    pump();
    ASSERT_TRUE(bar->isVisible()) << "offered for its time";
    click(byName<QPushButton>(bar, "undo"));
    pump();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(fileBytes(profileFile("Desk")), deskBytes);
    // Undo gives back more than the file: the active name, cleared by the deletion, is set again.
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_TRUE(rowOf("Desk")->isActiveProfile());

    // Offered exactly while the program keeps the file: one deadline for both.
    view->deleteProfile("Club");
    pump();
    ASSERT_TRUE(bar->isVisible());
    // Stops one millisecond before the deadline, where bar and kept file must both still be there.
    // The single millisecond added below reaches the deadline, and both must then be gone.
    machine().executor.advance(ProfileControl::kDeletedProfileKept - std::chrono::milliseconds(1));
    pump();
    EXPECT_TRUE(bar->isVisible()) << "offered while the file is kept";
    EXPECT_TRUE(state().profiles().isDeletedProfileKept("Club"));
    machine().executor.advance(std::chrono::milliseconds(1));
    // Advancing the executor moves the time; the widgets follow only after this.
    pump();
    EXPECT_FALSE(bar->isVisible()) << "withdrawn after its time";
    EXPECT_FALSE(state().profiles().isDeletedProfileKept("Club"));
    EXPECT_FALSE(fs::exists(profileFile("Club")));
}

// A delete's Undo offer ending with the pointer on Undo: the rows stay where they are, so no Load comes
// under the pointer for a late click, until the pointer leaves the page; then the list moves up.
TEST_F(ProfilesViewTest, AnUndoOfferEndingUnderThePointerMovesNoRowUnderIt) {
    presetBuses({ControllerFixture::bus("Left", "sim:left")});
    writeProfile("Club", 1);
    writeProfile("Desk", 1);
    open();
    view->deleteProfile("Club");
    pump();
    auto* bar = byName(view.get(), "undoBar");
    ASSERT_TRUE(bar->isVisible());
    auto* undo = byName<QPushButton>(bar, "undo");
    // The centre of Undo in the view's coordinates, so that one point can be compared with widgets
    // that have different parents.
    const QPoint pointer = undo->mapTo(view.get(), undo->rect().center());
    QTest::mouseMove(view.get(), pointer);
    pump();
    QPushButton* load = byName<QPushButton>(rowOf("Desk"), "load");
    // Taken while the bar still shows, as the place the button must keep when the bar goes.
    const QPoint loadAt = load->mapTo(view.get(), QPoint());
    // Runs out the whole time of the offer with the pointer still resting on Undo.
    machine().executor.advance(ProfileControl::kDeletedProfileKept);
    pump();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(load->mapTo(view.get(), QPoint()), loadAt) << "the list moved under the pointer";
    EXPECT_FALSE(load->geometry().contains(load->mapFrom(view.get(), pointer)));
    capture(view.get(), QStringLiteral("ProfilesView-undo-ended-under-pointer"));

    // The pointer leaves the page.
    QEvent leave(QEvent::Leave);
    // The leave event is sent by hand to the bar's parent, the widget that has to react to it.
    QApplication::sendEvent(bar->parentWidget(), &leave);
    pump();
    // A smaller y is higher up: the list has now taken the room that the bar left.
    EXPECT_LT(load->mapTo(view.get(), QPoint()).y(), loadAt.y()) << "the room goes once the pointer leaves";
}

// Two deletions in a row each keep their own line and Undo for their whole time: the second does not
// take the first one's away, and each Undo brings back its own file, byte for byte.
TEST_F(ProfilesViewTest, TwoDeletesEachKeepTheirOwnUndo) {
    // Uses the status's own routing and leaves both profiles inactive, so the deletion texts below
    // are made with false.
    view = std::make_unique<ProfilesView>(state().profiles(), ProfilesPresenter::messagesOf(state().status()));
    writeProfile("Night", 1);
    writeProfile("Tuned", 2);
    // Both contents are read before anything is deleted. The files differ in their number of
    // buses, so a mix-up of the two would show.
    const std::string night = fileBytes(profileFile("Night"));
    const std::string tuned = fileBytes(profileFile("Tuned"));
    view->resize(700, 500);
    view->show();
    pump();
    auto* bar = byName(view.get(), "undoBar");
    // Finds the Undo button of one deletion by the text that describes its line. A hidden button
    // counts as gone, so null means that this deletion is no longer offered.
    const auto lineOf = [&](const std::string& name) -> QPushButton* {
        for (auto* undo : bar->findChildren<QPushButton*>(QStringLiteral("undo")))
            if (undo->isVisible() && undo->parentWidget()->accessibleDescription().toStdString() == profiles::deletedText(name, false))
                return undo;
        return nullptr;
    };

    view->deleteProfile("Night");
    machine().executor.advance(std::chrono::seconds(2));
    // "Tuned" goes two seconds after "Night", which gives the two offers different deadlines.
    view->deleteProfile("Tuned");
    pump();
    ASSERT_NE(lineOf("Night"), nullptr) << "the first deletion keeps its Undo";
    ASSERT_NE(lineOf("Tuned"), nullptr);
    // The bar's accessible name joins the lines with a line break, so it shows their order as well
    // as their texts.
    EXPECT_EQ(bar->accessibleName().toStdString(),
              profiles::deletedText("Tuned", false) + "\n" + profiles::deletedText("Night", false)) << "newest first";
    capture(view.get(), QStringLiteral("ProfilesView-two-deletes-undo"));

    // The first one's whole time, counted from its own deletion.
    machine().executor.advance(ProfileControl::kDeletedProfileKept - std::chrono::seconds(3));
    // The time is now 2 s plus the kept time less 3 s, that is one second before the end of
    // "Night". Its Undo must still work, however late "Tuned" was deleted.
    pump();
    ASSERT_NE(lineOf("Night"), nullptr);
    click(lineOf("Night"));
    pump();
    EXPECT_EQ(fileBytes(profileFile("Night")), night);
    EXPECT_EQ(lineOf("Night"), nullptr);
    // Using one line must not spend the other, which has about three seconds left at this point.
    ASSERT_NE(lineOf("Tuned"), nullptr) << "the other deletion's Undo stays";
    click(lineOf("Tuned"));
    pump();
    EXPECT_EQ(fileBytes(profileFile("Tuned")), tuned);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_NE(rowOf("Night"), nullptr);
    EXPECT_NE(rowOf("Tuned"), nullptr);

    // Each offer ends with its own time.
    view->deleteProfile("Night");
    // This time the two deletions lie five seconds apart.
    machine().executor.advance(std::chrono::seconds(5));
    view->deleteProfile("Tuned");
    pump();
    // Five seconds have passed already, so this lands exactly on the deadline of "Night", while
    // "Tuned" has five seconds left.
    machine().executor.advance(ProfileControl::kDeletedProfileKept - std::chrono::seconds(5));
    pump();
    EXPECT_EQ(lineOf("Night"), nullptr) << "withdrawn after its own time";
    ASSERT_NE(lineOf("Tuned"), nullptr);
    // The controller has to agree with the bar for each name on its own.
    EXPECT_FALSE(state().profiles().isDeletedProfileKept("Night")) << "withdrawn as the program lets the file go";
    EXPECT_TRUE(state().profiles().isDeletedProfileKept("Tuned"));
}

// "Café" stored composed and, placed beside it while the program runs, decomposed: two rows that
// read apart, and Delete then Undo on either brings back its own file, byte for byte.
TEST_F(ProfilesViewTest, ALookAlikeRowDeletesAndRestoresItsOwnFile) {
    const std::string composed = "Caf\xC3\xA9";
    // One bus in this file and two in the next make their bytes differ, so restoring the wrong
    // twin would be noticed.
    writeProfile(composed, 1);
    writeProfile("Cafe\xCC\x81", 2);
    open();
    pump();
    // The composed name keeps its plain text; the decomposed one is listed with " (2)" after it.
    const std::string twin = composed + " (2)";
    ASSERT_EQ(rowOf(twin) != nullptr && rowOf(composed) != nullptr, true);
    auto* bar = byName(view.get(), "undoBar");
    // Pairs the name shown in the row with the file behind it. The page is given the shown name
    // and must find that very file, although for the twin the file's name does not contain " (2)".
    for (const auto& [row, file] : {std::pair{twin, profileFile("Cafe\xCC\x81")}, std::pair{composed, profileFile(composed)}}) {
        SCOPED_TRACE(row);
        const std::string bytes = fileBytes(file);
        view->deleteProfile(row);
        pump();
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(bar->isVisible());
        click(byName<QPushButton>(bar, "undo"));
        pump();
        EXPECT_EQ(fileBytes(file), bytes);
        // Neither the deletion nor its undo reports anything, and both rows are listed again
        // before the next pair is tried.
        EXPECT_EQ(message(), "(none)");
        EXPECT_NE(rowOf(twin), nullptr);
        EXPECT_NE(rowOf(composed), nullptr);
    }
}

TEST_F(ProfilesViewTest, ADeleteTheStoreCannotDoIsReportedAndTheRowStays) {
    // An entry that cannot be removed: a folder with a file in it.
    fs::create_directories(profileFile("Desk") / "inside");
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    // A folder with the right ending is listed like a profile, which gives the test a row that
    // cannot be deleted.
    ASSERT_EQ(shownRows(), (std::vector<std::string>{"Desk*"}));
    view->deleteProfile("Desk");
    pump();
    // The end of the text is the system's own wording for removing a folder that is not empty.
    EXPECT_EQ(message(), "Failed to delete profile: cannot remove " + profileFile("Desk").string() + ": Directory not empty");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk*"})) << "a delete that failed changes nothing: still active";
}

TEST_F(ProfilesViewTest, DuplicateReportsTheCopyOrTheFailedWrite) {
    writeProfile("Desk", 1);
    open();
    view->duplicateProfile("Desk");
    pump();
    EXPECT_EQ(message(), "Duplicated to 'Desk copy'");
    ASSERT_NE(rowOf("Desk copy"), nullptr);
    // The bus count shows that the copy carries the contents of "Desk" and not just a new name.
    EXPECT_EQ(byName<QLabel>(rowOf("Desk copy"), "busCount")->text(), QStringLiteral("1 bus"));

    // Only writing is made to fail, so the profile can still be read and the reported error comes
    // from storing the copy.
    machine().failProfileWrites = true;
    view->duplicateProfile("Desk");
    pump();
    EXPECT_EQ(message(), "Failed to duplicate profile: simulated write failure");
    // The two rows are "Desk" and the first copy; the failed attempt added none.
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ProfilesViewTest, ExportAsksForAFileAndReportsItsNameOrTheFailure) {
    writeProfile("Desk", 1);
    open();
    const fs::path target = machine().folders.path() / "out" / "Desk export.json";
    // The folder "out" is made so that the second export can write. The folder "missing" further
    // down is not, which makes the last export fail.
    fs::create_directories(target.parent_path());

    // An empty answer plays a cancelled dialog. It is queued first because the dialog takes its
    // answer as soon as it is asked.
    dialogs.scriptedPaths.push_back(std::nullopt);
    view->exportProfile("Desk");
    pump();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, FakeDialogService::Kind::SaveFile);
    EXPECT_EQ(dialogs.requests[0].title, "Export Profile");
    EXPECT_EQ(dialogs.requests[0].proposedName, "Desk.json");
    EXPECT_EQ(message(), "(none)") << "cancelled: no text";

    dialogs.scriptedPaths.push_back(std::vector<fs::path>{target});
    view->exportProfile("Desk");
    pump();
    // The text gives the file's name only, without its folder.
    EXPECT_EQ(message(), "Exported profile to Desk export.json");
    EXPECT_TRUE(fs::exists(target));

    dialogs.scriptedPaths.push_back(std::vector<fs::path>{machine().folders.path() / "missing" / "Desk.json"});
    view->exportProfile("Desk");
    pump();
    EXPECT_EQ(message(), "Failed to export profile");
}

TEST_F(ProfilesViewTest, ImportStoresUnderAFreeNameOrReportsAnInvalidFile) {
    writeProfile("Desk", 0, 400 * 24h);  // older than the file system's time of the imported copy
    open();
    const fs::path incoming = machine().folders.path() / "incoming";
    // The incoming file has the name of a stored profile, which forces the import to find a free
    // one.
    writeProfile("Desk", 2, 1h, incoming);
    std::ofstream(incoming / "notes.json") << "not a profile";
    std::ofstream(incoming / "settings.json") << R"({"volume": -6, "buses": []})";

    dialogs.scriptedPaths.push_back(std::vector<fs::path>{incoming / "notes.json"});
    click(byName<QPushButton>(view.get(), "import"));
    EXPECT_EQ(dialogs.requests.back().kind, FakeDialogService::Kind::OpenFile);
    EXPECT_EQ(dialogs.requests.back().title, "Import Profile");
    // Only the start is compared, because the parser's own wording follows and is not this page's
    // concern.
    EXPECT_TRUE(message().starts_with("Failed to import profile: the file " + (incoming / "notes.json").string() +
                                      " is not JSON (malformed JSON: parse error at line 1, column 2"))
        << message();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk"}));
    // Valid JSON that is no profile is told as such.
    dialogs.scriptedPaths.push_back(std::vector<fs::path>{incoming / "settings.json"});
    click(byName<QPushButton>(view.get(), "import"));
    // The file parses, so the complaint moves on from the syntax to a required value that it
    // lacks.
    EXPECT_EQ(message(), "Failed to import profile: the file " + (incoming / "settings.json").string() +
                             " is JSON but no profile: id: required value is missing");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk"}));

    dialogs.scriptedPaths.push_back(std::vector<fs::path>{incoming / "Desk.json"});
    click(byName<QPushButton>(view.get(), "import"));
    EXPECT_EQ(message(), "Imported profile 'Desk (2)'");
    // "Desk" was taken, so the copy becomes "Desk (2)". It stands first because its file was
    // written just now, while the stored one is 400 days old.
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk (2)", "Desk"}));

    // Clears the success text, so that "(none)" below shows that cancelling adds nothing.
    state().status().dismissError();
    dialogs.scriptedPaths.push_back(std::nullopt);
    click(byName<QPushButton>(view.get(), "import"));
    EXPECT_EQ(message(), "(none)");
}

TEST_F(ProfilesViewTest, ImportFolderListsTheImportedProfilesWhenTheImportEnds) {
    const fs::path other = machine().folders.path() / "other";
    writeProfile("Desk", 0, 1h, other);
    writeProfile("Club", 0, 2h, other);
    // The chooser is handed over with its ownership and replaces whatever would ask for a folder,
    // so the import button needs no dialog here.
    state().profiles().setProfileImportChooser(std::make_unique<FolderChooser>(machine().executor, other));
    open();
    click(byName<QPushButton>(view.get(), "importFolder"));
    // A full success is a notice, no error.
    EXPECT_EQ(state().status().noticeMessage.get(), "Profiles: imported 2, replaced 0 older, kept 0 newer, failed 0");
    // In this test success is not routed through the page's messages: the controller writes the
    // summary as a notice, so the error stays empty.
    EXPECT_EQ(message(), "(none)");
    EXPECT_EQ(rows().size(), 2u);

    // Twice more: the second writes an equal summary text, which notifies nobody, but the end of the
    // import still reads the list.
    view->importFolder();
    pump();
    // Kept to show that the next run ends with the very same text, so a change of notice cannot be
    // what makes the page read again.
    const auto summary = state().status().noticeMessage.get();
    // The import is only started here: the folder is answered on a later executor turn, so the
    // file written next arrives before the import ends.
    view->importFolder();
    writeProfile("Written meanwhile", 0, 10s);
    // Nothing has read the list yet. The row appears after the pump, once the import has finished.
    EXPECT_EQ(rowOf("Written meanwhile"), nullptr);
    pump();
    EXPECT_EQ(state().status().noticeMessage.get(), summary);
    EXPECT_NE(rowOf("Written meanwhile"), nullptr);
}

TEST_F(ProfilesViewTest, SaveSheetWithNoActiveProfileStartsEmptyAndRefusesANameOfSpacesWithWhy) {
    open();
    Sheet* sheet = openSaveSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(view->showSaveSheet());
    EXPECT_EQ(field(sheet)->text(), QString());
    EXPECT_EQ(field(sheet)->placeholderText(), QStringLiteral("Profile Name"));
    EXPECT_FALSE(warning(sheet)->isVisible());
    EXPECT_EQ(confirm(sheet)->text(), QStringLiteral("Save"));
    EXPECT_FALSE(confirm(sheet)->isEnabled());
    EXPECT_EQ(byName<QWidget>(sheet, "saveSheetContent")->width(), 380);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save Profile"));
    // Makes the sheet wider than its first width of 380, to see whether the form grows with it.
    sheet->resize(600, sheet->height());
    pump();
    EXPECT_EQ(byName<QWidget>(sheet, "saveSheetContent")->width(), 600) << "the form fills the enlarged sheet";

    key(field(sheet), Qt::Key_Return);
    EXPECT_EQ(saveSheet(), sheet) << "Return in an empty field keeps the sheet";

    // A name with nothing visible would be an empty-looking row: refused with why, the sheet stays.
    keys(field(sheet), QStringLiteral("  "));
    // The button only asks for a name that is not empty, and two spaces pass that. Refusing them
    // is left to the store, so the reason comes with the click.
    EXPECT_TRUE(confirm(sheet)->isEnabled());
    click(confirm(sheet));
    EXPECT_EQ(saveSheet(), sheet);
    EXPECT_FALSE(fs::exists(profileFile("  ")));
    EXPECT_TRUE(shownRows().empty());
    EXPECT_EQ(message(), "Profile '  ' could not be saved: the name has nothing visible in it");
    EXPECT_EQ(view->newProfileName(), "  ") << "the text stays with the page";
}

TEST_F(ProfilesViewTest, SaveSheetWarnsBeforeOverwritingTheActiveProfile) {
    // Files the store writes carry the file system's time; these are older than that.
    writeProfile("Desk", 0, 400 * 24h);
    // The times here and above put "Desk" one day ahead of "Club". Saving "Desk" later gives it
    // the present time, so the order stays the same.
    writeProfile("Club", 0, 401 * 24h);
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    Sheet* sheet = openSaveSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(sheet)->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(warning(sheet)->isVisible());
    EXPECT_EQ(warningText(sheet), QStringLiteral("A profile named 'Desk' already exists. Saving will overwrite it."));
    EXPECT_EQ(confirm(sheet)->text(), QStringLiteral("Overwrite"));
    EXPECT_EQ(confirm(sheet)->property("tint").toString(), QStringLiteral("orange"));
    capture(sheet, QStringLiteral("ProfilesView-save-sheet"));

    // The test runs on every keystroke against the list as read.
    keys(field(sheet), QStringLiteral("x"));
    // The field now holds "Deskx", which is not listed. Taking the letter away brings the warning
    // back at once.
    EXPECT_FALSE(warning(sheet)->isVisible());
    EXPECT_EQ(confirm(sheet)->text(), QStringLiteral("Save"));
    key(field(sheet), Qt::Key_Backspace);
    EXPECT_EQ(confirm(sheet)->text(), QStringLiteral("Overwrite"));

    // Changes a value that the profile stores, so the file on disk can be told from the one
    // written at the start.
    state().master().setMasterVolume(-6.0f);
    confirmKey(sheet);
    // Writing over the active profile closes the sheet straight away: the orange button was the
    // warning, and no further question is asked.
    EXPECT_EQ(saveSheet(), nullptr);
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk*", "Club"}));
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("Desk"));
    EXPECT_EQ(state().profileManager().load("Desk")->masterVolumeDb, -6.0f);
}

// The header shows the active profile with the toolbars' modified mark: a bus or the master level
// alone changed since it was loaded or saved.
TEST_F(ProfilesViewTest, TheHeaderMarksTheActiveProfileModifiedAsTheToolbarsDo) {
    writeProfile("Desk");
    // Loading through the controller, and not just setting the active name, gives it a state to
    // compare later changes with.
    ASSERT_TRUE(state().profiles().loadProfile("Desk"));
    open();
    auto* badge = byName<QLabel>(view.get(), "activeProfileBadge");
    EXPECT_EQ(badge->text(), QStringLiteral("Desk"));
    // Lowering the level from its present value makes it differ from the loaded one, whatever that
    // was.
    state().master().setMasterVolume(state().master().masterVolumeDb.get() - 5.0f);
    pump();
    EXPECT_EQ(badge->text(), QStringLiteral("Desk*"));
    EXPECT_TRUE(badge->toolTip().contains(QStringLiteral("changed since it was loaded or saved")));
    capture(view.get(), QStringLiteral("ProfilesView-modified-mark"));
    // Saving makes the present level the new point of comparison, so the mark goes.
    ASSERT_TRUE(state().profiles().saveProfile("Desk"));
    pump();
    EXPECT_EQ(badge->text(), QStringLiteral("Desk"));
}

// A save over another stored profile asks over the sheet; Cancel keeps its file and the sheet,
// Replace writes it.
TEST_F(ProfilesViewTest, SavingOverAnotherStoredProfileAsksFirst) {
    writeProfile("Desk");
    writeProfile("Club");
    // With "Desk" active, "Club" is another stored profile, which is what makes the save ask.
    ASSERT_TRUE(state().profiles().loadProfile("Desk"));
    const std::string clubBytes = fileText(profileFile("Club"));
    open();
    Sheet* sheet = openSaveSheet();
    ASSERT_NE(sheet, nullptr);
    // The field opens with the active name in it; without selecting it first, the typed text would
    // be added to "Desk".
    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("Club"));
    state().master().setMasterVolume(-8.0f);
    // Cancel has to come first: it leaves the sheet and the typed name in place for the second
    // pass, while Replace closes the sheet.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Replace" : "Cancel");
        key(field(sheet), Qt::Key_Return);
        pump();
        ASSERT_EQ(dialogs.waiting(), 1u);
        EXPECT_EQ(dialogs.requests.back().title, "A profile named 'Club' already exists. Replace it?");
        // Compared before the answer is given, so a write made ahead of the question would show.
        EXPECT_EQ(fileText(profileFile("Club")), clubBytes) << "nothing written while it asks";
        dialogs.answerConfirm(replace);
        pump();
        EXPECT_EQ(saveSheet() == nullptr, replace);
    }
    // The new level in the file shows that Replace stored the present state under "Club", which
    // also becomes the active name.
    EXPECT_EQ(state().profileManager().load("Club")->masterVolumeDb, -8.0f);
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Club"));
}

TEST_F(ProfilesViewTest, AFailedSaveKeepsTheSheetOpenAndTheActiveNameAndSaysSo) {
    writeProfile("Desk");
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    Sheet* sheet = openSaveSheet();
    ASSERT_NE(sheet, nullptr);
    // Set after the sheet is open, so only the save itself meets the failure.
    machine().failProfileWrites = true;
    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("Stage"));
    key(field(sheet), Qt::Key_Return);
    EXPECT_EQ(saveSheet(), sheet);
    EXPECT_TRUE(view->showSaveSheet());
    EXPECT_EQ(message(), "Profile 'Stage' could not be saved: simulated write failure");
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("Desk"));
    // "Stage" is neither listed nor active, so nothing of the failed save is left in the page.
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk*"}));

    // A name the store refuses fails the same way.
    machine().failProfileWrites = false;
    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("../escape"));
    click(confirm(sheet));
    EXPECT_EQ(saveSheet(), sheet);
    EXPECT_EQ(message(), "Profile '../escape' could not be saved: the name contains \"/\"");
    // The path that the name would lead to, one folder above the store: no file may appear there.
    EXPECT_FALSE(fs::exists(machine().profilesDirectory().parent_path() / "escape.json"));

    click(byName<QPushButton>(sheet, "cancel"));
    EXPECT_EQ(saveSheet(), nullptr);
    EXPECT_FALSE(view->showSaveSheet());
}

TEST_F(ProfilesViewTest, RenameSheetRefusesUnchangedAndListedNames) {
    writeProfile("Desk", 0, 1h);
    writeProfile("Club", 0, 2h);
    open();
    Sheet* sheet = openRenameSheet("Desk");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(byName<QLabel>(sheet, "currentName")->text(), QStringLiteral("Current name: 'Desk'"));
    EXPECT_FALSE(confirm(sheet)->isEnabled());
    EXPECT_FALSE(warning(sheet)->isVisible());
    // Return does not depend on the disabled button, so the page itself has to ignore an unchanged
    // name, and it does so without a text.
    key(field(sheet), Qt::Key_Return);
    EXPECT_EQ(renameSheet(), sheet) << "an unchanged name does nothing";
    EXPECT_EQ(message(), "(none)");

    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("Club"));
    EXPECT_TRUE(warning(sheet)->isVisible());
    EXPECT_EQ(warningText(sheet), QStringLiteral("A profile named 'Club' already exists."));
    EXPECT_FALSE(confirm(sheet)->isEnabled());
    confirmKey(sheet);
    EXPECT_EQ(renameSheet(), sheet) << "the shortcut is the disabled button's";
    capture(sheet, QStringLiteral("ProfilesView-rename-sheet"));

    // Return skips the test; the store refuses the taken name.
    key(field(sheet), Qt::Key_Return);
    EXPECT_EQ(message(), "Failed to rename profile: a profile named 'Club' already exists");
    // Unlike an unchanged name, a refused rename closes the sheet: the source is cleared, while
    // the typed target stays with the page.
    EXPECT_EQ(renameSheet(), nullptr);
    EXPECT_FALSE(view->renameSource());
    EXPECT_EQ(view->renameTarget(), "Club");
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Desk", "Club"}));
}

TEST_F(ProfilesViewTest, RenamingTheActiveProfileMovesTheBadge) {
    writeProfile("Desk", 0, 1h);
    writeProfile("Club", 0, 2h);
    // Only the active name is set; nothing is loaded, because the rename needs no more than that
    // to move the badge.
    TestWrite::set(state().profiles().activeProfileName, "Desk");
    open();
    Sheet* sheet = openRenameSheet("Desk");
    ASSERT_NE(sheet, nullptr);
    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("Stage"));
    confirmKey(sheet);
    EXPECT_EQ(renameSheet(), nullptr);
    EXPECT_EQ(message(), "Renamed to 'Stage'");
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Stage"));
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("Stage"));
    // The old file has to go as well, otherwise the rename would have left a copy behind.
    EXPECT_FALSE(fs::exists(profileFile("Desk")));
    EXPECT_NE(rowOf("Stage"), nullptr);
    EXPECT_EQ(shownRows().size(), 2u);

    // Another profile's rename leaves the badge.
    sheet = openRenameSheet("Club");
    // The variable now points to a new sheet, since the first one closed with its rename.
    ASSERT_NE(sheet, nullptr);
    field(sheet)->selectAll();
    keys(field(sheet), QStringLiteral("Lounge"));
    click(confirm(sheet));
    EXPECT_EQ(state().profiles().activeProfileName.get(), std::optional<std::string>("Stage"));
    EXPECT_NE(rowOf("Lounge"), nullptr);
}

TEST_F(ProfilesViewTest, EscapeClosesTheRenameSheetAndItOpensAgain) {
    writeProfile("Desk");
    open();
    Sheet* sheet = openRenameSheet("Desk");
    ASSERT_NE(sheet, nullptr);
    key(sheet, Qt::Key_Escape);
    // Escape must clear the source along with the sheet, so that the page does not go on holding a
    // rename that is no longer on screen.
    EXPECT_FALSE(view->renameSource());
    EXPECT_EQ(renameSheet(), nullptr);
    sheet = openRenameSheet("Desk");
    ASSERT_NE(sheet, nullptr);
    // The second opening takes its name from the row again, and Cancel then has to clean up just
    // as Escape did.
    EXPECT_EQ(view->renameSource(), std::optional<std::string>("Desk"));
    click(byName<QPushButton>(sheet, "cancel"));
    EXPECT_FALSE(view->renameSource());
}

TEST_F(ProfilesViewTest, ALongNameIsCutAndKeepsTheButtonsInView) {
    // Two hundred wide letters need far more room than the 900 pixels of the page, both in the row
    // and in the header.
    const std::string name(200, 'W');
    writeProfile(name);
    TestWrite::set(state().profiles().activeProfileName, name);
    open();
    ProfileRow* row = rowOf(name);
    ASSERT_NE(row, nullptr);
    // Each button's place is mapped to the view, so that one rectangle test tells whether it is
    // wholly inside the page.
    const QRect load(byName<QPushButton>(row, "load")->mapTo(view.get(), QPoint()), byName<QPushButton>(row, "load")->size());
    const QRect save(byName<QPushButton>(view.get(), "saveCurrent")->mapTo(view.get(), QPoint()), byName<QPushButton>(view.get(), "saveCurrent")->size());
    EXPECT_TRUE(view->rect().contains(load)) << "load button at " << load.x() << "," << load.y();
    EXPECT_TRUE(view->rect().contains(save)) << "save button at " << save.x() << "," << save.y();
    // The label holds a shortened text, and the full name remains in its tooltip.
    EXPECT_NE(byName<QLabel>(row, "profileName")->text(), qtext(name));
    EXPECT_TRUE(byName<QLabel>(row, "profileName")->toolTip().contains(qtext(name)));
}

// A file that cannot be loaded is listed, marked, and says why on hovering the mark and on loading.
TEST_F(ProfilesViewTest, AnUnreadableProfileIsMarkedWithItsReason) {
    writeProfile("Living Room", 2, 5min);
    writeProfile("Empty", 0, 1h);
    // Truncating leaves a file of zero bytes and gives it a new time, so the age has to be set
    // once more below.
    std::ofstream(profileFile("Empty"), std::ios::trunc).close();
    setAge(profileFile("Empty"), 1h);
    TestWrite::set(state().profiles().activeProfileName, "Living Room");
    open();
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Living Room*", "Empty"}));
    ProfileRow* empty = rowOf("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(byName<QLabel>(empty, "unreadableBadge")->isVisible());
    EXPECT_EQ(byName<QLabel>(empty, "unreadableBadge")->text(), QStringLiteral("UNREADABLE"));
    const std::string why = "the file " + profileFile("Empty").string() + " is empty";
    EXPECT_TRUE(byName<QLabel>(empty, "unreadableBadge")->toolTip().contains(qtext("This profile cannot be loaded: " + why)))
        << byName<QLabel>(empty, "unreadableBadge")->toolTip().toStdString();
    EXPECT_FALSE(byName<QLabel>(rowOf("Living Room"), "unreadableBadge")->isVisible());
    capture(view.get(), QStringLiteral("ProfilesView-unreadable"));

    const auto buses = state().buses().outputBusConfigs.get();
    EXPECT_FALSE(byName<QPushButton>(empty, "load")->isEnabled()) << "not offered as loadable";
    EXPECT_TRUE(byName<QPushButton>(rowOf("Living Room"), "load")->isEnabled());
    // The row's button is disabled, so the load goes straight to the controller, which must give
    // the same reason as the tooltip.
    state().profiles().loadProfile("Empty");
    EXPECT_EQ(message(), "Profile 'Empty' could not be loaded: " + why);
    // A load that fails leaves the buses and the active name as they were.
    EXPECT_EQ(state().buses().outputBusConfigs.get(), buses);
    EXPECT_EQ(state().profiles().activeProfileName.get(), "Living Room");

    // Mended on disk, the mark goes at the next reading.
    writeProfile("Empty", 1, 1h);
    // Showing the page again makes it read the list; the mended file alone would not clear the
    // mark.
    view->hide();
    view->show();
    EXPECT_FALSE(byName<QLabel>(rowOf("Empty"), "unreadableBadge")->isVisible());
    EXPECT_TRUE(byName<QPushButton>(rowOf("Empty"), "load")->isEnabled());

    // A file name no profile name can be: never found by its name, so never offered.
    std::filesystem::copy_file(profileFile("Empty"), profileFile("Two\nLines"));
    view->hide();
    view->show();
    pump();
    ProfileRow* lines = rowOf("Two\nLines");
    // The row is listed under the name its file has, line break included, even though loading is
    // not offered.
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(byName<QLabel>(lines, "unreadableBadge")->isVisible());
    EXPECT_TRUE(byName<QLabel>(lines, "unreadableBadge")->toolTip().contains(QStringLiteral("the name contains a control character")));
    EXPECT_FALSE(byName<QPushButton>(lines, "load")->isEnabled());
}

TEST_F(ProfilesViewTest, CaptureOfThreeProfilesWithOneActive) {
    writeProfile("Living Room", 3, 5min);
    writeProfile("Desk & Sub", 2, 3h);
    writeProfile("Late Night", 1, 2 * 24h);
    TestWrite::set(state().profiles().activeProfileName, "Desk & Sub");
    open();
    // Newest first, the active one marked in its row and in the header, every row whole and apart.
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Living Room", "Desk & Sub*", "Late Night"}));
    EXPECT_EQ(byName<QLabel>(rowOf("Desk & Sub"), "profileName")->text(), QStringLiteral("Desk & Sub"));
    EXPECT_TRUE(byName<QLabel>(view.get(), "activeProfileBadge")->isVisible());
    EXPECT_EQ(byName<QLabel>(view.get(), "activeProfileBadge")->text(), QStringLiteral("Desk & Sub"));
    const QColor green = ViewTheme::color(ColorRole::Green, ViewTheme::appearanceOf(view.get()));
    // Starting at -1 lets the first row begin at the very top of the view.
    int previousBottom = -1;
    for (ProfileRow* row : rows()) {
        const QRect box(row->mapTo(view.get(), QPoint()), row->size());
        EXPECT_TRUE(view->rect().contains(box)) << row->name();
        // QRect::bottom() is the last line inside the rectangle, so a greater top means that rows
        // may touch but not overlap.
        EXPECT_GT(box.top(), previousBottom) << row->name() << " stands below the row above it";
        previousBottom = box.bottom();
        QWidget* dot = byName<QWidget>(row, "statusDot");
        const QColor centre = dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
        // Checks both ways at once: the active row's dot must be green, and the dots of the others
        // must not be.
        EXPECT_EQ(centre == green, row->isActiveProfile()) << row->name();
    }
    capture(view.get(), QStringLiteral("ProfilesView-rows"));
}

}  // namespace
}  // namespace veltro::testing
