/*
 * Runs a separate chain of filters over each channel of interleaved float audio, in place. All
 * channels share one scratch buffer, so they are handled one after another, each slice being
 * gathered, filtered and scattered back. Nothing here locks, so a caller must keep changes to the
 * chains from overlapping with processing.
 */
#include "pipeline/filter_pipeline.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace veltro::dsp {

FilterPipeline::FilterPipeline(std::uint32_t channels)
    : chains_(channels), scratch_(std::make_unique<float[]>(kMaxBlockFrames)) {}

void FilterPipeline::add_filter(std::uint32_t channel, std::unique_ptr<Filter> filter) {
    if (channel >= chains_.size()) return;  // `filter` is destroyed here
    chains_[channel].push_back(std::move(filter));
}

void FilterPipeline::add_filter_all_channels(std::vector<std::unique_ptr<Filter>> filters) {
    if (filters.size() != chains_.size()) throw std::invalid_argument("Must provide one filter per channel");
    // Growing every chain first means a failed allocation throws before any filter is added; the
    // appends below then cannot leave some channels with the new filter and others without it.
    for (Chain& chain : chains_) chain.reserve(chain.size() + 1);
    for (std::size_t c = 0; c < chains_.size(); ++c) chains_[c].push_back(std::move(filters[c]));
}

void FilterPipeline::replace_chains(std::vector<Chain>&& chains) noexcept {
    if (chains.size() != chains_.size()) return;
    // The old chains land in the caller's vector, so their filters are destroyed when that vector
    // goes, not inside this call.
    chains_.swap(chains);
}

void FilterPipeline::swap_chains(std::vector<Chain>& chains) noexcept {
    if (chains.size() != chains_.size()) return;
    chains_.swap(chains);
}

std::unique_ptr<Filter> FilterPipeline::take_filter(std::uint32_t channel, std::size_t index) noexcept {
    if (channel >= chains_.size() || index >= chains_[channel].size()) return nullptr;
    // The slot stays in the vector as a null pointer, so later filters keep their indices.
    return std::move(chains_[channel][index]);
}

void FilterPipeline::process_interleaved(float* buffer, std::size_t frames) noexcept {
    const std::size_t stride = chains_.size();
    float* const scratch = scratch_.get();
    for (std::size_t offset = 0; offset < frames; offset += kMaxBlockFrames) {
        const std::size_t n = std::min(kMaxBlockFrames, frames - offset);
        float* const block = buffer + offset * stride;
        for (std::size_t c = 0; c < stride; ++c) {
            const Chain& chain = chains_[c];
            if (chain.empty()) continue;
            // With 2 channels, frame i of channel 1 sits at block[2 * i + 1].
            for (std::size_t i = 0; i < n; ++i) scratch[i] = block[i * stride + c];
            for (const auto& filter : chain)
                if (filter) filter->process(scratch, n);
            for (std::size_t i = 0; i < n; ++i) block[i * stride + c] = scratch[i];
        }
    }
}

void FilterPipeline::reset() noexcept {
    for (Chain& chain : chains_) {
        for (const auto& filter : chain)
            if (filter) filter->reset();
    }
}

void FilterPipeline::clear() noexcept {
    for (Chain& chain : chains_) chain.clear();
}

std::uint32_t FilterPipeline::chain_latency(const Chain& chain) noexcept {
    std::uint32_t sum = 0;
    for (const auto& filter : chain)
        if (filter) sum += filter->latency();
    return sum;
}

std::uint32_t FilterPipeline::latency() const noexcept {
    std::uint32_t most = 0;
    // Channels run side by side, so sums of 15 and 12 give 15, not 27.
    for (const Chain& chain : chains_) most = std::max(most, chain_latency(chain));
    return most;
}

}  // namespace veltro::dsp
