/*
 * Tests how a bus's stall, waiting, rendering and latency state becomes one status word with its
 * colour. lockWord decides from plain values; lockWordFor collects them by bus id from the stalls,
 * the bus list and the meters, and adds the waiting state. A stall outranks the rest, and latency
 * is compared with its target only for a bus that is rendering.
 */
#include "Views/MixerPages/Common/Core/LockWord.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Views/FakeOwners.hpp"

namespace veltro {
namespace {

using State = LockWord::State;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Locked needs a measured latency above zero and at most 0.25 ms from the target: 40.25 passes,
// 40.26 does not, and 0 against 0 is still acquiring. A NaN on either side reads as acquiring, but
// a stall or missing output is decided before the numbers are looked at.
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

TEST(LockWord, ReadsTheBusFromTheStallsTheBusListAndTheMeters) {
    testing::FakeOwners owners;
    // Reads the fakes afresh at each call, so changing an owner is enough to change the word.
    const auto word = [&](const Uuid& id) { return lockWordFor(owners.stalls, owners.buses, owners.meters, id).state; };
    const Uuid bus = Uuid::random();

    // No record: acquiring while rendering, no output otherwise, stalled when stalled.
    EXPECT_EQ(word(bus), State::NoOutput);
    owners.meters.renderingBuses = {bus};
    EXPECT_EQ(word(bus), State::Acquiring);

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
        // Replaces the whole table, so no row sees the record of the row before.
        owners.meters.consoleTiming = {{bus, r.record}};
        EXPECT_EQ(word(bus), r.state) << r.name;
    }
    // A bus waiting for the next start reads so unless it is stalled; another bus's record is not its own.
    owners.buses.waitingBuses.set({bus});
    // The bus is still rendering with an empty record, which alone would read acquiring; waiting
    // outranks that.
    EXPECT_EQ(word(bus), State::Waiting);
    owners.stalls.stalledBuses.set({bus});
    EXPECT_EQ(word(bus), State::Stalled);
    owners.stalls.stalledBuses.set({});
    owners.buses.waitingBuses.set({});
    owners.meters.renderingBuses.clear();
    EXPECT_EQ(word(bus), State::NoOutput);
    owners.meters.renderingBuses = {bus};
    owners.meters.consoleTiming = {{Uuid::random(), {.latencyTargetMs = 40.0, .latencyMeasuredMs = 40.0}}};
    // The record would read locked if the lookup ignored the bus id.
    EXPECT_EQ(word(bus), State::Acquiring);
}

}  // namespace
}  // namespace veltro
