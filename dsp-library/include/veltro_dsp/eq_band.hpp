// veltro_dsp/eq_band.hpp - one band of a parametric EQ as the library reads and designs it.
#pragma once

#include <cstdint>

namespace veltro::dsp {

// Band type codes of PEQ band text.
enum class BandType : std::uint8_t {
    Peaking = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
    Notch = 5,
    BandPass = 6,
    AllPass = 7,
};

// One band of PEQ band text.
struct EqBand {
    float frequency = 0.0f;  // Hz
    float q = 1.0f;
    float gain = 0.0f;  // dB; peaking and shelves only
    std::uint8_t type = 0;
};

}  // namespace veltro::dsp
