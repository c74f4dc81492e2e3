// The router's main-thread half: the diagnostics poll, the latency-target
// acquisition and the spectrum snapshot.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Audio/Router/AudioRouter.hpp"
#include "Audio/Timing/LatencyAcquisition.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// A reading that is NaN, infinite or not above the running maximum leaves it unchanged, so one
// broken measurement cannot carry the latency target with it. From 0.0, the readings 0.004, NaN
// and 0.002 give 0.004.
double clampedMax(double current, double value) {
    return std::isfinite(value) && value > current ? value : current;
}

std::string ms(double v) { return numtext::fixed(v, 6); }

}  // namespace

bool AudioRouter::pollDiagnostics() {
    // Nothing writes the rings or the windows while stopped, and the acquisition found its end
    // at the first poll after the stop.
    if (stoppedWindowsRead_ && spectrumSeenCurrent()) {
        spectrumTimestamp_ = Clock::shared().wallSeconds();
        return false;
    }
    if (isRunning_) alignBusLatencies();
    float* scratch = analysisScratch_.get();
    // Reads every whole frame a ring holds, in scratch-sized pieces.
    const auto drain = [scratch](SPSCRingBuffer& ring, std::int64_t channels, auto&& consume) {
        // The piece is cut to whole frames so that no read splits one: with 6 channels, 8192
        // leaves a remainder of 2 and the piece is 8190 samples. Channels must be at least 1 here,
        // which both callers check first.
        const std::int64_t piece = kAnalysisScratchSamples - kAnalysisScratchSamples % channels;
        for (;;) {
            std::int64_t k = std::min(ring.availableForReading(), piece);
            // A frame that is only partly in the ring stays there for the next poll. When nothing
            // but such a remainder is left, k becomes 0 and the loop ends.
            k -= k % channels;
            if (k <= 0) return;
            ring.read(scratch, k);
            consume(k / channels);
        }
    };

    const auto c = static_cast<std::int64_t>(capture_->captureChannelCount());
    if (c > 0) {
        drain(*analysisRing_, c, [&](std::int64_t frames) {
            spectrumAnalyzer_->processInterleaved(scratch, frames, c);
            loudnessMeter_->processInterleaved(scratch, frames, c);
        });
    }
    for (const auto& bus : outputBuses_) {
        const auto bc = static_cast<std::int64_t>(bus->channels());
        if (bc < 1) continue;
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it == spectrumBusAnalyzers_.end() || isDiagnosticRingReserved(bus->id())) continue;
        drain(bus->diagnosticRing(), bc,
              [&](std::int64_t frames) { it->second->processInterleaved(scratch, frames, bc); });
    }

    const double now = Clock::shared().uptimeSeconds();
    const bool windowEnds = now - lastTimingWindowReset_ >= 1.0;
    // Within the poll only the acquisition reads the running window: one that ends now is
    // summarised once, at its end.
    if (!windowEnds || !acquisitionComplete_) {
        capture_->refreshTimingMetrics(false);
        for (const auto& bus : outputBuses_) bus->refreshTimingMetrics(false);
    }

    // The two branches exclude each other: the raise compares against a published target, which
    // does not exist until the acquisition has completed.
    if (!acquisitionComplete_) {
        acquireInitialTargetIfReady();
    } else if (safetyRaiseAvailable_) {
        applySafetyRaise();
    }

    if (windowEnds) {
        capture_->refreshTimingMetrics(true);
        for (const auto& bus : outputBuses_) bus->refreshTimingMetrics(true);
        lastTimingWindowReset_ = now;
        windowResetStopped_ = !isRunning_;
    } else if (windowResetStopped_) {
        // This poll ended no window, so its refresh above has read the one that began while
        // stopped. From the next poll on, the early return at the top can apply.
        stoppedWindowsRead_ = true;
    }
    updateSpectrumSnapshot();
    return true;
}

