/*
 * Tests the presenter between the owners of the application state and the operator window, using
 * fake owners in place of the controller. State flows one way through changed signals: a write to
 * an owner makes the presenter announce a tab or toolbar change, and its getters then give the new
 * result. User actions flow back through selectTab and transport(), which write to the owners. The
 * tests count writes and announcements, since a superfluous one is as wrong as a missing one, and
 * finally check that the connections end with the presenter.
 */
#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Views/FakeOwners.hpp"

namespace veltro::testing {
namespace {

// The presenter works on the fakes held here, so a test's presenter has to be a local: it is then
// destroyed before the owners it is connected to.
class OperatorWindowPresenterTest : public ::testing::Test {
protected:
    OperatorWindowPresenter::Faces faces() {
        // One fake master fills both the third and the fourth place, so a write made through
        // either is seen in the same object.
        return {owners.status, owners.processing, owners.master, owners.master, owners.profiles, owners.window};
    }
    // The slots on the seven values the frame follows.
    std::vector<std::size_t> slots() {
        // Reads the live connection counts. A value the presenter newly follows has to be added
        // here, or a connection left behind on it would go unnoticed.
        return {owners.status.isProcessing.changed.size(),        owners.master.isABComparing.changed.size(),
                owners.master.isMasterMuted.changed.size(),       owners.master.masterVolumeDb.changed.size(),
                owners.profiles.activeProfileName.changed.size(), owners.profiles.activeProfileModified.changed.size(),
                owners.window.selectedOperatorTab.changed.size()};
    }

