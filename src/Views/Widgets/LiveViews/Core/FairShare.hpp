#pragma once

#include <vector>

namespace veltro::widgets {

// Widths for items that share `available` units in one row, each wanting its own natural width:
// every item gets its natural width when all fit; otherwise the narrow ones keep theirs and the
// rest split what is left evenly (the largest equal share that fits), so a long item cannot take
// the row from the others. Never negative; the sum never exceeds `available` when any is given.
std::vector<int> fairShares(const std::vector<int>& natural, int available);

}  // namespace veltro::widgets
