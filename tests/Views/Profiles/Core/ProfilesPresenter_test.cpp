/*
 * Drives the presenter behind the profiles page without building the page, and checks what it
 * lists, reports and stores. The fixture makes a controller, hands its profile control to the
 * presenter, and sends success and failure texts alike to the controller's status, where message()
 * reads them. Tests show or hide the presenter, act on it or straight on the controller, then
 * compare the presenter's answers with the controller's state.
 */
#include "Views/Profiles/Core/ProfilesPresenter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Platform/Async/Connection.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

// Member order matters: page is built from state, fixture.executor and report, so those stand
// above it. Members are destroyed in reverse, which ends the connection first, before the counter
// it writes to and the page it listens to.
class ProfilesPresenterTest : public ::testing::Test {
protected:
    ProfilesPresenterTest() : state(fixture.makeController()) {
        countingReadings = page.rowsChanged.connect([this] { ++readings; });
    }

    // The names come from the last reading, but the star is worked out at the time of the call. A
    // hidden page can therefore list old names against a new active name.
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const auto& s : page.summaries()) names.push_back(s.name + (page.isActive(s.name) ? "*" : ""));
        return names;
    }
    std::string message() const { return state.status().errorMessage.get().value_or("(none)"); }

    ControllerFixture fixture;
    DspAppState& state;
    // Successes said where failures are, so that message() tells both.
    std::function<void(std::string)> report = [this](std::string text) { state.status().report(std::move(text)); };
    ProfilesPresenter page{state.profiles(), fixture.executor, {report, report}};
    int readings = 0;
    Connection countingReadings;
};

TEST_F(ProfilesPresenterTest, TheListIsReadWhenShownAndFollowsTheActiveNameOnlyWhileShown) {
    // Saving also makes the profile active, which is where the star on "Desk*" comes from.
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    EXPECT_TRUE(page.summaries().empty()) << "nothing is read before the page shows";
    page.shown();
    EXPECT_EQ(listed(), std::vector<std::string>{"Desk*"});

    page.hidden();
    // This save makes "Sofa" active while the page is hidden, so "Desk" loses its star and "Sofa"
    // is not listed yet.
    ASSERT_TRUE(state.profiles().saveProfile("Sofa"));
    EXPECT_EQ(listed(), std::vector<std::string>{"Desk"}) << "hidden: the old reading, the new active name";
    // The baseline is taken after the save, so an equal count below shows that the change of
    // active name alone caused no reading.
    const int hiddenReadings = readings;
    TestWrite::set(state.profiles().activeProfileName, "Desk");
    EXPECT_EQ(readings, hiddenReadings);

    page.shown();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Sofa", "Desk*"}));
    TestWrite::set(state.profiles().activeProfileName, std::nullopt);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Sofa", "Desk"})) << "a new active name reads the store again";
}

TEST_F(ProfilesPresenterTest, DeleteAndRenameOfTheActiveProfileMoveItsName) {
    ASSERT_TRUE(state.profiles().saveProfile("Other"));
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    page.shown();

    page.beginRename("Desk");
    EXPECT_EQ(page.renameSource(), std::optional<std::string>("Desk"));
    EXPECT_EQ(page.renameTarget(), "Desk");
    // Neither an empty nor an unchanged name reaches the store: commitRename returns false and no
    // text is reported.
    for (const std::string unchanged : {"", "Desk"}) {
        page.setRenameTarget(unchanged);
        EXPECT_FALSE(page.commitRename("Desk")) << "'" << unchanged << "' keeps the sheet open";
        EXPECT_EQ(message(), "(none)");
    }
    page.setRenameTarget("Other");
    // True means that the sheet is done, not that the rename worked: here the store refuses the
    // taken name, the reason is reported, and the rename source is cleared all the same.
    EXPECT_TRUE(page.commitRename("Desk"));
    EXPECT_EQ(message(), std::string(profiles::kProfilesTexts.renameFailed) + ": a profile named 'Other' already exists");
    EXPECT_EQ(page.renameSource(), std::nullopt);

    // The refused rename cleared the source, so the next attempt has to begin again.
    page.beginRename("Desk");
    page.setRenameTarget("Studio");
    EXPECT_TRUE(page.commitRename("Desk"));
    EXPECT_EQ(message(), profiles::renamedText("Studio"));
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Studio"));

    page.deleteProfile("Other");
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Studio"));
    page.deleteProfile("Studio");
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::nullopt);
    EXPECT_TRUE(page.summaries().empty());
}

