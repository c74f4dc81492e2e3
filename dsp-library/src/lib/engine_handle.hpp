#pragma once

#include <cstdint>

#include "engine/dsp_engine.hpp"

// The opaque engine of veltro_dsp.h.
struct VeltroDspEngine {
    VeltroDspEngine(std::uint32_t channels, double sample_rate) : engine(channels, sample_rate) {}
    veltro::dsp::DspEngine engine;
};
