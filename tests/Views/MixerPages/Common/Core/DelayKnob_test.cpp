/*
 * Checks the delay knob's reading: no stored delay gives 0, a stored one its own value.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Views/MixerPages/Common/Core/DelayKnob.hpp"

namespace veltro::mixerpages {
namespace {

TEST(DelayKnob, ShowsTheStoredDelay) {
    EXPECT_EQ(delayKnobValue(std::nullopt), 0.0f);
    EXPECT_EQ(delayKnobValue(12.25), 12.25f);
}

}  // namespace
}  // namespace veltro::mixerpages
