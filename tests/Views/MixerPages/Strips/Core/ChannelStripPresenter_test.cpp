/*
 * Drives a ChannelStripPresenter over one of the fixture's stored buses and checks both
 * directions: what it derives from the shared controller state, and what its actions write back to
 * the bus, the error message and the operator window. `stored(i)` is called again for each
 * expectation so that it is compared after the action. A strip works from the bus it was handed,
 * and the solo test passes it the newer configuration through `setBus` before reading the result.
 */
#include "Views/MixerPages/Strips/Core/ChannelStripPresenter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Views/MixerPages/PagePresenterFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class ChannelStripPresenterTest : public PagePresenterTest {
protected:
    ChannelStripPresenter::Faces faces() {
        return {state.status(), state.buses(), state.stalls(), state.operatorWindow()};
    }
};

TEST_F(ChannelStripPresenterTest, AnotherBusSoloedSilencesTheStripAndAStallIsItsOwn) {
    ChannelStripPresenter left(faces(), stored(0));
    int changes = 0;
    auto connection = left.changed.connect([&changes] { ++changes; });
    EXPECT_FALSE(left.isSilenced());
    EXPECT_FALSE(left.isStalled());

    state.buses().toggleBusSolo(stored(1).id);
    // Only a lower bound, because the test does not fix how many notifications a solo toggle
    // causes.
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(left.isSilenced()) << "the right bus is soloed";
    left.toggleSolo();
    // Both buses are soloed by now. The strip is given its updated configuration first, so that
    // `isSilenced` judges a soloed bus.
    left.setBus(stored(0));
    EXPECT_FALSE(left.isSilenced()) << "a soloed bus plays";

    // The solo steps leave an unspecified count, so the stall is measured from here: exactly one
    // notification, even though the stalled bus is not this strip's.
    const int before = changes;
    TestWrite::set(state.stalls().stalledBuses, {stored(1).id});
    EXPECT_EQ(changes, before + 1);
    EXPECT_FALSE(left.isStalled()) << "another bus's stall";
    TestWrite::set(state.stalls().stalledBuses, {stored(0).id});
    EXPECT_TRUE(left.isStalled());
}

TEST_F(ChannelStripPresenterTest, ARenameTakesAnAcceptedNameAndReportsARefusedOne) {
    const struct {
        std::string typed;
        std::string name;
        bool reported;
    } cases[] = {
        {"Desk", "Desk", false},
        {"   ", "Desk", true},
        {std::string(201, 'x'), "Desk", true},
        {"Desk two", "Desk two", false},
    };
    // The rows share one stored bus and depend on their order: the blank and the 201-character
    // names are refused, so both leave the "Desk" accepted by the first row.
    for (const auto& c : cases) {
        ChannelStripPresenter strip(faces(), stored(0));
        // Clears the error of the row before; otherwise the accepted "Desk two" would seem to have
        // been reported.
        state.status().dismissError();
        strip.startRenaming();
        EXPECT_TRUE(strip.isRenaming());
        strip.submitName(c.typed);
        EXPECT_FALSE(strip.isRenaming()) << c.typed;
        EXPECT_EQ(stored(0).name, c.name) << c.typed;
        EXPECT_EQ(state.status().errorMessage.get().has_value(), c.reported) << c.typed;
    }
}

TEST_F(ChannelStripPresenterTest, TheLevelMuteAndEQGoToItsOwnBus) {
    ChannelStripPresenter right(faces(), stored(1));
    right.setLevel(-9.0f);
    right.toggleMute();
    EXPECT_EQ(stored(1).volumeDb, -9.0f);
    EXPECT_TRUE(stored(1).isMuted);
    EXPECT_EQ(stored(0).volumeDb, 0.0f);
    EXPECT_FALSE(stored(0).isMuted);

    right.openEQ();
    EXPECT_EQ(state.buses().selectedBusId.get(), std::optional<Uuid>(stored(1).id));
    EXPECT_EQ(state.operatorWindow().selectedOperatorTab.get(), OperatorTab::ParametricEQ);
}

}  // namespace
}  // namespace veltro::testing
