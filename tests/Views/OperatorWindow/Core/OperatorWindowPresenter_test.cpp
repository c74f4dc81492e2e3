#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class OperatorWindowPresenterTest : public ::testing::Test {
protected:
    OperatorWindowPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    OperatorWindowPresenter::Faces faces() {
        return {state.status(), state.processing(), state.master(), state.profiles(), state.operatorWindow()};
    }
    // The slots on the seven values the frame follows.
    std::vector<std::size_t> slots() {
        return {state.status().isProcessing.changed.size(),        state.master().isABComparing.changed.size(),
                state.master().isMasterMuted.changed.size(),       state.master().masterVolumeDb.changed.size(),
                state.profiles().activeProfileName.changed.size(), state.profiles().activeProfileModified.changed.size(),
                state.operatorWindow().selectedOperatorTab.changed.size()};
    }

    ControllerFixture fixture;
    DspAppState& state;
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
        TestWrite::set(state.operatorWindow().selectedOperatorTab, c.before);
        int writes = 0;
        auto id = state.operatorWindow().selectedOperatorTab.changed.connect([&](const OperatorTab&) { ++writes; });
        OperatorWindowPresenter frame(faces(), c.initial);
        EXPECT_EQ(state.operatorWindow().selectedOperatorTab.get(), c.after);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(frame.shownTabIndex(), std::optional<int>(static_cast<int>(c.after)));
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
        TestWrite::set(state.operatorWindow().selectedOperatorTab, c.before);
        announced = 0;
        EXPECT_EQ(frame.selectTab(c.chosen), c.written) << c.chosen;
        EXPECT_EQ(state.operatorWindow().selectedOperatorTab.get(), c.after) << c.chosen;
        EXPECT_EQ(announced, c.written ? 1 : 0) << c.chosen;
    }
}

TEST_F(OperatorWindowPresenterTest, TheShownTabFollowsEveryWriterAndATabOutsideTheTableShowsNone) {
    using enum OperatorTab;
    OperatorWindowPresenter frame(faces(), std::nullopt);
    int announced = 0;
    auto connection2 = frame.tabChanged.connect([&] { ++announced; });
    for (OperatorTab tab : {Measure, Settings, Routing, ParametricEQ}) {
        state.operatorWindow().selectOperatorTab(tab);  // another view, or the mixer's EQ button
        EXPECT_EQ(frame.shownTabIndex(), std::optional<int>(static_cast<int>(tab)));
    }
    EXPECT_EQ(announced, 4);
    state.operatorWindow().selectOperatorTab(ParametricEQ);
    EXPECT_EQ(announced, 4) << "the same tab again is no change";
    TestWrite::set(state.operatorWindow().selectedOperatorTab, static_cast<OperatorTab>(9));
    EXPECT_EQ(frame.shownTabIndex(), std::nullopt);
    EXPECT_EQ(announced, 5);
}

TEST_F(OperatorWindowPresenterTest, TheToolbarLookIsTheRuleOnTheControllersValuesAndEachChangeIsAnnounced) {
    operatorwindow::OperatorToolbarTexts texts = operatorwindow::kOperatorToolbarTexts;
    texts.stopped = "Idle";
    OperatorWindowPresenter frame(faces(), std::nullopt, texts);
    int announced = 0;
    auto connection3 = frame.toolbarChanged.connect([&] { ++announced; });
    const auto expected = [&] {
        return operatorwindow::toolbarLook({state.status().isProcessing.get(), state.master().isABComparing.get(),
                                            state.master().isMasterMuted.get(), state.master().masterVolumeDb.get(),
                                            state.profiles().activeProfileName.get(),
                                            state.profiles().activeProfileModified.get()},
                                           texts);
    };
    EXPECT_EQ(frame.toolbarLook(), expected());
    EXPECT_EQ(frame.toolbarLook().statusText, "Idle") << "the handed texts";

    const struct {
        const char* change;
        std::function<void()> write;
    } cases[] = {
        {"processing", [&] { TestWrite::set(state.status().isProcessing, true); }},
        {"comparison", [&] { TestWrite::set(state.master().isABComparing, !state.master().isABComparing.get()); }},
        {"mute", [&] { TestWrite::set(state.master().isMasterMuted, true); }},
        {"level", [&] { TestWrite::set(state.master().masterVolumeDb, -12.5f); }},
        {"profile", [&] { TestWrite::set(state.profiles().activeProfileName, std::optional<std::string>("Evening")); }},
        {"modified", [&] { TestWrite::set(state.profiles().activeProfileModified, true); }},
    };
    for (const auto& c : cases) {
        announced = 0;
        c.write();
        EXPECT_EQ(announced, 1) << c.change;
        EXPECT_EQ(frame.toolbarLook(), expected()) << c.change;
    }
    EXPECT_EQ(frame.masterVolumeDb(), -12.5);
    EXPECT_EQ(frame.toolbarLook().profileName.has_value(), true);
}

TEST_F(OperatorWindowPresenterTest, TheActionsReachTheControllerAndReadItWhenTheyRun) {
    OperatorWindowPresenter frame(faces(), std::nullopt);
    frame.transport().setMasterVolume(-20.0);
    EXPECT_EQ(state.master().masterVolumeDb.get(), -20.0f);

    const bool muted = state.master().isMasterMuted.get();
    frame.transport().toggleMasterMute();
    EXPECT_NE(state.master().isMasterMuted.get(), muted);
    TestWrite::set(state.master().isMasterMuted, false);  // written elsewhere since
    frame.transport().toggleMasterMute();
    EXPECT_TRUE(state.master().isMasterMuted.get()) << "the toggle reads the controller, not what was shown";

    ASSERT_FALSE(state.status().isProcessing.get());
    const bool comparing = state.master().isABComparing.get();
    frame.transport().toggleABCompare();
    EXPECT_NE(state.master().isABComparing.get(), comparing) << "also while stopped";

    // With no bus to run, a start is refused with the controller's words.
    frame.transport().toggleProcessing();
    EXPECT_FALSE(state.status().isProcessing.get());
    EXPECT_TRUE(state.status().errorMessage.get().has_value());
}

TEST_F(OperatorWindowPresenterTest, APresenterGoneLeavesNothingConnected) {
    using enum OperatorTab;
    const std::vector<std::size_t> before = slots();
    {
        OperatorWindowPresenter frame(faces(), Measure);
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(slots()[i], before[i] + 1) << i;
    }
    EXPECT_EQ(slots(), before);
    TestWrite::set(state.master().isMasterMuted, true);
    state.operatorWindow().selectOperatorTab(Profiles);
}

}  // namespace
}  // namespace veltro::testing
