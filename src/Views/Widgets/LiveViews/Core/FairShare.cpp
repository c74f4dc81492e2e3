#include "Views/Widgets/LiveViews/Core/FairShare.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace veltro::widgets {

std::vector<int> fairShares(const std::vector<int>& natural, int available) {
    std::vector<int> shares(natural.size(), 0);
    if (natural.empty()) return shares;
    std::vector<std::size_t> order(natural.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
    int left = std::max(available, 0);
    // Narrowest first: an item narrower than an even share of what is left keeps its own width.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto rest = static_cast<int>(order.size() - k);
        const int even = left / rest;
        const int want = std::max(natural[order[k]], 0);
        if (want <= even) {
            shares[order[k]] = want;
            left -= want;
            continue;
        }
        // The rest are all wider than an even share: they split what is left, the remainder going
        // to the first in row order.
        std::vector<std::size_t> wide(order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
        std::sort(wide.begin(), wide.end());
        int extra = left - even * rest;
        for (std::size_t i : wide) {
            shares[i] = even + (extra > 0 ? 1 : 0);
            if (extra > 0) --extra;
        }
        break;
    }
    return shares;
}

}  // namespace veltro::widgets
