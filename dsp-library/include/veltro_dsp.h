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

#if defined(VELTRO_DSP_BUILDING)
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

/* A new engine, or null when the rate is not a finite value above 0, the channel count is
 * 0, or memory runs out. */
VELTRO_DSP_API VeltroDspEngine* veltro_dsp_create(uint32_t channels, double sample_rate) VELTRO_DSP_NOEXCEPT;

/* Destroys the engine with all its filters and buffers. */
VELTRO_DSP_API void veltro_dsp_destroy(VeltroDspEngine* engine) VELTRO_DSP_NOEXCEPT;

/* Filters, delays and scales one interleaved block of frames x channels samples in place,
 * then records each channel's peak over the whole block. Blocks of any length are accepted
 * (they run in slices of at most 4096 frames). While enabled, NaN and infinite input samples
 * are replaced by 0 before filtering. A null buffer, zero frames or a channel count other
 * than the engine's leaves buffer and peaks untouched. Allocates nothing. */
VELTRO_DSP_API void veltro_dsp_process(VeltroDspEngine* engine, float* buffer, uint32_t frames,
                                       uint32_t channels) VELTRO_DSP_NOEXCEPT;

/* Clears all running state (filter histories, ramps, delay contents); settings stay. */
VELTRO_DSP_API void veltro_dsp_reset(VeltroDspEngine* engine) VELTRO_DSP_NOEXCEPT;

/* Replaces every channel's chain (FIR convolvers included) by one parametric EQ read from
 * PEQ band text; "[]" installs an EQ that passes audio unchanged. Text that is not valid
 * UTF-8 or is rejected, or a failed allocation, leaves the engine unchanged. */
VELTRO_DSP_API void veltro_dsp_load_peq(VeltroDspEngine* engine, const char* peq_json) VELTRO_DSP_NOEXCEPT;

/* Latency of an FIR convolver in samples, whatever the length of its response. */
#define VELTRO_DSP_FIR_LATENCY_FRAMES 512u

/* Appends an FIR convolver (copied coefficients, latency VELTRO_DSP_FIR_LATENCY_FRAMES) to one
 * channel's chain. A null array, count 0, a channel out of range or a failed allocation changes nothing. */
VELTRO_DSP_API void veltro_dsp_load_fir(VeltroDspEngine* engine, const float* coefficients, uint32_t count,
                                        uint32_t channel) VELTRO_DSP_NOEXCEPT;

/* Ramps every channel linearly to a new gain in dB over max(rate div 1000, 48) samples,
 * starting from the factor in effect. A non-finite value is ignored. */
VELTRO_DSP_API void veltro_dsp_set_gain(VeltroDspEngine* engine, float gain_db) VELTRO_DSP_NOEXCEPT;

/* Sets every channel's delay to this many samples (0 = off); the lines
 * restart silent, even at the same length. A failed allocation keeps the previous lines. */
VELTRO_DSP_API void veltro_dsp_set_delay(VeltroDspEngine* engine, uint32_t delay_samples) VELTRO_DSP_NOEXCEPT;

/* true: filters, delay and gain run; false: blocks pass unchanged. Peaks are measured either way. */
VELTRO_DSP_API void veltro_dsp_set_enabled(VeltroDspEngine* engine, bool enabled) VELTRO_DSP_NOEXCEPT;

/* Linear peak of one channel in the last processed block; 0 for a null engine or a bad index. */
VELTRO_DSP_API float veltro_dsp_get_peak_level(const VeltroDspEngine* engine, uint32_t channel) VELTRO_DSP_NOEXCEPT;

/* Summed magnitude response in dB of the bands in PEQ band text at the given frequencies.
 * Needs no engine and may run on any thread. Returns false for null arrays or text, text
 * that is not valid UTF-8 or is rejected, or a sample rate that is not above 0; count 0
 * returns true and writes nothing. A band with Q <= 0 or non-finite coefficients adds
 * nothing. */
VELTRO_DSP_API bool veltro_dsp_compute_frequency_response(const char* peq_json, const float* frequencies,
                                                          uint32_t count, float* magnitudes_db,
                                                          float sample_rate) VELTRO_DSP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VELTRO_DSP_H */
