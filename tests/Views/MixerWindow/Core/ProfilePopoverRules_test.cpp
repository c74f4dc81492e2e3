/*
 * Checks the function that turns the stored names and the active name into popover rows, one row
 * for each name.
 */
#include <gtest/gtest.h>

#include "Views/MixerWindow/Core/ProfilePopoverRules.hpp"

namespace veltro::mixerwindow {
namespace {

TEST(ProfilePopoverRulesTest, OnlyTheExactlyEqualNameIsActive) {
    // "Club" and "club" are both in the list, so a comparison that ignores case would mark two
    // rows.
    const std::vector<std::string> names{"Beta", "Club", "alpha", "club", "zeta"};
    const struct {
        std::optional<std::string> active;
        std::vector<bool> marked;
    } cases[] = {
        {std::nullopt, {false, false, false, false, false}},
        {"Club", {false, true, false, false, false}},
        {"club", {false, false, false, true, false}},
        {"Club ", {false, false, false, false, false}},
        {"", {false, false, false, false, false}},
        {"Desk old", {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const std::vector<PopoverRow> out = popoverRows(names, c.active);
        // Stops the test on a wrong size, because the loop below indexes both lists alike.
        ASSERT_EQ(out.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(out[i].name, names[i]) << "list order kept";
            EXPECT_EQ(out[i].active, c.marked[i]) << c.active.value_or("(none)") << " / " << names[i];
        }
    }
    // An active name that is not in the list adds no row of its own.
    EXPECT_TRUE(popoverRows({}, std::string("Club")).empty());
}

}  // namespace
}  // namespace veltro::mixerwindow
