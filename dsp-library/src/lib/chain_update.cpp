/*
 * Builds replacement filter chains, and optionally new delay lines, beside a running engine and
 * puts them in with a single install. Filters from the running chains can be carried over: the
 * update records where each one sits and holds an empty slot for it, and the filter itself moves
 * only during install. Building reads the engine but does not change it, so an update that fails
 * or is dropped leaves the sound as it was. Delays are worked out from the chains as they stand at
 * that moment, so set them after the last filter is added.
 */
#include "veltro_dsp/chain_update.hpp"

#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "filters/fir_conv.hpp"
#include "filters/parametric_eq.hpp"
#include "filters/peq_reader.hpp"
#include "lib/engine_handle.hpp"
#include "pipeline/filter_pipeline.hpp"
#include "veltro_dsp/utf8.hpp"

namespace veltro::dsp {

namespace {

// A running filter that moves into the new chains at install.
struct KeptFilter {
    std::uint32_t channel;  // the same in the running and the new chains
    std::size_t from;       // position in the running chain
    std::size_t to;         // slot in the new chain
    const Filter* filter;   // what `from` must still hold at install
};

}  // namespace

// Everything the update has gathered so far. It stays private to this source file, and install
// reads it directly.
struct ChainUpdate::Impl {
    // Install compares this pointer with its own argument, so an update cannot go into a different
    // engine from the one it was built for.
    const VeltroDspEngine* engine;
    std::vector<FilterPipeline::Chain> chains;  // kept filters are empty slots until install
    // Each entry matches one empty slot in chains, and a given filter appears here at most once.
    std::vector<KeptFilter> kept;
    std::vector<std::vector<float>> lines;  // one per channel when delays were set
    // One flag per channel, nonzero where the entry in lines takes the place of the running delay
    // line.
    std::vector<char> replaceLine;
    std::uint32_t delaySamples = 0;
    std::uint32_t alignedLatency = 0;
    // While this is false, install leaves the delay lines and delay settings alone.
    bool delaysSet = false;
    bool installed = false;

    explicit Impl(const VeltroDspEngine* e) : engine(e), chains(e->engine.channel_count()) {}

    // A running filter has a single owner and can be moved out once, so callers ask here before
    // claiming it for a second slot.
    bool isKept(const Filter* filter) const {
        for (const KeptFilter& k : kept)
            if (k.filter == filter) return true;
        return false;
    }

    // Reserves first so that a failed allocation leaves both lists as they were.
    void keep(std::uint32_t channel, std::size_t from, const Filter* filter) {
        FilterPipeline::Chain& chain = chains[channel];
        chain.reserve(chain.size() + 1);
        kept.reserve(kept.size() + 1);
        // The chain's size is read before the empty slot is appended, so it is that slot's index:
        // with two filters already in the new chain, the kept one goes to slot 2.
        kept.push_back({channel, from, chain.size(), filter});
        chain.push_back(nullptr);
    }
};

// A null engine leaves the update without state. Each later call then returns early or refuses,
// and install returns false.
ChainUpdate::ChainUpdate(const VeltroDspEngine* engine) {
    if (engine != nullptr) impl_ = std::make_unique<Impl>(engine);
}

// Defined here because destroying the unique_ptr needs the complete Impl type, which only this
// source file has.
ChainUpdate::~ChainUpdate() = default;

// Claims the running filters in chain order and appends them after whatever the new chains already
// hold, so calling it before or after the add functions decides the processing order. Empty
// positions and filters already kept are skipped, which makes a second call harmless.
void ChainUpdate::keep_running_chains() {
    if (!impl_) return;
    const FilterPipeline& running = impl_->engine->engine.pipeline();
    for (std::uint32_t c = 0; c < running.channel_count(); ++c) {
        const FilterPipeline::Chain& chain = running.chain(c);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (chain[i] && !impl_->isKept(chain[i].get())) impl_->keep(c, i, chain[i].get());
        }
    }
}

// Text that is not valid UTF-8 or that the reader rejects returns false before any chain is
// touched.
bool ChainUpdate::add_parametric_eq(std::string_view band_text) {
    if (!impl_) return false;
    if (!is_valid_utf8(band_text)) return false;
    const auto bands = parse_peq_json(band_text);
    if (!bands) return false;
    return add_parametric_eq(std::span<const EqBand>(*bands));
}

// Adds the same equaliser to every channel. The bands are set up once and the finished filter is
// copied for the other channels, with the first channel taking the original.
bool ChainUpdate::add_parametric_eq(std::span<const EqBand> bands) {
    if (!impl_) return false;
    const DspEngine& engine = impl_->engine->engine;
    auto first = std::make_unique<ParametricEQ>(static_cast<float>(engine.sample_rate()));
    first->reserve(bands.size());
    for (const EqBand& band : bands) first->add_band(band.type, band.frequency, band.q, band.gain);

    // Every filter exists and every chain has room before any chain changes.
    std::vector<std::unique_ptr<Filter>> eqs(impl_->chains.size());
    for (std::size_t c = 1; c < eqs.size(); ++c) eqs[c] = std::make_unique<ParametricEQ>(*first);
    eqs[0] = std::move(first);
    for (auto& chain : impl_->chains) chain.reserve(chain.size() + 1);
    // The room is already reserved and only pointers move, so this loop cannot fail halfway and
    // leave some channels without the equaliser.
    for (std::size_t c = 0; c < eqs.size(); ++c) impl_->chains[c].push_back(std::move(eqs[c]));
    return true;
}

