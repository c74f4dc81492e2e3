#include "Views/MixerPages/Common/Core/LockWord.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Controller/ControllerReadModel.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

using State = LockWord::State;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LockWord, FirstMatchingRuleWins) {
    const struct {
        bool stalled, rendering;
        double target, measured;
        State state;
    } cases[] = {
        {true, true, 40.0, 40.0, State::Stalled},    {false, true, 40.0, 40.25, State::Locked},
        {false, true, 40.0, 40.26, State::Acquiring}, {false, true, 40.0, 39.75, State::Locked},
        {false, true, 0.0, 0.0, State::Acquiring},    {false, true, 0.0, 0.2, State::Locked},
        {false, false, 40.0, 40.0, State::NoOutput},  {false, true, kNaN, 40.0, State::Acquiring},
        {false, true, 40.0, kNaN, State::Acquiring},  {false, false, kNaN, kNaN, State::NoOutput},
        {false, true, 40.0, -40.0, State::Acquiring},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lockWord(c.stalled, c.rendering, c.target, c.measured).state, c.state)
            << c.stalled << c.rendering << " " << c.target << " " << c.measured;
    }
}

TEST(LockWord, WordsAndColours) {
    EXPECT_EQ(lockWord(true, false, 0, 0), (LockWord{State::Stalled, "STALLED", ColorRole::Red}));
    EXPECT_EQ(lockWord(false, true, 1, 1), (LockWord{State::Locked, "LOCKED", ColorRole::Green}));
    EXPECT_EQ(lockWord(false, true, 0, 0), (LockWord{State::Acquiring, "ACQUIRING", ColorRole::Orange}));
    EXPECT_EQ(lockWord(false, false, 0, 0), (LockWord{State::NoOutput, "NO OUTPUT", ColorRole::Orange}));
}

TEST(LockWord, ReadsTheBusRecordFromTheController) {
    testing::ControllerFixture machine;
    DspAppState& state = machine.makeController();
    const Uuid bus = Uuid::random();

    // No record: acquiring while rendering, no output otherwise, stalled when stalled.
    EXPECT_EQ(lockWordFor(state.readModel(), bus).state, State::NoOutput);
    DspAppStateTestAccess::meters(state).renderingBuses = {bus};
    EXPECT_EQ(lockWordFor(state.readModel(), bus).state, State::Acquiring);

    const struct {
        const char* name;
        TimingRecord record;
        State state;
    } records[] = {
        {"within a quarter millisecond", {.latencyTargetMs = 40.0, .latencyMeasuredMs = 40.1}, State::Locked},
        {"whole numbers", {.latencyTargetMs = std::int64_t{40}, .latencyMeasuredMs = std::int64_t{40}}, State::Locked},
        {"no target reads as zero", {.latencyMeasuredMs = 0.2}, State::Locked},
        {"no measurement", {.latencyTargetMs = 40.0}, State::Acquiring},
        {"no target, too far from zero", {.latencyMeasuredMs = 0.3}, State::Acquiring},
        {"empty", {}, State::Acquiring},
    };
    for (const auto& r : records) {
        DspAppStateTestAccess::meters(state).consoleTiming = {{bus, r.record}};
        EXPECT_EQ(lockWordFor(state.readModel(), bus).state, r.state) << r.name;
    }
    TestWrite::set(state.stalls().stalledBuses, {bus});
    EXPECT_EQ(lockWordFor(state.readModel(), bus).state, State::Stalled);
    TestWrite::set(state.stalls().stalledBuses, {});
    DspAppStateTestAccess::meters(state).renderingBuses.clear();
    EXPECT_EQ(lockWordFor(state.readModel(), bus).state, State::NoOutput);
}

}  // namespace
}  // namespace veltro
