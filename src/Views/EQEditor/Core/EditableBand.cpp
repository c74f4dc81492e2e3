/*
 * Copies bands into an editor's list and back in order, and compares the two by value without
 * their ids.
 */
#include "Views/EQEditor/Core/EditableBand.hpp"

#include <algorithm>
#include <cstddef>

namespace veltro {

std::vector<EditableBand> editableBands(std::span<const EQBand> bands) {
    std::vector<EditableBand> out(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) out[i].band = bands[i];
    return out;
}

EQBands bandsOf(std::span<const EditableBand> bands) {
    EQBands out;
    out.reserve(bands.size());
    for (const EditableBand& b : bands) out.push_back(b.band);
    return out;
}

bool sameBands(std::span<const EditableBand> list, std::span<const EQBand> bands) {
    // The four-iterator form also compares lengths, so a list that is merely a prefix is not the
    // same.
    return std::equal(list.begin(), list.end(), bands.begin(), bands.end(),
                      [](const EditableBand& a, const EQBand& b) { return sameBand(a.band, b); });
}

}  // namespace veltro
