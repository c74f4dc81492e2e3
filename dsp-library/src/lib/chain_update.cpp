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

struct ChainUpdate::Impl {
    const VeltroDspEngine* engine;
    std::vector<FilterPipeline::Chain> chains;  // kept filters are empty slots until install
    std::vector<KeptFilter> kept;
    bool installed = false;

    explicit Impl(const VeltroDspEngine* e) : engine(e), chains(e->engine.channel_count()) {}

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
        kept.push_back({channel, from, chain.size(), filter});
        chain.push_back(nullptr);
    }
};

ChainUpdate::ChainUpdate(const VeltroDspEngine* engine) {
    if (engine != nullptr) impl_ = std::make_unique<Impl>(engine);
}

ChainUpdate::~ChainUpdate() = default;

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

bool ChainUpdate::add_parametric_eq(std::string_view band_text) {
    if (!impl_) return false;
    if (!is_valid_utf8(band_text)) return false;
    const auto bands = parse_peq_json(band_text);
    if (!bands) return false;
    return add_parametric_eq(std::span<const EqBand>(*bands));
}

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
    for (std::size_t c = 0; c < eqs.size(); ++c) impl_->chains[c].push_back(std::move(eqs[c]));
    return true;
}

ChainUpdate::FirOutcome ChainUpdate::add_fir(const float* coefficients, std::size_t count,
                                             std::uint32_t channel) noexcept {
    if (!impl_ || coefficients == nullptr || count == 0 || channel >= impl_->chains.size()) {
        return FirOutcome::refused;
    }
    try {
        const FilterPipeline::Chain& running = impl_->engine->engine.pipeline().chain(channel);
        for (std::size_t i = 0; i < running.size(); ++i) {
            const auto* fir = dynamic_cast<const FirConvolver*>(running[i].get());
            if (fir && fir->hasResponse(coefficients, count) && !impl_->isKept(fir)) {
                impl_->keep(channel, i, fir);
                return FirOutcome::kept;
            }
        }
        auto fir = std::make_unique<FirConvolver>(coefficients, count);
        impl_->chains[channel].push_back(std::move(fir));
        return FirOutcome::built;
    } catch (...) {
        return FirOutcome::refused;
    }
}

bool install(VeltroDspEngine* engine, ChainUpdate& update) noexcept {
    ChainUpdate::Impl* impl = update.impl_.get();
    if (engine == nullptr || impl == nullptr || impl->installed || impl->engine != engine) return false;
    FilterPipeline& pipeline = engine->engine.pipeline();
    if (impl->chains.size() != pipeline.channel_count()) return false;
    for (const KeptFilter& k : impl->kept) {
        const FilterPipeline::Chain& chain = pipeline.chain(k.channel);
        if (k.from >= chain.size() || chain[k.from].get() != k.filter) return false;
    }
    for (const KeptFilter& k : impl->kept) impl->chains[k.channel][k.to] = pipeline.take_filter(k.channel, k.from);
    pipeline.swap_chains(impl->chains);
    impl->installed = true;
    return true;
}

}  // namespace veltro::dsp
