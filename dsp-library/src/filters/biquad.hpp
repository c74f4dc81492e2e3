#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "veltro_dsp/eq_band.hpp"

namespace veltro::dsp {

// The type code for a band type name ("peaking", "low_shelf", ...); exact and case-sensitive.
std::optional<std::uint8_t> band_type_from_name(std::string_view name) noexcept;

// One second-order section in transposed direct form II, all arithmetic in 32-bit floats.
// A type code above 7 is computed as all-pass.
class Biquad {
public:
    Biquad(std::uint8_t type, float sample_rate, float frequency, float q, float gain_db) noexcept;

    // Recomputes b0, b1, b2, a1, a2 (normalised by a0) from the settings.
    void compute_coefficients() noexcept;
    // Changes frequency, Q and gain and recomputes; the state is kept.
    void update_parameters(float frequency, float q, float gain_db) noexcept;

    // Filters a run in place; the state carries over to the next run.
    void process(float* samples, std::size_t count) noexcept;
    void reset() noexcept { z1 = z2 = 0.0f; }

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
    float sample_rate;
    float frequency;
    float q;
    float gain;
    std::uint8_t type;
};

}  // namespace veltro::dsp
