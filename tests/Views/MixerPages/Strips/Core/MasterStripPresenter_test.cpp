/*
 * Checks that a MasterStripPresenter writes level and mute through to the master control it is
 * built over, and that its readout follows both.
 */
#include "Views/MixerPages/Strips/Core/MasterStripPresenter.hpp"

#include <gtest/gtest.h>

#include "Controller/Master/MasterControl.hpp"
#include "Views/MixerPages/PagePresenterFixture.hpp"

namespace veltro::testing {
namespace {

class MasterStripPresenterTest : public PagePresenterTest {};

TEST_F(MasterStripPresenterTest, TheReadoutFollowsTheMasterLevelAndMute) {
    MasterStripPresenter strip(state.master());
    int changes = 0;
    auto connection = strip.changed.connect([&changes] { ++changes; });
    strip.setLevel(-10.0f);
    EXPECT_EQ(state.master().masterVolumeDb.get(), -10.0f);
    EXPECT_EQ(strip.readout(), mixerpages::masterReadout(-10.0f, false));
    strip.toggleMute();
    EXPECT_TRUE(strip.muted());
    EXPECT_EQ(strip.readout(), mixerpages::masterReadout(-10.0f, true));
    EXPECT_TRUE(strip.readout().muted);
    // One notification for `setLevel` and one for `toggleMute`.
    EXPECT_EQ(changes, 2);
    // Muting changes the readout but leaves the level itself in place.
    EXPECT_EQ(strip.level(), -10.0f);
}

}  // namespace
}  // namespace veltro::testing
