#pragma once

#include <array>
#include <cstddef>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// The band colours shared by the band rows and the EQ graph, so a band looks the same in both.
inline constexpr std::array<ColorRole, 8> kBandColors{ColorRole::Red,  ColorRole::Orange, ColorRole::Yellow,
                                                      ColorRole::Green, ColorRole::Cyan,  ColorRole::Blue,
                                                      ColorRole::Purple, ColorRole::Pink};

// The colour of the band at list index `index`.
constexpr ColorRole colorForBand(std::size_t index) { return kBandColors[index % kBandColors.size()]; }

}  // namespace veltro
