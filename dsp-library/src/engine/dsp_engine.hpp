#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "filters/biquad.hpp"
#include "filters/delay.hpp"
#include "filters/gain.hpp"
#include "pipeline/filter_pipeline.hpp"

namespace veltro::dsp {

// The processing of one output bus: per channel a filter chain, a delay line and a gain
// ramp; records each channel's peak for every processed block.
//
// Every channel's delay line holds the user's delay plus the padding that brings the
// engine's filter latency (its slowest channel's) up to the aligned latency, the figure
// its owner gives every engine it aligns: engines given the same figure leave their
// filters equally late.
//
// Real-time contract: process() allocates nothing, takes no lock and never throws (the
// filters' own work aside). Loading filters and setting the delay allocate; they give the
// strong guarantee (on failure the engine is unchanged) and are called off the audio thread.
// One thread at a time per engine.
class DspEngine {
public:
    // channels >= 1, sample_rate > 0 (the caller checks). Throws std::bad_alloc.
    DspEngine(std::uint32_t channels, double sample_rate);
    DspEngine(const DspEngine&) = delete;
    DspEngine& operator=(const DspEngine&) = delete;

    // Filters, delays and scales `frames` interleaved frames in place, in slices of at most
    // kMaxBlockFrames, then records the peaks of the whole block. A null buffer, zero frames
    // or a channel count other than the engine's does nothing.
    void process(float* buffer, std::uint32_t frames, std::uint32_t channels) noexcept;

    // Clears filter histories and delay lines and ends gain ramps; settings and peaks stay.
    void reset() noexcept;
    // Empties every chain.
    void clear() noexcept;

    // Replaces every chain by one ParametricEQ holding one section per band.
    void load_parametric_eq(std::span<const EqBand> bands);
    // Appends an FIR convolver (coefficients copied) to one channel's chain. A null array,
    // count 0 or a channel out of range is ignored.
    void load_fir(const float* coefficients, std::uint32_t count, std::uint32_t channel);
    // The user's delay: every channel's line becomes a silent line of `samples` samples
    // plus its padding.
    void set_delay_samples(std::uint32_t samples);
    // The latency the engine is padded up to (no padding while its filters take longer);
    // every channel's line becomes a silent line of the user's delay plus the padding.
    void set_aligned_latency(std::uint32_t samples);
    // The line length of each channel for these chains, the user's delay and the aligned latency.
    std::vector<std::uint32_t> delay_lengths(const std::vector<std::uint32_t>& chain_latencies,
                                             std::uint32_t delay_samples, std::uint32_t aligned) const;
    // Installs a prepared line on one channel; the running one ends up in `line`. Moves pointers only.
    void swap_delay_line(std::uint32_t channel, std::vector<float>& line) noexcept;
    // Records the settings the installed lines were prepared for.
    void set_delay_settings(std::uint32_t delay_samples, std::uint32_t aligned) noexcept {
        delay_samples_ = delay_samples;
        aligned_latency_ = aligned;
    }
    void set_gain_db(float gain_db) noexcept;
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }

    // Linear peak of a channel in the last processed block; 0 for a channel out of range.
    float peak(std::uint32_t channel) const noexcept;
    // Records the peaks of an interleaved block (a NaN never counts).
    void compute_peaks(const float* buffer, std::uint32_t frames) noexcept;

    // Largest delay plus the largest summed filter latency over channels.
    std::uint32_t latency() const noexcept;
    // The largest summed filter latency over channels, without delay or padding.
    std::uint32_t filter_latency() const noexcept { return pipeline_.latency(); }
    std::uint32_t delay_samples() const noexcept { return delay_samples_; }
    std::uint32_t aligned_latency() const noexcept { return aligned_latency_; }

    std::uint32_t channel_count() const noexcept { return channels_; }
    double sample_rate() const noexcept { return sample_rate_; }
    bool enabled() const noexcept { return enabled_; }
    const FilterPipeline& pipeline() const noexcept { return pipeline_; }
    FilterPipeline& pipeline() noexcept { return pipeline_; }
    const Gain& gain(std::uint32_t channel) const { return gains_[channel]; }
    const Delay& delay(std::uint32_t channel) const { return delays_[channel]; }

private:
    void delay_and_gain(float* block, std::size_t frames) noexcept;
    // The line length of each channel for the running chains and the engine's settings.
    std::vector<std::uint32_t> running_delay_lengths() const;
    // Every channel's line anew, silent, at the lengths the running chains ask for.
    void rebuild_delay_lines();
    // The same for the channels whose length changed; on failure the lines stay as they are.
    void repad_delay_lines() noexcept;
    // Sets one figure the delay lines are built from and rebuilds them; the figure stays as it
    // was when the rebuild throws.
    void rebuild_delay_lines_with(std::uint32_t& figure, std::uint32_t samples);

    FilterPipeline pipeline_;
    std::vector<Gain> gains_;
    std::vector<Delay> delays_;
    std::vector<float> peaks_;
    std::unique_ptr<float[]> work_;  // one channel of one slice for delay and gain
    double sample_rate_;
    std::uint32_t channels_;
    bool enabled_ = true;
    std::uint32_t delay_samples_ = 0;
    std::uint32_t aligned_latency_ = 0;
};

}  // namespace veltro::dsp