// Works out each channel's delay length from the latency of its new chain. Results are built in
// locals and moved in at the end, so a failed allocation keeps the earlier settings; a later
// successful call replaces them. Kept filters are read through their pointers, so the running
// chains must still own them.
void ChainUpdate::set_delays(std::uint32_t delay_samples, std::uint32_t aligned_latency) {
    if (!impl_) return;
    const DspEngine& engine = impl_->engine->engine;
    const std::size_t channels = impl_->chains.size();
    std::vector<std::uint32_t> latencies(channels, 0);
    for (std::size_t c = 0; c < channels; ++c) latencies[c] = FilterPipeline::chain_latency(impl_->chains[c]);
    // Kept filters are still empty slots in the new chains, so their latency has to be added from
    // the running objects.
    for (const KeptFilter& k : impl_->kept) latencies[k.channel] += k.filter->latency();
    const std::vector<std::uint32_t> lengths = engine.delay_lengths(latencies, delay_samples, aligned_latency);
    std::vector<std::vector<float>> lines(channels);
    std::vector<char> replace(channels, 0);
    for (std::size_t c = 0; c < channels; ++c) {
        // A channel whose length does not change keeps its running line instead of getting a
        // silent one, which would cut out the samples still inside it.
        if (lengths[c] == engine.delay(static_cast<std::uint32_t>(c)).length()) continue;
        lines[c].assign(lengths[c], 0.0f);
        replace[c] = 1;
    }
    impl_->lines = std::move(lines);
    impl_->replaceLine = std::move(replace);
    impl_->delaySamples = delay_samples;
    impl_->alignedLatency = aligned_latency;
    impl_->delaysSet = true;
}

// Reuses a running convolver when its coefficients and arrival match, and otherwise builds a new
// one. Each running convolver can be claimed once: with one match on the channel, two identical
// requests give kept and then built. Bad arguments and exceptions both come back as refused.
ChainUpdate::FirOutcome ChainUpdate::add_fir(const float* coefficients, std::size_t count,
                                             std::uint32_t channel, std::uint32_t arrival) noexcept {
    if (!impl_ || coefficients == nullptr || count == 0 || channel >= impl_->chains.size()) {
        return FirOutcome::refused;
    }
    try {
        const FilterPipeline::Chain& running = impl_->engine->engine.pipeline().chain(channel);
        for (std::size_t i = 0; i < running.size(); ++i) {
            // The cast gives null for an empty position as well as for another kind of filter, so
            // both are passed over.
            const auto* fir = dynamic_cast<const FirConvolver*>(running[i].get());
            if (fir && fir->hasResponse(coefficients, count) && fir->arrival() == arrival && !impl_->isKept(fir)) {
                impl_->keep(channel, i, fir);
                return FirOutcome::kept;
            }
        }
        auto fir = std::make_unique<FirConvolver>(coefficients, count, FirConvolver::kBlockSize, arrival);
        impl_->chains[channel].push_back(std::move(fir));
        return FirOutcome::built;
    } catch (...) {
        return FirOutcome::refused;
    }
}

// Makes all its checks before the first change, so a false result means the engine is untouched.
// An update can be installed once.
bool install(VeltroDspEngine* engine, ChainUpdate& update) noexcept {
    ChainUpdate::Impl* impl = update.impl_.get();
    if (engine == nullptr || impl == nullptr || impl->installed || impl->engine != engine) return false;
    FilterPipeline& pipeline = engine->engine.pipeline();
    if (impl->chains.size() != pipeline.channel_count()) return false;
    // The running chains may have changed since the update was built. Every kept filter must still
    // be at its recorded position; only addresses are compared, so a filter that has since been
    // destroyed is never read.
    for (const KeptFilter& k : impl->kept) {
        const FilterPipeline::Chain& chain = pipeline.chain(k.channel);
        if (k.from >= chain.size() || chain[k.from].get() != k.filter) return false;
    }
    // Fills the empty slots before the swap, while the running chains still own the kept filters.
    for (const KeptFilter& k : impl->kept) impl->chains[k.channel][k.to] = pipeline.take_filter(k.channel, k.from);
    pipeline.swap_chains(impl->chains);
    if (impl->delaysSet) {
        DspEngine& running = engine->engine;
        for (std::uint32_t c = 0; c < impl->lines.size(); ++c)
            if (impl->replaceLine[c]) running.swap_delay_line(c, impl->lines[c]);
        running.set_delay_settings(impl->delaySamples, impl->alignedLatency);
    }
    impl->installed = true;
    return true;
}

}  // namespace veltro::dsp
