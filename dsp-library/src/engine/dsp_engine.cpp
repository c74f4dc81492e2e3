/*
 * Runs one output bus over interleaved audio: each block is cut into slices, and each slice is
 * cleared of non-finite samples, filtered by the pipeline, then delayed and scaled channel by
 * channel through one shared scratch buffer. Peaks are taken afterwards from the finished buffer.
 * Loading filters also resizes the delay lines, because their length includes padding that depends
 * on the latency of the chains. Changes that can run out of memory build their replacements first
 * and swap them in afterwards.
 */
#include "engine/dsp_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "filters/fir_conv.hpp"
#include "filters/parametric_eq.hpp"

namespace veltro::dsp {
namespace {

using f4 = float __attribute__((vector_size(16)));
using i4 = std::int32_t __attribute__((vector_size(16)));

// The eight exponent bits of a 32-bit float. All of them set means infinity or NaN: infinity is
// 0x7F800000, while the largest finite value, 0x7F7FFFFF, fails the test.
constexpr std::int32_t kExponentMask = 0x7F800000;

// Copying through memcpy allows any address, since neither the caller's buffer nor a slice within
// it need lie on a 16-byte boundary.
f4 load4(const float* p) noexcept {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Replaces NaN and infinities by 0 so that no filter or delay state is ever poisoned.
void zero_non_finite(float* samples, std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const f4 v = load4(samples + i);
        // The comparison gives all ones or zero per lane, so the select below clears only the bad
        // samples and leaves their neighbours alone.
        const i4 non_finite = ((i4)v & kExponentMask) == kExponentMask;
        const f4 cleaned = non_finite ? f4{} : v;
        std::memcpy(samples + i, &cleaned, sizeof cleaned);
    }
    for (; i < count; ++i) {
        std::int32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        if ((bits & kExponentMask) == kExponentMask) samples[i] = 0.0f;
    }
}

// Keeps the larger of two magnitudes only when strictly greater, so a NaN never wins.
float keep_greater(float peak, float sample) noexcept {
    const float magnitude = std::fabs(sample);
    return magnitude > peak ? magnitude : peak;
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
        // 10000 frames run as slices of 4096, 4096 and 1808, so the scratch buffer never has to
        // hold more than kMaxBlockFrames samples of one channel.
        for (std::size_t offset = 0; offset < frames; offset += kMaxBlockFrames) {
            const std::size_t n = std::min<std::size_t>(kMaxBlockFrames, frames - offset);
            float* const block = buffer + offset * channels_;
            zero_non_finite(block, n * channels_);
            pipeline_.process_interleaved(block, n);
            delay_and_gain(block, n);
        }
    }
    // Measured once over all slices, after the gain. While disabled the input is not cleaned, so
    // an infinite sample shows up as an infinite peak.
    compute_peaks(buffer, frames);
}

// Gain comes after the delay, so a new gain acts on the samples leaving now instead of waiting for
// the delay to pass.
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
    const std::size_t total = static_cast<std::size_t>(frames) * stride;
    // process() has already turned away a channel count of 0, so the remainder is defined.
    if (4 % stride == 0) {
        // One, two or four channels: lane i of every vector holds channel i % stride.
        const i4 magnitude_mask = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
        f4 a{}, b{};
        std::size_t i = 0;
        for (; i + 8 <= total; i += 8) {
            const f4 x = (f4)((i4)load4(buffer + i) & magnitude_mask);
            const f4 y = (f4)((i4)load4(buffer + i + 4) & magnitude_mask);
            // A comparison with NaN is false, so this operand order keeps the running maximum.
            a = x > a ? x : a;
            b = y > b ? y : b;
        }
        a = b > a ? b : a;
        float lanes[4];
        std::memcpy(lanes, &a, sizeof lanes);
        for (std::size_t c = 0; c < stride; ++c) peaks_[c] = 0.0f;
        // With two channels, lanes 0.5, 0.2, 0.7, 0.1 fold into peaks 0.7 and 0.2.
        for (std::size_t l = 0; l < 4; ++l) peaks_[l % stride] = keep_greater(peaks_[l % stride], lanes[l]);
        // i is a multiple of 8 here, hence of the stride, so i % stride still names the channel.
        for (; i < total; ++i) peaks_[i % stride] = keep_greater(peaks_[i % stride], buffer[i]);
        return;
    }
    for (std::size_t c = 0; c < stride; ++c) {
        float peak = 0.0f;
        for (std::size_t i = c; i < total; i += stride) peak = keep_greater(peak, buffer[i]);
        peaks_[c] = peak;
    }
}

