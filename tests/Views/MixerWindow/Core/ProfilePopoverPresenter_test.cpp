/*
 * Checks the presenter of the profile popover on a controller made by the fixture. Rows come from
 * the last `reread`, so the tests call it after storing profiles and before looking at the list.
 * Choosing a row either loads the profile at once or leaves a pending switch when there are
 * unsaved changes.
 */
#include "Views/MixerWindow/Core/ProfilePopoverPresenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class ProfilePopoverPresenterTest : public ::testing::Test {
protected:
    ProfilePopoverPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    // Has to be declared before `state`, which is bound to what this object makes while the
    // members are initialised.
    ControllerFixture fixture;
    DspAppState& state;
};

// The list is what the store held at the last reading; "Save Current" stores under the active name,
// and with none active stores nothing (the view asks a name).
TEST_F(ProfilePopoverPresenterTest, TheListIsReadOnRequestAndSaveCurrentUsesTheActiveName) {
    ProfilePopoverPresenter popover(state.profiles(), state.profiles());
    popover.reread();
    EXPECT_TRUE(popover.rows().empty());

    EXPECT_FALSE(popover.saveCurrent()) << "no active profile: a name is to be asked";
    ASSERT_TRUE(state.profiles().saveProfile("Hall"));
    EXPECT_TRUE(popover.profiles().empty()) << "not read again yet";
    popover.reread();
    EXPECT_EQ(popover.profiles(), std::vector<std::string>{"Hall"});

    int changes = 0;
    auto connection = popover.activeChanged.connect([&changes] { ++changes; });
    // Names "Club" active although no such profile is stored; the save below creates it, which is
    // why two rows are expected after the next reading.
    TestWrite::set(state.profiles().activeProfileName, "Club");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(popover.saveCurrent());
    popover.reread();
    const std::vector<mixerwindow::PopoverRow> rows = popover.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_EQ(row.active, row.name == "Club") << row.name;
}

TEST_F(ProfilePopoverPresenterTest, ChoosingARowLoadsItOrWaitsForTheQuestion) {
    ProfilePopoverPresenter popover(state.profiles(), state.profiles());
    ASSERT_TRUE(state.profiles().saveProfile("Club"));
    ASSERT_TRUE(state.profiles().saveProfile("Hall"));
    popover.reread();
    EXPECT_TRUE(popover.choose("Hall"));
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Hall"));
    EXPECT_FALSE(popover.profileSwitch().pending().has_value());

    TestWrite::set(state.profiles().activeProfileModified, true);
    EXPECT_FALSE(popover.choose("Club")) << "unsaved changes ask first";
    ASSERT_TRUE(popover.profileSwitch().pending().has_value());
    EXPECT_EQ(popover.profileSwitch().pending()->target, "Club");
    // While the question is open nothing is loaded: "Hall" stays active and "Club" is just the
    // target that waits.
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Hall"));
}

}  // namespace
}  // namespace veltro::testing
