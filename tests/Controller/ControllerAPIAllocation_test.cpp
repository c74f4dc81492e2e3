// Linked with the allocation trap: the per-bus reads of the snapshot rebuild
// allocate nothing.
#include "ControllerTickRig.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Network/LocalAPIGroups.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"

using namespace veltro;
using namespace veltro::testing;

// Needs the trap linked in; without it the counters would stand still and the test would pass for
// nothing, hence the first assertion.
TEST(ControllerAPIAllocation, RenderingLimiterAndPeaksOfEightBusesAllocateNothing) {
    ASSERT_TRUE(realtime::allocationTrapInstalled());
    TickRig f;
    std::vector<OutputBusConfig> buses;
    for (int i = 1; i <= 8; ++i) {
        const std::string uid = "sim:" + std::to_string(i);
        f.addDevice(uid);
        buses.push_back(TickRig::bus("Bus " + std::to_string(i), uid));
    }
    DspAppState& s = f.withBuses(buses);
    f.play(0.5);
    s.processing().startProcessing();
    ASSERT_EQ(s.router().outputBuses().size(), 8u);
    ASSERT_TRUE(f.runUntilPublished());
    f.ticks(6);

    std::vector<Uuid> ids;
    for (const auto& bus : s.buses().outputBusConfigs.get()) ids.push_back(bus.id);
    ids.push_back(Uuid::random());  // no bus: the search finds nothing
    // Fetched before the counters are read, so building the groups is not part of the measurement.
    const APIReadings api = s.apiGroups().readings;
    int rendering = 0;
    float reduction = 0.0f;
    float peaks = 0.0f;

    // The counts are compared with these starting values, not with zero, since earlier work may
    // have raised them.
    const auto allocations = realtime::realtimeAllocationCount();
    const auto releases = realtime::realtimeDeallocationCount();
    realtime::markCurrentThreadRealtime(true);
    for (int round = 0; round < 20; ++round) {
        for (const Uuid& id : ids) {
            rendering += api.buses->busRendering(id) ? 1 : 0;
            reduction += api.buses->busLimiterGainReductionDb(id);
        }
        for (const auto& [id, peak] : api.meters->peaks()) peaks += peak.first + peak.second;
    }
    // The mark comes off before the expectations, which may allocate themselves.
    realtime::markCurrentThreadRealtime(false);
    EXPECT_EQ(realtime::realtimeAllocationCount(), allocations);
    EXPECT_EQ(realtime::realtimeDeallocationCount(), releases);

    // The eight buses answer true in each of the 20 rounds and the unknown ninth id adds nothing:
    // 160. This also shows that the reads went to running outputs and did not return early.
    EXPECT_EQ(rendering, 20 * 8);
    EXPECT_GE(reduction, 0.0f);
    EXPECT_GT(peaks, 0.0f);
}
