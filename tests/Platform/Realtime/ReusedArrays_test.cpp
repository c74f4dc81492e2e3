#include "Platform/Realtime/ReusedArrays.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Realtime/GivenBackArrayZeroing.hpp"

using namespace veltro;

namespace {

bool allZero(const float* values, std::size_t count) {
    return std::all_of(values, values + count, [](float v) { return v == 0.0f; });
}

}  // namespace

// A start after a stop takes back the storage the stop gave back, zeroed as a fresh one, whether
// the zeroing ran in between (off the main thread) or not; another size never gets it.
TEST(ReusedArrays, AnArrayGivenBackIsHandedOutZeroedToTheNextAskOfItsSize) {
    for (const bool zeroedBetween : {false, true}) {
        SCOPED_TRACE(zeroedBetween ? "zeroed in between" : "not zeroed in between");
        const std::size_t count = zeroedBetween ? 100'003 : 100'103;  // sizes no other user asks for
        auto first = zeroedArray<float>(count);
        ASSERT_TRUE(allZero(first.get(), count));
        std::fill_n(first.get(), count, 1.5f);
        const float* storage = first.get();
        first.reset();
        if (zeroedBetween) zeroGivenBackArrays();

        auto other = zeroedArray<float>(count + 1);
        EXPECT_NE(other.get(), storage);
        EXPECT_TRUE(allZero(other.get(), count + 1));

        auto again = zeroedArray<float>(count);
        EXPECT_EQ(again.get(), storage);
        EXPECT_TRUE(allZero(again.get(), count));

        auto doubles = zeroedArray<double>(count / 2);
        EXPECT_TRUE(std::all_of(doubles.get(), doubles.get() + count / 2, [](double v) { return v == 0.0; }));
    }
}

// Arrays given back ask the installed zeroer once until its job runs; the job leaves them zeroed for
// the next asks, and without a zeroer nothing is asked.
TEST(ReusedArrays, GivenBackArraysAreZeroedByTheJobHandedToTheZeroer) {
    std::vector<std::function<void()>> jobs;
    auto zeroing = std::make_unique<GivenBackArrayZeroing>([&](std::function<void()> job) { jobs.push_back(job); });
    constexpr std::size_t kCount = 100'207;
    auto a = zeroedArray<float>(kCount), b = zeroedArray<float>(kCount);
    std::fill_n(a.get(), kCount, 2.0f);
    std::fill_n(b.get(), kCount, 3.0f);
    const float* storage[] = {a.get(), b.get()};
    a.reset();
    b.reset();
    ASSERT_EQ(jobs.size(), 1u);
    jobs.front()();
    for (int i = 0; i < 2; ++i) {
        auto again = zeroedArray<float>(kCount);
        EXPECT_TRUE(again.get() == storage[0] || again.get() == storage[1]);
        EXPECT_TRUE(allZero(again.get(), kCount));
        again.reset();  // given back after the job ran: asks again
    }
    EXPECT_EQ(jobs.size(), 2u);

    zeroing.reset();
    zeroedArray<float>(kCount).reset();
    EXPECT_EQ(jobs.size(), 2u);
}
