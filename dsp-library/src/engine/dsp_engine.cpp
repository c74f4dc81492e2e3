#include "engine/dsp_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "filters/fir_conv.hpp"
#include "filters/parametric_eq.hpp"

namespace veltro::dsp {
namespace {

// Replaces NaN and infinities by 0 so that no filter or delay state is ever poisoned.
void zero_non_finite(float* samples, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        if ((bits & 0x7F800000u) == 0x7F800000u) samples[i] = 0.0f;
    }
}

}  // namespace

DspEngine::DspEngine(std::uint32_t channels, double sample_rate)
    : pipeline_(channels),
      gains_(channels, Gain(Gain::ramp_length_for_rate(sample_rate), 0.0f)),
      delays_(channels),
      peaks_(channels, 0.0f),
      work_(std::make_unique<float[]>(kMaxBlockFrames)),
      sample_rate_(sample_rate),
      channels_(channels) {}

void DspEngine::process(float* buffer, std::uint32_t frames, std::uint32_t channels) noexcept {
    if (buffer == nullptr || frames == 0 || channels == 0) return;
    if (channels != channels_) return;  // the buffer's layout is not ours: touch nothing

    if (enabled_) {
        for (std::size_t offset = 0; offset < frames; offset += kMaxBlockFrames) {
            const std::size_t n = std::min<std::size_t>(kMaxBlockFrames, frames - offset);
            float* const block = buffer + offset * channels_;
            zero_non_finite(block, n * channels_);
            pipeline_.process_interleaved(block, n);
            delay_and_gain(block, n);
        }
    }
    compute_peaks(buffer, frames);
}

void DspEngine::delay_and_gain(float* block, std::size_t frames) noexcept {
    const std::size_t stride = channels_;
    float* const work = work_.get();
    for (std::size_t c = 0; c < stride; ++c) {
        Delay& delay = delays_[c];
        Gain& gain = gains_[c];
        if (delay.is_off() && gain.is_unity()) continue;  // would leave the channel as it is
        for (std::size_t i = 0; i < frames; ++i) work[i] = block[i * stride + c];
        delay.process(work, frames);
        gain.process(work, frames);
        for (std::size_t i = 0; i < frames; ++i) block[i * stride + c] = work[i];
    }
}

void DspEngine::compute_peaks(const float* buffer, std::uint32_t frames) noexcept {
    const std::size_t stride = channels_;
    for (std::size_t c = 0; c < stride; ++c) {
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            const float magnitude = std::fabs(buffer[i * stride + c]);
            peak = magnitude > peak ? magnitude : peak;  // strictly greater: NaN never counts
        }
        peaks_[c] = peak;
    }
}

void DspEngine::reset() noexcept {
    pipeline_.reset();
    for (Gain& gain : gains_) gain.finish_ramp();
    for (Delay& delay : delays_) delay.reset();
}

void DspEngine::clear() noexcept { pipeline_.clear(); }

void DspEngine::load_parametric_eq(std::span<const EqBand> bands) {
    // Build everything first; the old chains go only once nothing can fail.
    auto first = std::make_unique<ParametricEQ>(static_cast<float>(sample_rate_));
    first->reserve(bands.size());
    for (const EqBand& band : bands) first->add_band(band.type, band.frequency, band.q, band.gain);

    std::vector<FilterPipeline::Chain> chains(channels_);
    for (std::uint32_t c = 1; c < channels_; ++c) {
        chains[c].push_back(std::make_unique<ParametricEQ>(*first));  // same coefficients, own state
    }
    chains[0].push_back(std::move(first));
    pipeline_.replace_chains(std::move(chains));
}

void DspEngine::load_fir(const float* coefficients, std::uint32_t count, std::uint32_t channel) {
    if (coefficients == nullptr || count == 0 || channel >= channels_) return;
    pipeline_.add_filter(channel, std::make_unique<FirConvolver>(coefficients, count));
}

void DspEngine::set_delay_samples(std::uint32_t samples) {
    std::vector<std::vector<float>> lines;
    lines.reserve(channels_);
    for (std::uint32_t c = 0; c < channels_; ++c) lines.emplace_back(samples, 0.0f);
    for (std::uint32_t c = 0; c < channels_; ++c) delays_[c].assign(std::move(lines[c]));
}

void DspEngine::set_gain_db(float gain_db) noexcept {
    for (Gain& gain : gains_) gain.set_gain_db(gain_db);
}

float DspEngine::peak(std::uint32_t channel) const noexcept {
    return channel < channels_ ? peaks_[channel] : 0.0f;
}

std::uint32_t DspEngine::latency() const noexcept {
    std::uint32_t longest_delay = 0;
    for (const Delay& delay : delays_) longest_delay = std::max(longest_delay, delay.length());
    return longest_delay + pipeline_.latency();
}

}  // namespace veltro::dsp
