/*
 * veltro_dsp.h - the signal processing of one output bus behind a flat C interface.
 *
 * An engine holds, per channel, a filter chain (a parametric EQ, then any FIR
 * convolvers), a delay line and a gain with a short linear ramp, and records
 * the linear peak of every channel for each processed block.
 *
 * Every function accepts a null engine and then does nothing (or returns 0).
 * No function reports errors other than by a null, false or zero result, and
 * none lets an error cross this interface. One engine must be used by one
 * thread at a time; different engines are independent.
 */
#ifndef VELTRO_DSP_H
#define VELTRO_DSP_H

#include <stdbool.h>
#include <stdint.h>

#if defined(VELTRO_DSP_BUILDING_SHARED)
#define VELTRO_DSP_API __attribute__((visibility("default")))
#else
#define VELTRO_DSP_API
#endif

#ifdef __cplusplus
#define VELTRO_DSP_NOEXCEPT noexcept
extern "C" {
#else
#define VELTRO_DSP_NOEXCEPT
#endif

/* Opaque engine state. */
typedef struct VeltroDspEngine VeltroDspEngine;

/* A new engine, or null when the rate is 0 or below or the channel count is 0. */
VELTRO_DSP_API VeltroDspEngine* veltro_dsp_create(uint32_t channels, double sample_rate) VELTRO_DSP_NOEXCEPT;

/* Destroys the engine with all its filters and buffers. */
VELTRO_DSP_API void veltro_dsp_destroy(VeltroDspEngine* engine) VELTRO_DSP_NOEXCEPT;

/* Filters, delays and scales one interleaved block in place and records its peaks. */
VELTRO_DSP_API void veltro_dsp_process(VeltroDspEngine* engine, float* buffer, uint32_t frames,
                                       uint32_t channels) VELTRO_DSP_NOEXCEPT;

/* Clears all running state (filter histories, ramps, delay contents); settings stay. */
VELTRO_DSP_API void veltro_dsp_reset(VeltroDspEngine* engine) VELTRO_DSP_NOEXCEPT;

/* Replaces every channel's chain by one parametric EQ read from PEQ band text.
 * Text that is not valid UTF-8 or is rejected leaves the engine unchanged. */
VELTRO_DSP_API void veltro_dsp_load_peq(VeltroDspEngine* engine, const char* peq_json) VELTRO_DSP_NOEXCEPT;

/* Appends an FIR convolver (copied coefficients) to one channel's chain. */
VELTRO_DSP_API void veltro_dsp_load_fir(VeltroDspEngine* engine, const float* coefficients, uint32_t count,
                                        uint32_t channel) VELTRO_DSP_NOEXCEPT;

/* Ramps every channel to a new gain in dB over about one millisecond (at least 48 samples). */
VELTRO_DSP_API void veltro_dsp_set_gain(VeltroDspEngine* engine, float gain_db) VELTRO_DSP_NOEXCEPT;

/* Sets every channel's delay line to this many samples (0 = off); the line restarts silent. */
VELTRO_DSP_API void veltro_dsp_set_delay(VeltroDspEngine* engine, uint32_t delay_samples) VELTRO_DSP_NOEXCEPT;

/* true: filters, delay and gain run; false: blocks pass unchanged. Peaks are measured either way. */
VELTRO_DSP_API void veltro_dsp_set_enabled(VeltroDspEngine* engine, bool enabled) VELTRO_DSP_NOEXCEPT;

/* Linear peak of one channel in the last processed block; 0 for a null engine or a bad index. */
VELTRO_DSP_API float veltro_dsp_get_peak_level(const VeltroDspEngine* engine, uint32_t channel) VELTRO_DSP_NOEXCEPT;

/* Summed magnitude response in dB of the bands in PEQ band text at the given frequencies.
 * Needs no engine; returns false for null or empty arguments or rejected text. */
VELTRO_DSP_API bool veltro_dsp_compute_frequency_response(const char* peq_json, const float* frequencies,
                                                          uint32_t count, float* magnitudes_db,
                                                          float sample_rate) VELTRO_DSP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VELTRO_DSP_H */
