/*
 * Drives the presenter behind one bus's detail sheet against the stored bus list and reads the
 * results back from that list. The presenter keeps a bus id, looks the bus up again on reread, and
 * its setters write single fields to the store. Crossover edits start from the last reading, so
 * reread has to come between switching the crossover on and editing it.
 */
#include "Views/MixerPages/PagePresenterFixture.hpp"

#include "Views/MixerPages/BusDetail/Core/BusDetailPresenter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {
namespace {

using FilterType = CrossoverConfig::FilterType;

class BusDetailPresenterTest : public PagePresenterTest {};

TEST_F(BusDetailPresenterTest, TheBusIsFoundByIdAtEachReadingAndAGoneBusIsNone) {
    BusDetailPresenter sheet(state.status(), state.buses(), stored(1).id);
    ASSERT_TRUE(sheet.bus().has_value());
    EXPECT_EQ(sheet.bus()->name, "Right");
    int changes = 0;
    auto connection = sheet.changed.connect([&changes] { ++changes; });
    TestWrite::set(state.buses().outputBusConfigs, {stored(1), stored(0)});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sheet.reread()->name, "Right") << "found by id, not by place";
    // The list was swapped above, so stored(1) is now the former first bus and this write drops
    // Right.
    TestWrite::set(state.buses().outputBusConfigs, {stored(1)});
    EXPECT_EQ(sheet.reread(), std::nullopt);
    EXPECT_FALSE(sheet.changeCrossover([](CrossoverConfig& c) { c.order = 8; })) << "nothing to change";
}

// Each control writes its own field of the sheet's bus, the crossover from what the sheet last read.
TEST_F(BusDetailPresenterTest, EachControlWritesItsFieldOfItsBus) {
    // Copied before any write, so the comparison near the end can show a write that reached the
    // wrong bus.
    const OutputBusConfig other = stored(1);
    BusDetailPresenter sheet(state.status(), state.buses(), stored(0).id);
    EXPECT_FALSE(sheet.changeCrossover([](CrossoverConfig& c) { c.order = 8; })) << "no crossover to change";
    sheet.setCrossover(true);
    EXPECT_EQ(stored(0).crossover, std::optional<CrossoverConfig>(mixerpages::switchedOnCrossover()));
    sheet.reread();
    EXPECT_TRUE(sheet.changeCrossover([](CrossoverConfig& c) { c.type = FilterType::highPass; }));
    EXPECT_EQ(stored(0).crossover->type, FilterType::highPass);
    // The edit receives the whole crossover and changes one member, so the switch-on frequency
    // must survive the new type.
    EXPECT_EQ(stored(0).crossover->frequency, mixerpages::switchedOnCrossover().frequency);

    sheet.setDelay(2.5);
    sheet.setPolarity(true);
    sheet.setClip(true);
    EXPECT_EQ(stored(0).delayMs, std::optional<double>(2.5));
    EXPECT_TRUE(stored(0).polarityInverted);
    // Switching the clip on shows up as a cap appearing in the optional field, at the switch-on
    // level.
    EXPECT_EQ(stored(0).outputCapDb, std::optional<float>(mixerpages::kSwitchOnCapDb));
    sheet.setCap(-3.0);
    EXPECT_EQ(stored(0).outputCapDb, std::optional<float>(-3.0f));
    sheet.setLimiter(false);
    EXPECT_FALSE(stored(0).limiterEnabled);
    sheet.setRouting(ChannelRouting::monoSum);
    EXPECT_EQ(stored(0).channelRouting, ChannelRouting::monoSum);
    EXPECT_EQ(stored(1), other) << "the other bus is untouched";

    sheet.selectForEditor();
    EXPECT_EQ(state.buses().selectedBusId.get(), std::optional<Uuid>(stored(0).id));
}

}  // namespace
}  // namespace veltro::testing
