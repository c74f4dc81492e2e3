/*
 * Checks the mixer page's presenter without any widgets, by calling its operations and reading the
 * result back from the controller faces it was built on. Bus operations are checked against the
 * stored bus configurations, EQ navigation against the selection and the operator window, and the
 * master column against its composed texts and its change signal. Some conditions, such as a
 * safety mute or running processing, are written straight into the state through TestWrite, so no
 * audio has to run.
 */
#include "Views/MixerPages/Core/ConsoleMixerPresenter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "PagePresenterFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class ConsoleMixerPresenterTest : public PagePresenterTest {
protected:
    // The faces are passed by position, so their order here must match the one in
    // ConsoleMixerFaces.
    ConsoleMixerFaces faces() {
        return {state.status(), state.buses(), state.master(),        state.meters(),
                state.stalls(), state.operatorWindow(), state.readModel()};
    }
};

// Each strip control changes its own bus and no other.
TEST_F(ConsoleMixerPresenterTest, EachStripOperationChangesTheBusItNames) {
    ConsoleMixerPresenter page(faces());
    const Uuid right = stored(1).id;
    // One row pairs an operation on the right bus with a check that its field has changed.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool(const OutputBusConfig&)> changed;
    };
    // Values such as -7.5 and 3.25 are exact in binary, so they can be compared with == even
    // across float and double.
    const Case cases[] = {
        {"level", [&] { page.setBusLevel(right, -7.5f); }, [](const auto& b) { return b.volumeDb == -7.5f; }},
        {"delay", [&] { page.setBusDelay(right, 3.25f); }, [](const auto& b) { return b.delayMs == std::optional<double>(3.25); }},
        {"mute", [&] { page.toggleBusMute(right); }, [](const auto& b) { return b.isMuted; }},
        {"solo", [&] { page.toggleBusSolo(right); }, [](const auto& b) { return b.isSoloed; }},
        {"polarity", [&] { page.setBusPolarity(right, true); }, [](const auto& b) { return b.polarityInverted; }},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because the operations run one after another on the same state
        // without a reset.
        const OutputBusConfig leftBefore = stored(0);
        c.act();
        EXPECT_TRUE(c.changed(stored(1))) << c.what;
        EXPECT_EQ(stored(0), leftBefore) << c.what << " leaves the other bus";
        EXPECT_EQ(page.bus(right)->id, right);
    }
    EXPECT_EQ(page.bus(Uuid::random()), nullptr);
}

TEST_F(ConsoleMixerPresenterTest, TheEQButtonSelectsTheBusAndShowsTheEQPage) {
    ConsoleMixerPresenter page(faces());
    page.openBusEQ(stored(1).id);
    EXPECT_EQ(state.buses().selectedBusId.get(), std::optional<Uuid>(stored(1).id));
    EXPECT_EQ(state.operatorWindow().mixerPage.get(), MixerPage::EQ);
}

TEST_F(ConsoleMixerPresenterTest, OnlyASafetyMuteExplainsItself) {
    ConsoleMixerPresenter page(faces());
    EXPECT_EQ(page.muteHelp(stored(0)), std::nullopt) << "not muted";
    page.toggleBusMute(stored(0).id);
    EXPECT_EQ(page.muteHelp(stored(0)), std::nullopt) << "muted by the user";
    // The bus is still muted from the toggle above. Only its entry in the safety set changes, so
    // the note must come from that set and not from the mute flag.
    TestWrite::set(state.buses().safetyMutedBuses, {stored(0).id});
    EXPECT_EQ(page.muteHelp(stored(0)), BusEditor::safetyMuteNote("Left") + ". Click M to unmute.");
}

TEST_F(ConsoleMixerPresenterTest, TheMasterColumnFollowsProcessingLevelMuteAndBusCount) {
    ConsoleMixerPresenter page(faces());
    int changes = 0;
    // Connected after construction, so only later notifications are counted.
    auto connection = page.masterChanged.connect([&changes] { ++changes; });
    // The level text is taken from the presenter itself, which leaves it out of the comparison.
    EXPECT_EQ(page.master(), (ConsoleMixerPresenter::MasterLook{"STOPPED", page.master().level, "MUTE", "2 OUTPUT BUSES"}));
    TestWrite::set(state.status().isProcessing, true);
    page.setMasterLevel(-12.0f);
    page.toggleMasterMute();
    // One notification for each of the three changes: processing, level and mute.
    EXPECT_EQ(changes, 3);
    const ConsoleMixerPresenter::MasterLook look = page.master();
    EXPECT_EQ(look.state, "PROCESSING");
    EXPECT_EQ(look.mute, "UNMUTE");
    EXPECT_EQ(page.masterLevel(), -12.0f);
    page.panic();
    EXPECT_TRUE(state.master().isPanicActive.get());
}

}  // namespace
}  // namespace veltro::testing
