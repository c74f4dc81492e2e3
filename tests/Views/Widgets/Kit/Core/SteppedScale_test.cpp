/*
 * Checks a scale that divides a range into equal steps and converts between a step's index and its
 * value. Both directions accept input outside the range and settle on an end, while a range or
 * step that cannot form a scale is refused at construction.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "Views/Widgets/Kit/Core/SteppedScale.hpp"

namespace veltro {
namespace {

TEST(SteppedScaleTest, ValuesAreTheDecimalsTheStepPromises) {
    struct Row {
        double lower, upper, step;
        int index;
        double value;
    };
    const Row rows[] = {
        {0.0, 20.0, 0.05, 3, 0.15},   {0.5, 20.0, 0.05, 3, 0.65},  {0.5, 5.0, 0.1, 7, 1.2},
        {1.0, 10.0, 0.5, 3, 2.5},     {-60.0, 12.0, 0.5, 1, -59.5}, {20.0, 500.0, 5.0, 3, 35.0},
        {0.0, 20.0, 0.05, 400, 20.0}, {0.0, 20.0, 0.05, 999, 20.0}, {0.0, 1.0, 0.3, 2, 0.6},
    };
    for (const auto& row : rows) {
        const SteppedScale scale(row.lower, row.upper, row.step);
        // Exact equality is intended. In doubles 3 * 0.05 is 0.15000000000000002, so a plain
        // product would fail against 0.15. Index 999 goes past the last step and gives the upper
        // end.
        EXPECT_EQ(scale.valueAt(row.index), row.value) << row.lower << "+" << row.index << "x" << row.step;
    }
    // The count is the number of steps, 20 / 0.05 = 400, so the indices run from 0 to 400
    // inclusive.
    EXPECT_EQ(SteppedScale(0.0, 20.0, 0.05).count(), 400);
    EXPECT_EQ(SteppedScale(1.0, 10.0, 0.5).count(), 18);
}

TEST(SteppedScaleTest, IndexOfGoesToTheNearestStepAndOutsideValuesToTheNearerEnd) {
    const SteppedScale scale(0.0, 20.0, 0.05);
    struct Row {
        double value;
        int index;
    };
    // 0.16 is 3.2 steps up and goes to index 3. NaN has no nearer end and goes to 0, while
    // infinity goes to the last index.
    for (const Row& row : {Row{0.15, 3}, Row{0.16, 3}, Row{45.0, 400}, Row{-3.0, 0}, Row{20.0, 400},
                           Row{std::numeric_limits<double>::quiet_NaN(), 0},
                           Row{std::numeric_limits<double>::infinity(), 400}}) {
        EXPECT_EQ(scale.indexOf(row.value), row.index) << row.value;
    }
}

TEST(SteppedScaleTest, RefusesEmptyRangesAndSteps) {
    EXPECT_THROW(SteppedScale(1.0, 1.0, 0.1), std::invalid_argument);
    EXPECT_THROW(SteppedScale(0.0, 1.0, 0.0), std::invalid_argument);
    EXPECT_THROW(SteppedScale(0.0, std::numeric_limits<double>::infinity(), 1.0), std::invalid_argument);
}

}  // namespace
}  // namespace veltro
