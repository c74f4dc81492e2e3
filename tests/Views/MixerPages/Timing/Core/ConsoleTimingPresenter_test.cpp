/*
 * Runs the timing page's presenter on faces taken from the fixture's state and checks what it
 * hands back. One test stores a delay and reads it again from the bus; the other writes the
 * recovery map directly and counts how often `changed` fires.
 */
#include "Views/MixerPages/Timing/Core/ConsoleTimingPresenter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Models/StallRecovery.hpp"
#include "Views/MixerPages/PagePresenterFixture.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

class ConsoleTimingPresenterTest : public PagePresenterTest {
protected:
    ConsoleTimingFaces faces() { return {state.status(), state.buses(), state.meters(), state.stalls()}; }
};

TEST_F(ConsoleTimingPresenterTest, ADelayShowsWhatWasStoredAndAGoneBusKeepsWhatItShowed) {
    ConsoleTimingPresenter page(faces());
    EXPECT_EQ(page.setDelay(stored(1).id, 4.5f, std::nullopt), std::optional<double>(4.5));
    EXPECT_EQ(stored(1).delayMs, std::optional<double>(4.5));
    EXPECT_EQ(stored(0).delayMs, std::nullopt);
    // A random id matches no stored bus, so the call returns its third argument, 1.0, and not the
    // 2.0 that was asked for.
    EXPECT_EQ(page.setDelay(Uuid::random(), 2.0f, std::optional<double>(1.0)), std::optional<double>(1.0));
}

TEST_F(ConsoleTimingPresenterTest, EachCardFindsItsOwnRecoveryAndTheListAndRecoveriesNotify) {
    ConsoleTimingPresenter page(faces());
    int changes = 0;
    auto connection = page.changed.connect([&changes] { ++changes; });
    EXPECT_EQ(page.recovery(stored(0).id), nullptr);
    const StallRecovery recovered{std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000)), "restarted"};
    TestWrite::set(state.stalls().lastStallRecovery, std::map<Uuid, StallRecovery>{{stored(1).id, recovered}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.recovery(stored(0).id), nullptr);
    ASSERT_NE(page.recovery(stored(1).id), nullptr);
    EXPECT_EQ(*page.recovery(stored(1).id), recovered);
    // Storing a delay also fires `changed`, once, although the recovery map is untouched: the
    // count goes from 1 to 2.
    page.setDelay(stored(0).id, 1.0f, std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(page.timing(Uuid::random()), TimingRecord{}) << "a bus without figures reads the empty record";
}

}  // namespace
}  // namespace veltro::testing
