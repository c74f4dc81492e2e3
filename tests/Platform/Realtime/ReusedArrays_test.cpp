#include "Platform/Realtime/ReusedArrays.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

using namespace veltro;

namespace {

bool allZero(const float* values, std::size_t count) {
    return std::all_of(values, values + count, [](float v) { return v == 0.0f; });
}

}  // namespace

// A start after a stop takes back the storage the stop gave back, zeroed as a fresh one; another
// size never gets it.
TEST(ReusedArrays, AnArrayGivenBackIsHandedOutZeroedToTheNextAskOfItsSize) {
    constexpr std::size_t kCount = 100'003;  // a size no other user in this program asks for
    auto first = zeroedArray<float>(kCount);
    ASSERT_TRUE(allZero(first.get(), kCount));
    std::fill_n(first.get(), kCount, 1.5f);
    const float* storage = first.get();
    first.reset();

    auto other = zeroedArray<float>(kCount + 1);
    EXPECT_NE(other.get(), storage);
    EXPECT_TRUE(allZero(other.get(), kCount + 1));

    auto again = zeroedArray<float>(kCount);
    EXPECT_EQ(again.get(), storage);
    EXPECT_TRUE(allZero(again.get(), kCount));

    auto doubles = zeroedArray<double>(kCount / 2);
    EXPECT_TRUE(std::all_of(doubles.get(), doubles.get() + kCount / 2, [](double v) { return v == 0.0; }));
}