// A deletion's Undo stands exactly while the controller keeps the file: whatever stores the name
// again (from this page or any other way in) ends the offer, so no Undo is shown that can no longer
// work; an operation on another name leaves it.
TEST_F(ProfilesPresenterTest, AnUndoIsWithdrawnOnceWhatItPutsBackIsNoLongerKept) {
    // The act runs on the controller and not through the presenter, so the offer has to end by
    // what the controller reports. The last field says whether the offer must be gone afterwards.
    struct Row {
        const char* what;
        std::function<bool(DspAppState&)> act;
        bool ends;
    };
    const Row rows[] = {
        {"a save of the name", [](DspAppState& s) { return s.profiles().saveProfile("Desk"); }, true},
        {"a rename to the name", [](DspAppState& s) { return s.profiles().renameProfile("Other", "Desk"); }, true},
        {"a save of another name", [](DspAppState& s) { return s.profiles().saveProfile("Third"); }, false},
        {"a rename of another name", [](DspAppState& s) { return s.profiles().renameProfile("Other", "Fourth"); }, false},
    };
    // A fresh fixture for each row keeps files and offers of one case out of the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerFixture own;
        DspAppState& s = own.makeController();
        ProfilesPresenter shelfPage{s.profiles(), own.executor, {report, report}};
        // "Other" is there as the source for the two rename rows; "Desk" is the profile that gets
        // deleted.
        ASSERT_TRUE(s.profiles().saveProfile("Other"));
        ASSERT_TRUE(s.profiles().saveProfile("Desk"));
        shelfPage.shown();
        shelfPage.deleteProfile("Desk");
        ASSERT_EQ(shelfPage.undoShelf().offers().size(), 1u);
        ASSERT_TRUE(row.act(s));
        EXPECT_EQ(shelfPage.undoShelf().offers().size(), row.ends ? 0u : 1u);
        if (!row.ends) {
            EXPECT_TRUE(shelfPage.undoShelf().undo()) << "the offer that stands still works";
            EXPECT_TRUE(s.profiles().store().storedFileOf("Desk").has_value());
        }
    }
}

TEST_F(ProfilesPresenterTest, TheSaveSheetOpensWithTheActiveNameAndClosesOnlyOnAWrite) {
    page.shown();
    page.openSaveSheet();
    EXPECT_TRUE(page.showSaveSheet());
    EXPECT_EQ(page.newProfileName(), "");
    EXPECT_FALSE(page.save()) << "an empty name";

    // With writes failing, save() returns false, and both the sheet and the typed name stay. That
    // is why the later save() succeeds without the name being set again.
    fixture.failProfileWrites = true;
    page.setNewProfileName("Desk");
    EXPECT_FALSE(page.save());
    EXPECT_TRUE(page.showSaveSheet());
    EXPECT_NE(message(), "(none)") << "the controller says why";

    fixture.failProfileWrites = false;
    EXPECT_TRUE(page.save());
    EXPECT_FALSE(page.showSaveSheet());
    EXPECT_EQ(listed(), std::vector<std::string>{"Desk*"});
    page.openSaveSheet();
    EXPECT_EQ(page.newProfileName(), "Desk");
}


