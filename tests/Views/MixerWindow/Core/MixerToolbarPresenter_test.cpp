/*
 * Checks that the mixer toolbar's presenter follows the controller and that its controls act on
 * it. The first test writes the shown values one after another and expects a single `changed` for
 * each, with the new value in the next look. The second goes the other way: it works the transport
 * and reads the master's state afterwards. Both use a controller made by the fixture.
 */
#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class MixerToolbarPresenterTest : public ::testing::Test {
protected:
    MixerToolbarPresenterTest() : state(fixture.makeController()) { DspAppStateTestAccess::stopTick(state); }

    MixerToolbarPresenter::Faces faces() {
        // The master and the profiles are each passed twice, because one controller object fills
        // two of the presenter's faces.
        return {state.status(),   state.processing(), state.master(), state.master(),
                state.profiles(), state.profiles(),   state.operatorWindow()};
    }

    // Has to stay above `state`: the constructor binds that reference to what this object makes,
    // and members are initialised in declaration order.
    ControllerFixture fixture;
    DspAppState& state;
};

// Each shown value, written by its owner, fires `changed` once and is in the next look.
TEST_F(MixerToolbarPresenterTest, TheLookFollowsEachValueItShows) {
    MixerToolbarPresenter toolbar(faces());
    int changes = 0;
    auto connection = toolbar.changed.connect([&changes] { ++changes; });
    // Kept as the starting point: the level and mute cases below compare with it to see that the
    // readout and the symbol changed.
    const mixerwindow::ToolbarLook first = toolbar.look();
    EXPECT_EQ(first, mixerwindow::toolbarLook({}));

    struct Case {
        const char* what;
        std::function<void()> write;
        std::function<bool(const mixerwindow::ToolbarLook&)> shows;
    };
    // The cases run in order on one toolbar and their values stay set. The profile case can
    // therefore expect an empty mark, because the modified flag is written later.
    const Case cases[] = {
        {"processing", [&] { TestWrite::set(state.status().isProcessing, true); },
         [](const auto& look) { return look.showsAB && look.startStopText == "Stop"; }},
        {"comparing", [&] { TestWrite::set(state.master().isABComparing, true); },
         [](const auto& look) { return look.abText == "EQ BYPASSED"; }},
        {"profile", [&] { TestWrite::set(state.profiles().activeProfileName, "Desk"); },
         [](const auto& look) { return look.profileText == "Desk" && look.profileMark.empty(); }},
        // The master level counts in the modified mark, which the controller works out again: the
        // level goes before the mark is written by hand.
        {"level", [&] { TestWrite::set(state.master().masterVolumeDb, -12.0f); },
         [&](const auto& look) { return look.readout != first.readout && toolbar.masterDb() == -12.0f; }},
        {"modified", [&] { TestWrite::set(state.profiles().activeProfileModified, true); },
         [](const auto& look) { return !look.profileMark.empty(); }},
        {"mute", [&] { TestWrite::set(state.master().isMasterMuted, true); },
         [&](const auto& look) { return look.muteSymbol != first.muteSymbol; }},
    };
    for (const Case& c : cases) {
        const int before = changes;
        c.write();
        // Exactly one more, so a value that is announced twice fails as well as one that is not
        // announced.
        EXPECT_EQ(changes, before + 1) << c.what;
        EXPECT_TRUE(c.shows(toolbar.look())) << c.what;
    }
}

TEST_F(MixerToolbarPresenterTest, EachControlCallsItsOperation) {
    MixerToolbarPresenter toolbar(faces());
    toolbar.transport().setMasterVolume(-6.0);
    // The level goes in as a double and is stored as a float; -6 is exact in both, so comparing
    // for equality is sound.
    EXPECT_EQ(state.master().masterVolumeDb.get(), -6.0f);
    toolbar.transport().toggleMasterMute();
    EXPECT_TRUE(state.master().isMasterMuted.get());
    toolbar.transport().toggleMasterMute();
    EXPECT_FALSE(state.master().isMasterMuted.get());
    toolbar.transport().panic();
    EXPECT_TRUE(state.master().isPanicActive.get());
    // The toggles above left the master unmuted, so this mute comes from the panic.
    EXPECT_TRUE(state.master().isMasterMuted.get());
    // Comparing addresses shows that the toolbar hands out the controller's own profile object and
    // not a copy.
    EXPECT_EQ(&toolbar.profiles(), &state.profiles());
}

}  // namespace
}  // namespace veltro::testing
