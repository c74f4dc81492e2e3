/*
 * Pins down when a `changed` signal fires. Observable::set compares first and returns whether the
 * value changed, while setAlways, mutate and an AlwaysNotifying set notify even when the value
 * stays the same.
 */
#include <gtest/gtest.h>

#include "Platform/Async/Observable.hpp"

using namespace veltro;

TEST(Observable, NotifiesOnlyOnRealChange) {
    Observable<double> volume(0.0);
    std::vector<double> seen;
    auto watching = volume.changed.connect([&](const double& v) { seen.push_back(v); });
    EXPECT_FALSE(volume.set(0.0));
    EXPECT_TRUE(volume.set(-6.0));
    volume.setAlways(-6.0);
    EXPECT_EQ(seen, (std::vector<double>{-6.0, -6.0}));
}

TEST(Observable, InPlaceChangesAndAlwaysNotifyingWritesNotifyEveryTime) {
    Observable<bool> muted(false);
    AlwaysNotifying<std::vector<int>> list(std::vector<int>{1});
    int mutedSeen = 0, listSeen = 0;
    auto watchingMuted = muted.changed.connect([&](const bool&) { ++mutedSeen; });
    auto watchingList = list.changed.connect([&](const std::vector<int>&) { ++listSeen; });
    // Two flips bring the value back to false, so a count of 2 shows one notice per call.
    muted.mutate([](bool& m) { m = !m; });
    muted.mutate([](bool& m) { m = !m; });
    list.set({1});
    list.mutate([](std::vector<int>&) {});
    EXPECT_FALSE(muted.get());
    EXPECT_EQ(mutedSeen, 2);
    EXPECT_EQ(listSeen, 2);
}