// Peaks are not cleared; they keep the values of the last processed block.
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
    // The copies must be made before channel 0 takes the original by move.
    for (std::uint32_t c = 1; c < channels_; ++c) {
        chains[c].push_back(std::make_unique<ParametricEQ>(*first));  // same coefficients, own state
    }
    chains[0].push_back(std::move(first));
    pipeline_.replace_chains(std::move(chains));
    repad_delay_lines();
}

void DspEngine::load_fir(const float* coefficients, std::uint32_t count, std::uint32_t channel) {
    if (coefficients == nullptr || count == 0 || channel >= channels_) return;
    pipeline_.add_filter(channel, std::make_unique<FirConvolver>(coefficients, count));
    repad_delay_lines();
}

// Every channel gets the same length, so latency differences between chains remain. Chains of 0
// and 512 samples aligned to 2048 with a delay of 100 give 1536 + 100 = 1636 each. A chain slower
// than the target gets no padding, which also keeps the unsigned subtraction from wrapping.
std::vector<std::uint32_t> DspEngine::delay_lengths(const std::vector<std::uint32_t>& chain_latencies,
                                                    std::uint32_t delay_samples, std::uint32_t aligned) const {
    std::uint32_t slowest = 0;
    for (const std::uint32_t latency : chain_latencies) slowest = std::max(slowest, latency);
    const std::uint32_t padding = aligned > slowest ? aligned - slowest : 0;
    return std::vector<std::uint32_t>(chain_latencies.size(), delay_samples + padding);
}

std::vector<std::uint32_t> DspEngine::running_delay_lengths() const {
    std::vector<std::uint32_t> latencies;
    latencies.reserve(channels_);
    for (std::uint32_t c = 0; c < channels_; ++c) latencies.push_back(FilterPipeline::chain_latency(pipeline_.chain(c)));
    return delay_lengths(latencies, delay_samples_, aligned_latency_);
}

// Allocates every line before assigning the first, so a failure leaves all channels on their old
// lines.
void DspEngine::rebuild_delay_lines() {
    const std::vector<std::uint32_t> lengths = running_delay_lengths();
    std::vector<std::vector<float>> lines;
    lines.reserve(channels_);
    for (std::uint32_t c = 0; c < channels_; ++c) lines.emplace_back(lengths[c], 0.0f);
    for (std::uint32_t c = 0; c < channels_; ++c) delays_[c].assign(std::move(lines[c]));
}

// Unlike a full rebuild, this leaves a line whose length is unchanged running with its contents.
void DspEngine::repad_delay_lines() noexcept {
    try {
        const std::vector<std::uint32_t> lengths = running_delay_lengths();
        std::vector<std::vector<float>> lines(channels_);
        for (std::uint32_t c = 0; c < channels_; ++c)
            if (lengths[c] != delays_[c].length()) lines[c].assign(lengths[c], 0.0f);
        for (std::uint32_t c = 0; c < channels_; ++c)
            if (lengths[c] != delays_[c].length()) delays_[c].assign(std::move(lines[c]));
    } catch (...) {
        // Out of memory: the lines keep their lengths.
    }
}

void DspEngine::set_delay_samples(std::uint32_t samples) { rebuild_delay_lines_with(delay_samples_, samples); }

void DspEngine::set_aligned_latency(std::uint32_t samples) { rebuild_delay_lines_with(aligned_latency_, samples); }

// figure refers to the member that running_delay_lengths() reads, so it must be set before the
// rebuild and put back if that throws.
void DspEngine::rebuild_delay_lines_with(std::uint32_t& figure, std::uint32_t samples) {
    const std::uint32_t previous = figure;
    figure = samples;
    try {
        rebuild_delay_lines();
    } catch (...) {
        figure = previous;
        throw;
    }
}

void DspEngine::swap_delay_line(std::uint32_t channel, std::vector<float>& line) noexcept {
    if (channel < channels_) delays_[channel].swap_line(line);
}

void DspEngine::set_gain_db(float gain_db) noexcept {
    for (Gain& gain : gains_) gain.set_gain_db(gain_db);
}

float DspEngine::peak(std::uint32_t channel) const noexcept {
    return channel < channels_ ? peaks_[channel] : 0.0f;
}

// Line lengths already contain the padding: lines of 1636 samples and a pipeline latency of 512
// give 2148, the aligned 2048 plus a delay of 100.
std::uint32_t DspEngine::latency() const noexcept {
    std::uint32_t longest_delay = 0;
    for (const Delay& delay : delays_) longest_delay = std::max(longest_delay, delay.length());
    return longest_delay + pipeline_.latency();
}

}  // namespace veltro::dsp
