#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/ProfileManager.hpp"
#include "support/TestWrite.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro::testing {
namespace {

class ProfileSwitchTest : public ::testing::Test {
protected:
    ProfileSwitchTest() : state(fixture.makeController()) {
        TestWrite::set(state.buses().outputBusConfigs, {OutputBusConfig("Couch bus", "sim:couch")});
        EXPECT_TRUE(state.profiles().saveProfile("Couch"));
        TestWrite::set(state.buses().outputBusConfigs, {OutputBusConfig("Desk bus", "sim:desk")});
        EXPECT_TRUE(state.profiles().saveProfile("Desk"));
        state.buses().updateBusName(state.buses().outputBusConfigs.get().at(0).id, "Edited");
    }

    ControllerFixture fixture;
    DspAppState& state;
    ProfileSwitch profileSwitch{profileSwitchProfiles(state.profiles(), state.profiles())};
};

// A save that cannot be written loads nothing: the changes stay, the question is gone and the
// controller says why.
TEST_F(ProfileSwitchTest, AFailedSaveKeepsTheChangesAndLoadsNothing) {
    ASSERT_FALSE(profileSwitch.request("Couch"));
    fixture.failProfileWrites = true;
    EXPECT_FALSE(profileSwitch.answer(ProfileSwitch::Answer::Save));
    EXPECT_FALSE(profileSwitch.pending());
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, "Edited");
    EXPECT_TRUE(state.profiles().activeProfileModified.get());
    EXPECT_TRUE(state.status().errorMessage.get().has_value());
}

// The last request is the one asked about; an answer with nothing waiting does nothing, and the
// active profile asked for again is asked about too (loading it would replace the changes).
TEST_F(ProfileSwitchTest, TheLastRequestWinsAndReloadingTheActiveProfileAsksAsWell) {
    EXPECT_FALSE(profileSwitch.request("Couch"));
    EXPECT_FALSE(profileSwitch.request("Desk"));
    ASSERT_EQ(profileSwitch.pending(), (std::optional<ProfileSwitch::Question>(ProfileSwitch::Question{"Desk", "Desk"})));
    EXPECT_EQ(ProfileSwitch::questionText(*profileSwitch.pending()), "Save changes to 'Desk'?");
    EXPECT_TRUE(profileSwitch.answer(ProfileSwitch::Answer::Discard));
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, "Desk bus");
    EXPECT_FALSE(profileSwitch.answer(ProfileSwitch::Answer::Discard)) << "nothing waits";
}

// Without an active profile the setup is held by none: a load asks to save it as a profile first.
// A Save as… name that cannot be used keeps the question waiting and says why; a free one stores
// the setup under it, then loads. An empty bus list has nothing to lose and loads at once.
TEST_F(ProfileSwitchTest, WithoutAnActiveProfileSaveAsTakesOnlyAFreeName) {
    TestWrite::set(state.profiles().activeProfileName, std::nullopt);
    ASSERT_FALSE(profileSwitch.request("Couch"));
    ASSERT_EQ(profileSwitch.pending(), (std::optional<ProfileSwitch::Question>(ProfileSwitch::Question{std::nullopt, "Couch"})));
    EXPECT_EQ(ProfileSwitch::questionText(*profileSwitch.pending()), "Save the current setup as a profile first?");
    EXPECT_EQ(profileSwitch.suggestedName(), "Unsaved setup");
    const struct {
        const char* name;
        const char* refusal;
    } refused[] = {
        {"Couch", "A profile named 'Couch' already exists"},
        {"", "Invalid profile name: the name is empty"},
        {"a/b", "Invalid profile name: the name contains \"/\""},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(profileSwitch.answer(ProfileSwitch::Answer::SaveAs, r.name));
        EXPECT_EQ(profileSwitch.saveAsRefusal(), r.refusal);
        EXPECT_TRUE(profileSwitch.pending()) << "still asking";
        EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, "Edited");
    }
    EXPECT_TRUE(profileSwitch.answer(ProfileSwitch::Answer::SaveAs, "Tuned"));
    EXPECT_EQ(state.profileManager().load("Tuned")->outputBuses.at(0).name, "Edited");
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Couch"));
    EXPECT_EQ(state.buses().outputBusConfigs.get().at(0).name, "Couch bus");

    TestWrite::set(state.profiles().activeProfileName, std::nullopt);
    EXPECT_FALSE(profileSwitch.request("Desk")) << "the Couch buses are held by no active profile";
    EXPECT_TRUE(profileSwitch.answer(ProfileSwitch::Answer::Cancel) == false && !profileSwitch.pending());
    TestWrite::set(state.buses().outputBusConfigs, {});
    EXPECT_TRUE(profileSwitch.request("Desk")) << "no bus: nothing to lose";
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Desk"));
}

// The master level counts as what the profile holds: changed alone it is asked about, and named.
TEST_F(ProfileSwitchTest, AChangedMasterAloneIsAskedAboutAndNamed) {
    state.buses().updateBusName(state.buses().outputBusConfigs.get().at(0).id, "Desk bus");
    ASSERT_FALSE(state.profiles().activeProfileModified.get());
    state.master().setMasterVolume(-11.0f);
    ASSERT_FALSE(profileSwitch.request("Couch"));
    const ProfileSwitch::Question asked = *profileSwitch.pending();
    EXPECT_FALSE(asked.busesChanged);
    EXPECT_TRUE(asked.masterChanged);
    EXPECT_EQ(ProfileSwitch::questionText(asked), "Save the changed master level to 'Desk'?");
    EXPECT_EQ(ProfileSwitch::detailText(asked),
              "The master level was changed since 'Desk' was loaded or saved. Loading 'Couch' replaces it unless it is saved.");
    EXPECT_TRUE(profileSwitch.answer(ProfileSwitch::Answer::Save));
    EXPECT_EQ(state.profileManager().load("Desk")->masterVolumeDb, -11.0f);
}

// A waiting question follows its reason: a bus edit beside the master names both; a save made
// another way meanwhile drops it (nothing loads); each is told through pendingChanged.
TEST_F(ProfileSwitchTest, AWaitingQuestionFollowsItsReasonAndGoesWhenTheSetupIsSaved) {
    int told = 0;
    auto connection = profileSwitch.pendingChanged.connect([&told] { ++told; });
    ASSERT_FALSE(profileSwitch.request("Couch"));
    state.master().setMasterVolume(-11.0f);
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(profileSwitch.pending());
    EXPECT_EQ(ProfileSwitch::questionText(*profileSwitch.pending()), "Save the changed buses and master level to 'Desk'?");
    ASSERT_TRUE(state.profiles().saveProfile("Desk"));
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(profileSwitch.pending());
    EXPECT_EQ(state.profiles().activeProfileName.get(), std::optional<std::string>("Desk")) << "nothing loaded";
    EXPECT_FALSE(profileSwitch.answer(ProfileSwitch::Answer::Discard)) << "nothing waits";
    connection.disconnect();
}

}  // namespace
}  // namespace veltro::testing
