#pragma once

namespace veltro {

// The pages of the mixer window.
enum class MixerPage { Mixer, EQ, Crossover, Timing, Hardware };

}  // namespace veltro
