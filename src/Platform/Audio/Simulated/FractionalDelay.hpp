#pragma once

#include <array>
#include <cstddef>

namespace veltro {

// A delay by a fraction of a sample: a Kaiser-windowed sinc of kFractionalDelayTaps
// taps and unit gain at DC. A sample x heard at time n + fraction (0 <= fraction < 1)
// adds x * taps[i] to sample n + i - kFractionalDelayLead.
inline constexpr std::size_t kFractionalDelayTaps = 64;
inline constexpr std::size_t kFractionalDelayLead = kFractionalDelayTaps / 2 - 1;

std::array<float, kFractionalDelayTaps> fractionalDelayTaps(double fraction);

}  // namespace veltro
