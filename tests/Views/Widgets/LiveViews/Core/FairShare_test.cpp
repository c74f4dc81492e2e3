// Fair shares of a row.
#include <gtest/gtest.h>

#include <vector>

#include "Views/Widgets/LiveViews/Core/FairShare.hpp"

namespace veltro {
namespace {

// Items that fit within an even split keep their width, and what they leave is divided among the
// wide ones: 300 - 40 = 260 gives 130 each. An odd unit left over goes to the first.
TEST(FairShare, NarrowItemsKeepTheirWidthAndTheWideSplitTheRest) {
    const struct {
        const char* what;
        std::vector<int> natural;
        int available;
        std::vector<int> shares;
    } cases[] = {
        {"all fit", {40, 60, 50}, 200, {40, 60, 50}},
        {"one long name among short ones", {40, 900, 50}, 300, {40, 210, 50}},
        {"two long names split evenly", {800, 40, 900}, 300, {130, 40, 130}},
        {"the remainder goes to the first wide item", {500, 500}, 101, {51, 50}},
        {"nothing to share", {30, 30}, 0, {0, 0}},
        {"no room is no room", {30}, -10, {0}},
        {"no items", {}, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> shares = widgets::fairShares(c.natural, c.available);
        // Comparing whole vectors also fixes the count and order: one share per item, even when
        // there is no room.
        EXPECT_EQ(shares, c.shares);
    }
}

}  // namespace
}  // namespace veltro