std::vector<OutputBus*> AudioRouter::acquisitionBuses() {
    // A stopped bus (a stalled device) can never report; waiting for it would
    // keep every bus silent, so only running buses take part.
    std::vector<OutputBus*> running;
    for (const auto& bus : outputBuses_) {
        if (bus->isRunning()) {
            running.push_back(bus.get());
            // Forgetting a bus that runs again lets a later stop be logged anew. While it stays
            // stopped, the insert below reports a new element just once, so the 20 Hz poll does
            // not repeat the notice.
            acquisitionExcluded_.erase(bus->id());
        } else if (acquisitionExcluded_.insert(bus->id()).second) {
            logger_.notice("Latency target acquisition leaves out stopped bus '" + bus->config().name + "'");
        }
    }
    return running;
}

// Advances by at most one step per poll and returns whenever readings are still too few. The first
// step measures and sets a pending target, later ones raise it while a bus reports a shortfall,
// and the last one publishes it. Since the poll refreshes the timing metrics before this call,
// each step sees current counts.
void AudioRouter::acquireInitialTargetIfReady() {
    const auto buses = acquisitionBuses();
    // Buses that all stopped have nothing to measure: wait for one to run again.
    if (buses.empty() && !outputBuses_.empty()) return;
    if (!acquisitionTargetPrepared_) {
        if (capture_->captureLag().count < 20) return;
        for (auto* bus : buses)
            if (bus->outputLead().count < 5) return;
        for (auto* bus : buses)
            if (bus->writeLag().count < 20) return;

        // All three are in seconds and are maximised separately, so they may come from different
        // buses. The single target derived from them therefore covers the worst case of each.
        double W = 0.0, L = 0.0, B = 0.0;
        for (auto* bus : buses) {
            W = clampedMax(W, bus->writeLag().maximum);
            L = clampedMax(L, bus->outputLead().maximum);
            // Each frame count is divided by the rate it runs at, the granted buffer by the
            // device's and the lookahead and slack by the bus's, so the terms add up in seconds. A
            // granted buffer of 256 frames at 48000 Hz contributes about 5.33 ms.
            const double budget = static_cast<double>(bus->grantedBufferFrames()) / bus->deviceSampleRate() +
                                  bus->fixedOutputLatencySeconds() +
                                  static_cast<double>(LatencyLock::interpolationLookaheadFrames) / bus->sampleRate() +
                                  static_cast<double>(LatencyLock::historySlackFrames) / bus->sampleRate() +
                                  bus->limiterLookaheadSeconds();
            B = clampedMax(B, budget);
        }
        const double need = LatencyAcquisition::unroundedNeedMilliseconds(W, L, B, 0.0);
        // The margin passed here is 0, so the dry run tests the bare need. The configured margin
        // comes in once, at publication.
        const double pending = LatencyAcquisition::publishedTargetMilliseconds(need, 0.0);
        latencyTargetMs_ = pending;
        // Stopped buses get the target too, although they were not measured, so that the whole set
        // holds one figure. The locks take seconds while the router keeps milliseconds, hence the
        // division.
        for (const auto& bus : outputBuses_) {
            bus->latencyLock().target().setValue(pending / 1000.0);
            bus->latencyLock().beginAcquisitionDryRun();
        }
        acquisitionTargetPrepared_ = true;
        logger_.notice("Session latency target dry run started at " + ms(pending) + " ms (arithmetic need " +
                       ms(need) + " ms; publish margin " + ms(latencyMarginMs_) + " ms, writeLag max " +
                       ms(W * 1000.0) + " ms, captureLag max " + ms(capture_->captureLag().maximum * 1000.0) +
                       " ms, outputLead max " + ms(L * 1000.0) + " ms, tap drift compensation " +
                       (tapDriftCompensation_ ? "true" : "false") + ")");
        // The dry run has only just begun, so there is nothing to judge until a later poll.
        return;
    }

    // The largest shortfall decides, in seconds. One short bus is enough to raise the target and
    // restart the dry run for the whole set, because what was gathered at the shorter target says
    // nothing about the new one.
    double S = 0.0;
    for (auto* bus : buses) S = std::max(S, bus->latencyLock().acquisitionShortfall());
    if (S > 0.0) {
        // The raise stops at the largest target a lock can hold.
        const double t = LatencyAcquisition::raisedPendingTargetMilliseconds(latencyTargetMs_, S);
        latencyTargetMs_ = t;
        for (const auto& bus : outputBuses_) {
            bus->latencyLock().target().setValue(t / 1000.0);
            bus->latencyLock().resetAcquisitionDryRun();
        }
        logger_.notice("Session latency dry run raised pending target to " + ms(t) + " ms (shortfall " +
                       ms(S * 1000.0) + " ms)");
        return;
    }
    // Reached only when no running bus reports a shortfall. The slowest bus sets the pace: with
    // counts of 40 and 31 the method returns, and it goes on once the second reaches 32.
    for (auto* bus : buses)
        if (bus->latencyLock().acquisitionCleanCallbacks() < kAcquisitionCleanCallbackCount) return;

    const double t = publishedTargetMs();
    latencyTargetMs_ = t;
    acquisitionComplete_ = true;
    for (const auto& bus : outputBuses_) {
        // The final target is stored before the lock is marked ready, so that readiness does not
        // come with the dry run's figure still in place.
        bus->latencyLock().target().setValue(t / 1000.0);
        bus->latencyLock().setAcquisitionReady(true);
    }
    logger_.notice("Session latency target published at " + ms(t) + " ms after " +
                   numtext::integer(kAcquisitionCleanCallbackCount) + " clean callbacks per bus");
}

