#pragma once

namespace veltro {

// The plots' frequency axis runs over three decades from 20 Hz: log10(20) is where it starts.
inline constexpr float kLog10Of20 = 1.30103f;

}  // namespace veltro
