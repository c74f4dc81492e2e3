// veltro_dsp/measurement.hpp - the library's measurement routines (namespace
// veltro::dsp::measurement): test sweeps, deconvolution, frequency response,
// smoothing and correction design.
//
// C++ interface of the static library (veltro_dsp_static); the shared library
// exports only the C interface of veltro_dsp.h.
#pragma once

#include "veltro_dsp/measurement/analysis.hpp"
#include "veltro_dsp/measurement/correction.hpp"
#include "veltro_dsp/measurement/sweep.hpp"
