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

class ProfilesPresenterTest : public ::testing::Test {
protected:
    ProfilesPresenterTest() : state(fixture.makeController()) {
        countingReadings = page.rowsChanged.connect([this] { ++readings; });
    }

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
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    EXPECT_TRUE(page.summaries().empty()) << "nothing is read before the page shows";
    page.shown();
    EXPECT_EQ(listed(), std::vector<std::string>{"Desk*"});

    page.hidden();
    ASSERT_TRUE(state.profiles().saveProfile("Sofa"));
    EXPECT_EQ(listed(), std::vector<std::string>{"Desk"}) << "hidden: the old reading, the new active name";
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
    for (const std::string unchanged : {"", "Desk"}) {
        page.setRenameTarget(unchanged);
        EXPECT_FALSE(page.commitRename("Desk")) << "'" << unchanged << "' keeps the sheet open";
        EXPECT_EQ(message(), "(none)");
    }
    page.setRenameTarget("Other");
    EXPECT_TRUE(page.commitRename("Desk"));
    EXPECT_EQ(message(), std::string(profiles::kProfilesTexts.renameFailed) + ": a profile named 'Other' already exists");
    EXPECT_EQ(page.renameSource(), std::nullopt);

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

TEST_F(ProfilesPresenterTest, TheSaveSheetOpensWithTheActiveNameAndClosesOnlyOnAWrite) {
    page.shown();
    page.openSaveSheet();
    EXPECT_TRUE(page.showSaveSheet());
    EXPECT_EQ(page.newProfileName(), "");
    EXPECT_FALSE(page.save()) << "an empty name";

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

}  // namespace
}  // namespace veltro::testing
