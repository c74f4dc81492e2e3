/*
 * Guards one engine handle with access_, a word that is 0 when free and 1 when held. Filter loads
 * follow one path: check the input, build a dsp::ChainUpdate without the flag, swap it in with
 * dsp::install under an AccessHold, and only then commit the stored bands and filters. A refused
 * load therefore leaves the stored state matching what the engine runs. Each update also carries
 * both delay settings, while gain and peaks cross between the threads as float bit patterns in
 * atomics.
 */
#include "DSP/DspEngineWrapper.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"
#include "veltro_dsp.h"
#include "veltro_dsp/chain_update.hpp"

namespace veltro {

namespace {

constexpr std::chrono::microseconds kMainSideRetry{50};

}  // namespace

DspEngineWrapper::DspEngineWrapper(double sampleRate, std::uint32_t channels, Clock* clock)
    : channels_(channels),
      sampleRate_(sampleRate),
      peaks_(std::make_unique<std::atomic<std::uint32_t>[]>(channels)),
      clock_(clock) {
    for (std::uint32_t c = 0; c < channels; ++c) peaks_[c].store(0);
    engine_ = veltro_dsp_create(channels, sampleRate);
    // The wrapper stays usable without an engine: process() outputs silence, and the load methods
    // refuse.
    if (!engine_) logger_.error("Failed to create DSP engine");
}

DspEngineWrapper::~DspEngineWrapper() {
    if (engine_) veltro_dsp_destroy(engine_);
}

Clock& DspEngineWrapper::clock() const { return clock_ ? *clock_ : Clock::shared(); }

// Not re-entrant: a second AccessHold on a thread that already holds the flag would wait forever.
void DspEngineWrapper::acquire() {
    std::int32_t expected = 0;
    while (!access_.compare_exchange_strong(expected, 1)) {
        // A failed exchange writes the value it found, 1, into expected. Without this reset the
        // next try would match the held flag and appear to succeed while the other side is still
        // in the engine.
        expected = 0;
        clock().sleepFor(kMainSideRetry);
    }
}

void DspEngineWrapper::release() noexcept {
    std::int32_t expected = 1;
    access_.compare_exchange_strong(expected, 0);
}

DspEngineWrapper::AccessHold::AccessHold(DspEngineWrapper& wrapper) : wrapper_(wrapper) { wrapper_.acquire(); }

DspEngineWrapper::AccessHold::~AccessHold() { wrapper_.release(); }

// Callers hold the flag and have checked engine_. Both gain words start at 0, the bit pattern of
// 0.0f, so setGain(0) on a fresh wrapper causes no engine call.
void DspEngineWrapper::applyGainTarget() noexcept {
    const std::uint32_t target = gainTarget_.load(std::memory_order_acquire);
    if (target == gainApplied_) return;
    gainApplied_ = target;
    veltro_dsp_set_gain(engine_, std::bit_cast<float>(target));
}

void DspEngineWrapper::publishPeaks(bool silent) noexcept {
    // With silent set, the loop below stores zeros and never reads the engine. process() relies on
    // this when it has no engine or failed to get the flag.
    silent = silent || outputMuted();
    for (std::uint32_t c = 0; c < channels_; ++c) {
        const float peak = silent ? 0.0f : veltro_dsp_get_peak_level(engine_, c);
        peaks_[c].store(std::bit_cast<std::uint32_t>(peak));
    }
}

void DspEngineWrapper::process(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount) noexcept {
    // Also runs while the main thread holds the flag, so it may touch only the buffer and the
    // atomics, not the engine.
    const auto silence = [&] {
        droppedBlockCounter_.fetch_add(1);
        // Widened before multiplying, so the sample count is not cut to 32 bits where size_t is
        // wider.
        std::fill_n(buffer, static_cast<std::size_t>(frameCount) * channelCount, 0.0f);
        publishPeaks(true);
    };
    std::int32_t expected = 0;
    if (!access_.compare_exchange_strong(expected, 1)) {
        silence();  // a main-thread change is in progress
        return;
    }
    if (engine_) {
        // Before the block, so a target stored since the last one already applies here.
        applyGainTarget();
        veltro_dsp_process(engine_, buffer, frameCount, channelCount);
        publishPeaks(false);
    } else {
        silence();
    }
    release();
}

float DspEngineWrapper::peakLevel(std::uint32_t channel) const {
    // The mute is checked here as well as in publishPeaks, so a meter drops to 0 at once instead
    // of after the next block.
    if (channel >= channels_ || outputMuted()) return 0.0f;
    return std::bit_cast<float>(peaks_[channel].load());
}

void DspEngineWrapper::refusePEQ() {
    configurationError_ = kInvalidEQMessage;
    logger_.error("Refused invalid PEQ; active filters and FIR retained");
}

bool DspEngineWrapper::loadPEQ(const std::optional<EQBands>& bands, bool includeFIR) {
    // The optional is tested first, so the limits check never dereferences an empty one. The
    // sample rate is part of the check: bands accepted at one rate may be refused at another.
    if (!bands || !withinLimits(*bands, eqlimits::kEngine, sampleRate_)) {
        refusePEQ();
        return false;
    }
    if (!engine_) {
        configurationError_ = kEngineUnavailableMessage;
        return false;
    }

    // Everything that allocates or plans happens here, off the flag; a stored FIR
    // that the engine runs already keeps its convolver and history.
    dsp::ChainUpdate update(engine_);
    if (!update.add_parametric_eq(*bands)) {
        refusePEQ();
        return false;
    }
    // A refused FIR does not fail the load. The bands still go in, the FIR stays stored, and these
    // texts are logged once the update is installed.
    std::vector<std::string> refusals;
    // Without FIRs the new chains hold the bands alone; firFilters_ is kept for a later load that
    // includes them.
    if (includeFIR) {
        for (const FirFilter& fir : firFilters_) {
            const auto outcome =
                update.add_fir(fir.coefficients.data(), fir.coefficients.size(), fir.channel, fir.arrival);
            if (outcome == dsp::ChainUpdate::FirOutcome::refused) {
                refusals.push_back("FIR refused: " + numtext::integer(static_cast<long long>(fir.coefficients.size())) +
                                   " taps, ch " + numtext::integer(fir.channel));
            }
        }
    }
    update.set_delays(delaySamples_, alignedLatency_);
    const std::string message = "PEQ loaded: " + numtext::integer(static_cast<long long>(bands->size())) +
                                (bands->size() == 1 ? " band" : " bands");

    bool installed = false;
    {
        // The inner scope ends the hold right after the swap, which keeps the stretch in which
        // process() drops blocks short.
        AccessHold hold(*this);
        installed = dsp::install(engine_, update);
    }
    // `update` now holds the replaced chains; they are freed on return, after the flag.
    if (!installed) {
        configurationError_ = kEngineUnavailableMessage;
        logger_.error("PEQ could not be installed; active filters and FIR retained");
        return false;
    }
    // Committed only after a successful install, because loadFIR and replaceFIR later decide and
    // rebuild from these two values.
    includeFIR_ = includeFIR;
    installedBands_ = *bands;
    configurationError_.reset();
    for (const std::string& refusal : refusals) logger_.error(refusal);
    logger_.info(message);
    return true;
}

// Adds to the stored list and replaces nothing: two loads on one channel leave two filters there,
// and both count in processingLatency(). The entry has no source, so replaceFIR() never removes
// it.
bool DspEngineWrapper::loadFIR(const std::vector<float>& coefficients, std::uint32_t channel) {
    const std::string description = numtext::integer(static_cast<long long>(coefficients.size())) + " taps, ch " +
                                    numtext::integer(channel);
    if (!engine_ || coefficients.empty() || channel >= channels_) {
        logger_.error("FIR refused: " + description);
        return false;
    }
    FirFilter stored{channel, coefficients, std::nullopt, detectedArrival(coefficients)};
    // Makes room before the engine is changed, so the push_back at the end cannot fail on memory
    // and leave a running filter that is not in the list.
    firFilters_.reserve(firFilters_.size() + 1);

    // While FIRs are left out the filter is only stored, and it starts to play with the next
    // loadPEQ that includes them.
    if (includeFIR_) {
        dsp::ChainUpdate update(engine_);
        update.keep_running_chains();
        bool installed = update.add_fir(coefficients.data(), coefficients.size(), channel, stored.arrival) !=
                         dsp::ChainUpdate::FirOutcome::refused;
        if (installed) {
            update.set_delays(delaySamples_, alignedLatency_);
            // Declared in a narrower scope than update, so the flag is released before update
            // frees what it holds.
            AccessHold hold(*this);
            installed = dsp::install(engine_, update);
        }
        if (!installed) {
            logger_.error("FIR refused: " + description);
            return false;
        }
    }
    firFilters_.push_back(std::move(stored));
    logger_.info("FIR loaded: " + description);
    return true;
}

bool DspEngineWrapper::replaceFIR(FIRSource source, const std::vector<std::vector<float>>& tapsPerChannel,
                                  std::optional<std::uint32_t> arrival) {
    // Four entries on a two-channel engine keep the first two; the rest are not even checked for
    // being empty.
    const std::size_t kept = std::min<std::size_t>(tapsPerChannel.size(), channels_);
    if (!engine_) {
        logger_.error("FIR replace refused: no engine");
        return false;
    }
    for (std::size_t c = 0; c < kept; ++c) {
        if (tapsPerChannel[c].empty()) {
            logger_.error("FIR replace refused: no taps for ch " + numtext::integer(static_cast<long long>(c)));
            return false;
        }
    }
    // The new list is built whole before anything is installed; the old one stays until then.
    std::vector<FirFilter> next;
    next.reserve(firFilters_.size() + kept);
    // Drops each stored filter of this source, also on channels that get no new entry: one entry
    // on a two-channel engine leaves channel 1 without one, and an empty list removes them all.
    // Filters without a source compare unequal and stay.
    for (const FirFilter& fir : firFilters_)
        if (fir.source != source) next.push_back(fir);
    for (std::size_t c = 0; c < kept; ++c)
        next.push_back(FirFilter{static_cast<std::uint32_t>(c), tapsPerChannel[c], source,
                                 arrival.value_or(detectedArrival(tapsPerChannel[c]))});

    if (includeFIR_) {
        dsp::ChainUpdate update(engine_);
        // Rebuilds from the installed bands instead of keeping the running chains, since those
        // still contain the filters being replaced.
        if (!update.add_parametric_eq(installedBands_)) {
            logger_.error("FIR replace refused: the installed bands could not be rebuilt");
            return false;
        }
        for (const FirFilter& fir : next) {
            // Stricter than loadPEQ: one refused filter abandons the whole replacement, and the
            // old list and chains stay.
            if (update.add_fir(fir.coefficients.data(), fir.coefficients.size(), fir.channel, fir.arrival) ==
                dsp::ChainUpdate::FirOutcome::refused) {
                logger_.error("FIR replace refused: " + numtext::integer(static_cast<long long>(fir.coefficients.size())) +
                              " taps, ch " + numtext::integer(fir.channel));
                return false;
            }
        }
        update.set_delays(delaySamples_, alignedLatency_);
        bool installed = false;
        {
            AccessHold hold(*this);
            installed = dsp::install(engine_, update);
        }
        if (!installed) {
            logger_.error("FIR replace could not be installed; active filters retained");
            return false;
        }
    }
    // Reached directly while FIRs are left out; then only the list changes and the engine is not
    // touched.
    firFilters_ = std::move(next);
    logger_.info("FIR replaced: " + numtext::integer(static_cast<long long>(kept)) + " channels");
    return true;
}

void DspEngineWrapper::setGain(float db) {
    if (!std::isfinite(db)) return;
    gainTarget_.store(std::bit_cast<std::uint32_t>(db), std::memory_order_release);
}

void DspEngineWrapper::installDelayLines(const char* what) {
    if (!engine_) return;
    dsp::ChainUpdate update(engine_);
    update.keep_running_chains();
    update.set_delays(delaySamples_, alignedLatency_);
    bool installed = false;
    {
        AccessHold hold(*this);
        installed = dsp::install(engine_, update);
    }
    // The replaced lines are freed with `update`, after the flag.
    if (!installed) logger_.error(std::string(what) + " could not be installed; the running delay lines were kept");
}

void DspEngineWrapper::setDelay(std::uint32_t samples) {
    // Stored first, because installDelayLines reads the member. It stays stored when there is no
    // engine or the install fails, and the next update carries it.
    delaySamples_ = samples;
    installDelayLines("Delay");
}

void DspEngineWrapper::setAlignedLatency(std::uint32_t samples) {
    if (samples == alignedLatency_) return;
    alignedLatency_ = samples;
    installDelayLines("Alignment");
}

// Delays add up within a channel, and the largest sum wins. Arrivals 100 and 50 on channel 0 make
// two blocks plus 150, a single 200 on channel 1 makes one block plus 200, and the larger figure
// is returned. It reads firFilters_ without the flag, so it belongs on the main thread, which
// edits that list.
std::uint32_t DspEngineWrapper::processingLatency() const {
    std::vector<std::uint32_t> perChannel(channels_, 0);
    for (const FirFilter& fir : firFilters_)
        if (fir.channel < channels_) perChannel[fir.channel] += VELTRO_DSP_FIR_LATENCY_FRAMES + fir.arrival;
    std::uint32_t most = 0;
    for (const std::uint32_t latency : perChannel) most = std::max(most, latency);
    return most;
}

double DspEngineWrapper::correctionDelaySeconds(std::int64_t taps, double rate) {
    // Integer division turns -1 / 2 into 0, which would pass as a valid time zero. Negative counts
    // are therefore mapped to -1, so that filterDelaySeconds returns 0.
    return filterDelaySeconds(taps < 0 ? -1 : taps / 2, rate);
}

double DspEngineWrapper::filterDelaySeconds(std::int64_t timeZero, double rate) {
    // Written as a negated comparison so that a NaN rate is rejected along with zero and negative
    // ones.
    if (!(rate > 0.0) || timeZero < 0) return 0.0;
    return static_cast<double>(timeZero + VELTRO_DSP_FIR_LATENCY_FRAMES) / rate;
}

// The strict comparison keeps the earliest of equal peaks: {0.2, -0.9, 0.9} gives 1. An empty
// filter gives 0.
std::uint32_t DspEngineWrapper::detectedArrival(const std::vector<float>& coefficients) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < coefficients.size(); ++i)
        if (std::fabs(coefficients[i]) > std::fabs(coefficients[at])) at = i;
    return static_cast<std::uint32_t>(at);
}

void DspEngineWrapper::setEnabled(bool enabled) {
    if (!engine_) return;
    AccessHold hold(*this);
    veltro_dsp_set_enabled(engine_, enabled);
}

void DspEngineWrapper::reset() {
    if (!engine_) return;
    AccessHold hold(*this);
    applyGainTarget();  // a target set before the reset lands with it, as the engine's ramp would
    veltro_dsp_reset(engine_);
}

}  // namespace veltro