    FakeOwners owners;
};

TEST_F(OperatorWindowPresenterTest, TheInitialTabIsWrittenOnlyWhenItDiffers) {
    using enum OperatorTab;
    const struct {
        OperatorTab before;
        std::optional<OperatorTab> initial;
        OperatorTab after;
        int writes;
    } cases[] = {{Profiles, std::nullopt, Profiles, 0}, {Profiles, Profiles, Profiles, 0}, {Profiles, Routing, Routing, 1},
                 {Routing, Settings, Settings, 1}};
    for (const auto& c : cases) {
        owners.window.selectedOperatorTab.set(c.before);
        int writes = 0;
        // Connected after the starting tab is set and before the presenter is built, so only
        // writes made by the constructor are counted.
        auto id = owners.window.selectedOperatorTab.changed.connect([&](const OperatorTab&) { ++writes; });
        OperatorWindowPresenter frame(faces(), c.initial);
        EXPECT_EQ(owners.window.selectedOperatorTab.get(), c.after);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(frame.shownTabIndex(), std::optional<int>(static_cast<int>(c.after)));
        // The slot refers to writes, which ends with this iteration, so the connection is cut
        // before the next case sets its starting tab.
        id.disconnect();
    }
}

TEST_F(OperatorWindowPresenterTest, AChosenPlaceIsWrittenOnlyWhenItIsATabNotAlreadySelected) {
    using enum OperatorTab;
    const struct {
        OperatorTab before;
        int chosen;
        bool written;
        OperatorTab after;
    } cases[] = {{Routing, 3, true, Profiles}, {Profiles, 3, false, Profiles}, {Measure, 0, true, Routing},
                 {Measure, 4, true, Settings}, {Measure, -1, false, Measure},  {Measure, 5, false, Measure}};
    OperatorWindowPresenter frame(faces(), std::nullopt);
    int announced = 0;
    auto connection = frame.tabChanged.connect([&] { ++announced; });
    for (const auto& c : cases) {
        owners.window.selectedOperatorTab.set(c.before);
        // Setting the starting tab can itself be announced; clearing the counter afterwards leaves
        // only what selectTab causes.
        announced = 0;
        // The return value says whether a write took place: false for the tab already selected,
        // and also for -1 and 5, just outside the valid 0 to 4.
        EXPECT_EQ(frame.selectTab(c.chosen), c.written) << c.chosen;
        EXPECT_EQ(owners.window.selectedOperatorTab.get(), c.after) << c.chosen;
        EXPECT_EQ(announced, c.written ? 1 : 0) << c.chosen;
    }
}

TEST_F(OperatorWindowPresenterTest, TheShownTabFollowsEveryWriterAndATabOutsideTheTableShowsNone) {
    using enum OperatorTab;
    OperatorWindowPresenter frame(faces(), std::nullopt);
    int announced = 0;
    auto connection2 = frame.tabChanged.connect([&] { ++announced; });
    // No two neighbours in this list are equal, since a repeat would not be announced.
    // ParametricEQ comes last and is selected again below to show just that.
    for (OperatorTab tab : {Measure, Settings, Routing, ParametricEQ}) {
        owners.window.selectOperatorTab(tab);  // another view, or the mixer's EQ button
        EXPECT_EQ(frame.shownTabIndex(), std::optional<int>(static_cast<int>(tab)));
    }
    EXPECT_EQ(announced, 4);
    owners.window.selectOperatorTab(ParametricEQ);
    EXPECT_EQ(announced, 4) << "the same tab again is no change";
    // 9 has no entry in the tab table. The presenter gives no index instead of clamping to a valid
    // tab, yet the change is still announced, which takes the count from 4 to 5.
    owners.window.selectedOperatorTab.set(static_cast<OperatorTab>(9));
    EXPECT_EQ(frame.shownTabIndex(), std::nullopt);
    EXPECT_EQ(announced, 5);
}

TEST_F(OperatorWindowPresenterTest, TheToolbarLookIsTheRuleOnTheControllersValuesAndEachChangeIsAnnounced) {
    operatorwindow::OperatorToolbarTexts texts = operatorwindow::kOperatorToolbarTexts;
    // One text differs from the constants, so a presenter that fell back on them would be caught
    // by the "Idle" check.
    texts.stopped = "Idle";
    OperatorWindowPresenter frame(faces(), std::nullopt, texts);
    int announced = 0;
    auto connection3 = frame.toolbarChanged.connect([&] { ++announced; });
    const auto expected = [&] {
        // Computed anew from the owners at each call, so the expectation moves along with the
        // writes below. The fields must stay in the order of toolbarLook's input.
        return operatorwindow::toolbarLook({owners.status.isProcessing.get(), owners.master.isABComparing.get(),
                                            owners.master.isMasterMuted.get(), owners.master.masterVolumeDb.get(),
                                            owners.profiles.activeProfileName.get(),
                                            owners.profiles.activeProfileModified.get()},
                                           texts);
    };
    EXPECT_EQ(frame.toolbarLook(), expected());
    EXPECT_EQ(frame.toolbarLook().statusText, "Idle") << "the handed texts";

    const struct {
        const char* change;
        std::function<void()> write;
    } cases[] = {
        {"processing", [&] { owners.status.isProcessing.set(true); }},
        {"comparison", [&] { owners.master.isABComparing.set(!owners.master.isABComparing.get()); }},
        {"mute", [&] { owners.master.isMasterMuted.set(true); }},
        {"level", [&] { owners.master.masterVolumeDb.set(-12.5f); }},
        {"profile", [&] { owners.profiles.activeProfileName.set(std::optional<std::string>("Evening")); }},
        {"modified", [&] { owners.profiles.activeProfileModified.set(true); }},
    };
    // The cases share one set of owners and are not reset, so the writes add up. Each has to
    // change its value to be announced, which is why the comparison case inverts what it finds.
    for (const auto& c : cases) {
        announced = 0;
        c.write();
        EXPECT_EQ(announced, 1) << c.change;
        EXPECT_EQ(frame.toolbarLook(), expected()) << c.change;
    }
    // -12.5 is exact in binary floating point, so comparing for equality holds in float and in
    // double.
    EXPECT_EQ(frame.masterVolumeDb(), -12.5);
    EXPECT_EQ(frame.toolbarLook().profileName.has_value(), true);
}

TEST_F(OperatorWindowPresenterTest, TheActionsReachTheControllerAndReadItWhenTheyRun) {
    OperatorWindowPresenter frame(faces(), std::nullopt);
    frame.transport().setMasterVolume(-20.0);
    EXPECT_EQ(owners.master.masterVolumeDb.get(), -20.0f);

    const bool muted = owners.master.isMasterMuted.get();
    frame.transport().toggleMasterMute();
    EXPECT_NE(owners.master.isMasterMuted.get(), muted);
    // Suppose mute began as false: the first toggle makes it true and this write puts it back to
    // false. A toggle inverting a remembered true would now give false; reading the owner gives
    // true.
    owners.master.isMasterMuted.set(false);  // written elsewhere since
    frame.transport().toggleMasterMute();
    EXPECT_TRUE(owners.master.isMasterMuted.get()) << "the toggle reads the controller, not what was shown";

    ASSERT_FALSE(owners.status.isProcessing.get());
    const bool comparing = owners.master.isABComparing.get();
    frame.transport().toggleABCompare();
    EXPECT_NE(owners.master.isABComparing.get(), comparing) << "also while stopped";

    // Start or stop as the owner's state is when the action runs.
    owners.calls.clear();
    // Processing is off, so this asks for a start. The test then sets the state itself, and the
    // same action has to ask for a stop.
    frame.transport().toggleProcessing();
    owners.status.isProcessing.set(true);  // started meanwhile
    frame.transport().toggleProcessing();
    EXPECT_EQ(owners.calls, (OwnerCallLog{"startProcessing", "stopProcessing user"}));
}

TEST_F(OperatorWindowPresenterTest, APresenterGoneLeavesNothingConnected) {
    using enum OperatorTab;
    // A baseline taken before the presenter exists, so the test does not depend on the counts
    // being zero to begin with.
    const std::vector<std::size_t> before = slots();
    {
        OperatorWindowPresenter frame(faces(), Measure);
        // Exactly one connection per followed value; a second one would announce the same change
        // twice.
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(slots()[i], before[i] + 1) << i;
    }
    EXPECT_EQ(slots(), before);
    // Writes to followed values after the presenter is gone: a slot left behind would run here on
    // a destroyed object.
    owners.master.isMasterMuted.set(true);
    owners.window.selectOperatorTab(Profiles);
}

}  // namespace
}  // namespace veltro::testing
