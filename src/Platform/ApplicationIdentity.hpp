#pragma once

namespace veltro {

// The program's name as users and other programs see it: the audio server's
// client list, the data folder, the log.
inline constexpr char kApplicationName[] = "Veltro DSP";

}  // namespace veltro