// Every name a window takes, through its presenter, follows the store's one rule: the Profiles
// page's save sheet and rename sheet, and the Save as… of the load question every window shows. A
// name composed otherwise than a stored one is that profile (the save asks before it writes over
// it); one with nothing visible or an invisible character is refused with the reason.
TEST_F(ProfilesPresenterTest, EveryNameTheWindowsTakeFollowsTheOneRule) {
    const std::string cafe = "Caf\xC3\xA9";
    ASSERT_TRUE(state.profiles().saveProfile(cafe));
    ASSERT_TRUE(state.profiles().saveProfile("Other"));
    // The buses now differ from what was last saved, so the load further down has to ask instead
    // of loading at once.
    TestWrite::set(state.buses().outputBusConfigs, {ControllerFixture::bus("Left", "sim:l")});
    page.shown();
    // Each row must leave this list as it is, whether its name is refused or its question is
    // answered with no.
    const auto stored = state.profiles().availableProfiles();
    const struct {
        std::string name;
        std::string said;  // what every path says, in part; empty: the save asks over Café
    } rows[] = {
        {"Cafe\xCC\x81", ""},
        {"   ", "the name has nothing visible in it"},
        {"\xE2\x80\x8B", "the name has nothing visible in it"},
        {"Other\xE2\x80\x8B", "the name contains an invisible character (U+200B)"},
        {"\xE2\x80\x8F" "Other", "the name contains an invisible character (U+200F)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.name));
        // Clearing the status first ties the text read below to this path and not to the one
        // before it.
        state.status().dismissError();

        // The save sheet.
        std::optional<widgets::RemovalQuestion> asked;
        page.openSaveSheet();
        page.setNewProfileName(row.name);
        // The callback notes that it was asked and answers false, so a name that matches a stored
        // profile is still not written.
        page.save([&](const widgets::RemovalQuestion& question, std::function<bool(bool)> answered) {
            asked = question;
            answered(false);
        });
        if (row.said.empty()) {
            ASSERT_TRUE(asked.has_value()) << "asks before it writes over the stored one";
            EXPECT_NE(asked->title.find(row.name), std::string::npos) << asked->title;
        } else {
            EXPECT_FALSE(asked.has_value());
            EXPECT_NE(message().find(row.said), std::string::npos) << message();
        }
        page.saveSheetClosed();

        // The rename sheet.
        state.status().dismissError();
        page.beginRename("Other");
        page.setRenameTarget(row.name);
        page.commitRename("Other");
        // For the composed twin the rename refuses with "already exists", where the save sheet
        // asked whether to write over it.
        EXPECT_NE(message().find(row.said.empty() ? "already exists" : row.said), std::string::npos) << message();

        // Save as… of the load question.
        ASSERT_FALSE(page.loadProfile("Other")) << "the changed buses ask first";
        ASSERT_TRUE(page.profileSwitch().pending().has_value());
        // A refused Save as… leaves its reason in saveAsRefusal(), which is read here instead of
        // the status text.
        EXPECT_FALSE(page.profileSwitch().answer(ProfileSwitch::Answer::SaveAs, row.name));
        EXPECT_NE(page.profileSwitch().saveAsRefusal().find(row.said.empty() ? "already exists" : row.said), std::string::npos)
            << page.profileSwitch().saveAsRefusal();
        // Cancel ends the pending question, so the next row's load starts a new one.
        page.profileSwitch().answer(ProfileSwitch::Answer::Cancel);

        EXPECT_EQ(state.profiles().availableProfiles(), stored) << "nothing stored";
    }

    // A file an earlier version stored under the decomposed name is the active row once loaded.
    const std::string decomposed = "Ide\xCC\x81" "e";
    // The literal above is split before its last letter because a hex escape would otherwise take
    // that "e" as another digit. The file is copied straight into the folder, past the controller.
    std::filesystem::copy_file(fixture.profilesDirectory() / "Other.json", fixture.profilesDirectory() / (decomposed + ".json"));
    ASSERT_TRUE(state.profiles().loadProfile(decomposed));
    page.shown();
    EXPECT_TRUE(page.isActive(decomposed));
}

}  // namespace
}  // namespace veltro::testing
