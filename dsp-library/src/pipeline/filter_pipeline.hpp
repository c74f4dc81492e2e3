#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/filter.hpp"

namespace veltro::dsp {

// One ordered filter chain per channel, run over interleaved blocks. Each channel is
// gathered into a scratch buffer of kMaxBlockFrames samples, filtered first to last,
// and scattered back. process_interleaved() allocates nothing.
class FilterPipeline {
public:
    using Chain = std::vector<std::unique_ptr<Filter>>;

    explicit FilterPipeline(std::uint32_t channels);
    FilterPipeline(const FilterPipeline&) = delete;
    FilterPipeline& operator=(const FilterPipeline&) = delete;

    // Appends a filter to one channel's chain; a channel index out of range destroys it.
    void add_filter(std::uint32_t channel, std::unique_ptr<Filter> filter);
    // Appends filter i to channel i; throws std::invalid_argument unless there is exactly
    // one filter per channel.
    void add_filter_all_channels(std::vector<std::unique_ptr<Filter>> filters);
    // Replaces every chain at once; `chains` must hold one chain per channel.
    void replace_chains(std::vector<Chain>&& chains) noexcept;
    // Exchanges every chain with `chains` (one per channel, else nothing happens): the
    // running chains end up in `chains`. Moves pointers only.
    void swap_chains(std::vector<Chain>& chains) noexcept;
    // Takes a filter out of a chain, leaving an empty slot (skipped by processing) until
    // the chains are swapped. Null for a position out of range.
    std::unique_ptr<Filter> take_filter(std::uint32_t channel, std::size_t index) noexcept;

    // Filters `frames` interleaved frames (stride = channel count) in place, in slices
    // of at most kMaxBlockFrames. Channels with an empty chain are not touched.
    void process_interleaved(float* buffer, std::size_t frames) noexcept;
    void reset() noexcept;
    void clear() noexcept;

    // The largest, over channels, of the sum of the latencies of a chain's filters.
    std::uint32_t latency() const noexcept;
    // The sum of the latencies of one chain's filters (empty slots add nothing).
    static std::uint32_t chain_latency(const Chain& chain) noexcept;
    std::uint32_t channel_count() const noexcept { return static_cast<std::uint32_t>(chains_.size()); }
    const Chain& chain(std::uint32_t channel) const { return chains_[channel]; }

private:
    std::vector<Chain> chains_;
    std::unique_ptr<float[]> scratch_;
};

}  // namespace veltro::dsp