// Reads the pending target from latencyTargetMs_, where both callers then store the result. It
// must run once per acquisition, as a second call would apply the margin to a figure that already
// has it.
double AudioRouter::publishedTargetMs() const {
    return std::max(LatencyAcquisition::publishedTargetMilliseconds(latencyTargetMs_, latencyMarginMs_),
                    requestedTargetMs_);
}

// Raises the shared target for all buses rather than for the short one alone, which keeps them on
// one figure. The flag is cleared only after a raise has happened, so polls that find no need for
// one leave it available.
void AudioRouter::applySafetyRaise() {
    const auto buses = acquisitionBuses();
    double m = 0.0;
    for (auto* bus : buses) m = std::max(m, bus->latencyLock().minimumTarget().value() * 1000.0);
    const double t0 = latencyTargetMs_;
    const auto raised = LatencyAcquisition::safetyRaiseMilliseconds(m, t0);
    if (!raised) return;
    const double t = *raised;
    long long starving = 0;
    // Counted for the log message only, with 0.1 ms of tolerance: at an old target of 40 ms, a bus
    // that needs 40.05 is not counted and one that needs 40.2 is.
    for (auto* bus : buses)
        if (bus->latencyLock().minimumTarget().value() * 1000.0 > t0 + 0.1) ++starving;
    latencyTargetMs_ = t;
    for (const auto& bus : outputBuses_) bus->latencyLock().target().setValue(t / 1000.0);
    safetyRaiseAvailable_ = false;
    safetyRaises_ += 1;
    logger_.notice("Session latency target safety raise to " + ms(t) + " ms on all buses (" +
                   numtext::integer(starving) + " starving) after a measured shortfall");
}

void AudioRouter::updateSpectrumSnapshot() {
    spectrumTimestamp_ = Clock::shared().wallSeconds();
    // No analyser moved and no hold was replaced: the holds are already at least the levels.
    if (spectrumSeenCurrent()) return;
    // In place: a hold that exists only rises, and is cut to the band count.
    auto hold = [this](const std::string& key, const std::vector<float>& bands) {
        auto [it, added] = spectrumPeakHold_.try_emplace(key);
        if (added) it->second = peakHoldSeed(bands.size());
        std::vector<double>& held = it->second;
        if (held.size() > bands.size()) held.resize(bands.size());
        // The cut above leaves the hold no longer than the bands, so the index is in range for
        // both. A newly added hold starts at the seed and takes the current levels here.
        for (std::size_t i = 0; i < held.size(); ++i) held[i] = std::max(held[i], static_cast<double>(bands[i]));
    };
    for (const auto& bus : outputBuses_) {
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it == spectrumBusAnalyzers_.end()) continue;
        it->second->copyBands(spectrumScratch_);
        hold(bus->id().text(), spectrumScratch_);
    }
    spectrumAnalyzer_->copyBands(spectrumScratch_);
    hold("master", spectrumScratch_);
    // Must follow the holds: the early return above relies on recorded levels having already been
    // merged into them.
    recordSpectrumSeen();
}

