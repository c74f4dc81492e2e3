/*
 * Works out the page's widths before its heights; the strip row takes the height left over, and
 * the content height is then rebuilt from it, since the strips' least height or a note may have
 * made the row taller.
 */
#include "Views/MixerPages/Mixer/Core/ConsoleMixerGeometry.hpp"

#include <algorithm>

namespace veltro {

ConsoleMixerGeometry ConsoleMixerGeometry::compute(double width, double height, int busCount, StripNeeds strips) {
    const double n = std::max(busCount, 0);
    ConsoleMixerGeometry g;
    g.contentHeight = std::max(kMinimumContentHeight, height);
    g.naturalWidth = (n + 1.0) * kNaturalColumn + n * kStripSpacing + 4.0;
    const double cap = std::min(width - kRowSpacing - kSpectrumMinimum, 0.7 * width);
    // With width 1200 and 4 buses, the natural 794 lies between 636 and the cap of 840, so it
    // stands.
    g.stripArea = std::max(0.0, std::min(std::max(0.53 * width, g.naturalWidth), cap));
    g.column = std::max(0.0, (g.stripArea - 64.0) / (std::max(n, 3.0) + 1.0));
    g.stripWidth = std::max(kStripMinimum, g.column);
    g.masterWidth = std::max(kMasterMinimum, g.column);
    const double around = kBridgeHeight + kCrossoverHeight + 2.0 * kRowSpacing;
    g.stripRowHeight = std::max(g.contentHeight - around, strips.least) + std::max(0.0, strips.noteRoom);
    g.contentHeight = g.stripRowHeight + around;
    g.scrollsVertically = height < g.contentHeight;
    return g;
}

}  // namespace veltro