// Walks the analysers in the order recordSpectrumSeen() stored them. The pointer reveals a
// replaced analyser and the version one whose levels moved; stored pointers are only compared, not
// followed. After recording the master and two buses, dropping the last bus ends the walk at 2 of
// 3 entries, and adding a bus runs past the end, so both give false.
bool AudioRouter::spectrumSeenCurrent() const {
    if (spectrumSeen_.empty() || spectrumSeen_.front().first != spectrumAnalyzer_.get() ||
        spectrumSeen_.front().second != spectrumAnalyzer_->levelsVersion())
        return false;
    std::size_t next = 1;
    for (const auto& bus : outputBuses_) {
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it == spectrumBusAnalyzers_.end()) continue;
        if (next == spectrumSeen_.size() || spectrumSeen_[next].first != it->second.get() ||
            spectrumSeen_[next].second != it->second->levelsVersion())
            return false;
        ++next;
    }
    return next == spectrumSeen_.size();
}

void AudioRouter::recordSpectrumSeen() {
    // One sequence for every router, so that no two sets of levels share a version.
    static std::atomic<std::uint64_t> versions{0};
    // fetch_add returns the previous value, so the first version is 1. That keeps 0 free to mean
    // "no version" in the readings.
    spectrumLevelsVersion_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
    spectrumSeen_.clear();
    spectrumSeen_.emplace_back(spectrumAnalyzer_.get(), spectrumAnalyzer_->levelsVersion());
    for (const auto& bus : outputBuses_) {
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it != spectrumBusAnalyzers_.end()) spectrumSeen_.emplace_back(it->second.get(), it->second->levelsVersion());
    }
}

SpectrumReadings AudioRouter::spectrumReadings() const {
    SpectrumReadings readings;
    readings.ts = spectrumTimestamp_;
    // If the analysers have moved since the last record, the bands copied below belong to no
    // recorded version. The 0 makes spectrumLevelsEqual() compare by value.
    readings.levelsVersion = spectrumSeenCurrent() ? spectrumLevelsVersion_ : 0;
    readings.master = spectrumAnalyzer_->bands();
    for (const auto& bus : outputBuses_) {
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it != spectrumBusAnalyzers_.end()) readings.buses.emplace_back(bus->id().text(), it->second->bands());
    }
    readings.peakHold = spectrumPeakHold_;
    return readings;
}

bool AudioRouter::spectrumLevelsEqual(const SpectrumReadings& readings) const {
    // Matching versions alone would not do: the analysers may have moved since both were taken, so
    // the shortcut also asks that the record is still current.
    if (readings.levelsVersion != 0 && readings.levelsVersion == spectrumLevelsVersion_ && spectrumSeenCurrent())
        return true;
    if (!spectrumAnalyzer_->bandsEqual(readings.master) || spectrumPeakHold_ != readings.peakHold) return false;
    auto entry = readings.buses.begin();
    for (const auto& bus : outputBuses_) {
        auto it = spectrumBusAnalyzers_.find(bus->id());
        if (it == spectrumBusAnalyzers_.end()) continue;
        if (entry == readings.buses.end() || entry->first != bus->id().text() || !it->second->bandsEqual(entry->second))
            return false;
        ++entry;
    }
    // An entry left over belongs to a bus that is no longer in the set, so the levels differ.
    return entry == readings.buses.end();
}

}  // namespace veltro
