/*
 * Passes captured audio through the measurement signal and master gain to the analysis ring and
 * then to each running output bus. start() brings up the capture first, since meters, ring and
 * buses are built from its rate and channel count, and opens the routing gate last. The gate is
 * the only guard between the capture callback and the bus list and scratch buffers: 0 is closed, 1
 * open, 2 a chunk being routed. routeAudio() takes it from 1 to 2 and back, dropping the chunk if
 * it is not open. Whoever replaces those buffers or buses must have the gate closed.
 */
#include "Audio/Router/AudioRouter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

// Linux has no process-activity object: the token only marks the span in the log.
struct AudioRouter::ProcessActivity {
    explicit ProcessActivity(const Logger& logger) : logger_(logger) {
        logger_.debug(std::string("Process activity begun: ") + kApplicationName + " audio processing");
    }
    ~ProcessActivity() { logger_.debug("Process activity ended"); }
    // Held by reference, so the logger must outlive the token, whose destructor still writes to
    // it.
    const Logger& logger_;
};

AudioRouter::AudioRouter(AudioHardware& hardware)
    : hardware_(hardware),
      analysisRing_(std::make_unique<SPSCRingBuffer>(kAnalysisRingSamples)),
      analysisScratch_(std::make_unique<float[]>(kAnalysisScratchSamples)),
      routingGate_(std::make_unique<std::atomic<std::int32_t>>(0)) {
    // Meters start at 48 kHz as a placeholder rate; matchMetersToCaptureRate() replaces them when
    // the capture turns out to run at another one.
    capture_ = std::make_unique<SystemAudioCapture>(hardware_);
    deviceManager_ = std::make_unique<OutputDeviceManager>(hardware_);
    spectrumAnalyzer_ = makeSpectrumAnalyzer(48000.0);
    loudnessMeter_ = std::make_unique<LoudnessMeter>(48000.0);
}

AudioRouter::~AudioRouter() { stop(); }

std::unique_ptr<SpectrumAnalyzer> AudioRouter::makeSpectrumAnalyzer(double sampleRate) {
    auto analyzer = std::make_unique<SpectrumAnalyzer>(kSpectrumFftSize, kSpectrumBands, sampleRate);
    // A SpectrumAnalyzer is created disabled and would ignore what it is fed.
    analyzer->setEnabled(true);
    return analyzer;
}

std::vector<double> AudioRouter::peakHoldSeed(std::size_t bands) {
    return std::vector<double>(bands, static_cast<double>(SpectrumAnalyzer::kFloorDb));
}

std::shared_ptr<OutputBus> AudioRouter::bus(const Uuid& id) const {
    for (const auto& b : outputBuses_)
        if (b->id() == id) return b;
    return nullptr;
}

void AudioRouter::start(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ, double latencyTargetMs,
                        std::int64_t ioBufferFrames, double latencyMarginMs, bool tapDriftCompensation) {
    if (isRunning_) return;
    // NaN passes through std::clamp, because both comparisons are false, so the defaults of 40 ms
    // and 3.5 ms are put in afterwards. A target of 5 ms becomes 10.
    latencyTargetMs_ = std::clamp(latencyTargetMs, 10.0, 1000.0);
    ioBufferFrames_ = DeviceTiming::snappedBufferFrames(ioBufferFrames);
    latencyMarginMs_ = std::clamp(latencyMarginMs, 0.5, 20.0);
    if (std::isnan(latencyTargetMs)) latencyTargetMs_ = 40.0;
    requestedTargetMs_ = latencyTargetMs_;
    if (std::isnan(latencyMarginMs)) latencyMarginMs_ = 3.5;
    tapDriftCompensation_ = tapDriftCompensation;
    safetyRaises_ = 0;
    acquisitionComplete_ = false;
    acquisitionTargetPrepared_ = false;
    safetyRaiseAvailable_ = true;
    lastTimingWindowReset_ = Clock::shared().uptimeSeconds();
    windowResetStopped_ = stoppedWindowsRead_ = false;

    capture_->onAudioCaptured = [this](float* buffer, std::uint32_t frames, std::uint32_t channels,
                                       const AudioTimeStamp& timestamp, const CaptureChunkTiming& timing) {
        routeAudio(buffer, frames, channels, &timestamp, &timing);
    };
    oversizeChunks_.store(0);
    capture_->start(true, ioBufferFrames_, tapDriftCompensation_);

    // Whatever throws from here on leaves nothing running: the capture and every
    // bus started so far stop again.
    struct StartGuard {
        AudioRouter& router;
        bool armed = true;
        ~StartGuard() {
            if (!armed) return;
            try {
                router.abandonStart();
            } catch (...) {  // a throwing log sink: the first error is the one that propagates
            }
        }
    } guard{*this};

    matchMetersToCaptureRate();
    sizeAnalysisRing();
    rebuildOutputs(buses, bypassUserPEQ);
    if (outputBuses_.empty()) {
        // Disarmed first so that the guard does not abandon a second time when the exception
        // leaves. busStartErrors_ is not cleared by abandonStart(), so the reasons are still there
        // for the message.
        guard.armed = false;
        abandonStart();
        // Each bus named with its own reason.
        throw DSPError::audioFormatError("No output bus could start; capture was stopped" + busStartErrorsText(busStartErrors_));
    }
    // From here the callback may use the buses and scratch buffers, so they must be complete by
    // now.
    openGate();
    isRunning_ = true;
    guard.armed = false;
    // Ends an earlier token before the new one is made; plain assignment would log the new
    // beginning ahead of the old end.
    activity_.reset();
    activity_ = std::make_unique<ProcessActivity>(logger_);
    logger_.info("Router running with " + numtext::integer(static_cast<long long>(outputBuses_.size())) +
                 " active bus(es)");
}

std::string AudioRouter::busStartErrorsText(const std::vector<BusStartError>& errors) {
    std::string text;
    // Two failures give " (A: reason; B: reason)", with the leading space so that the text can
    // follow a sentence directly; an empty list gives an empty string.
    for (std::size_t i = 0; i < errors.size(); ++i) text += (i == 0 ? " (" : "; ") + errors[i].name + ": " + errors[i].error;
    return errors.empty() ? text : text + ")";
}

// Undoes a start that did not finish. stop() cannot do this, as it returns at once while
// isRunning_ is still false.
void AudioRouter::abandonStart() {
    std::int32_t open = 1;
    routingGate_->compare_exchange_strong(open, 0);
    capture_->stop();
    for (auto& bus : outputBuses_) bus->stop();
    outputBuses_.clear();
    spectrumBusAnalyzers_.clear();
    spectrumPeakHold_.clear();
    forgetSpectrumSeen();
    resolvedDevices_.clear();
    freeScratchBuffers();
    scratchCapacity_ = 0;
}

void AudioRouter::matchMetersToCaptureRate() {
    const double rate = capture_->captureSampleRate();
    // Zero, negative and NaN rates keep the present meters. The loudness meter needs no test of
    // its own because both meters are replaced together. A rate that a meter's constructor refuses
    // throws, and the guard in start() then abandons the start.
    if (!(rate > 0.0) || rate == spectrumAnalyzer_->sampleRate()) return;
    auto analyzer = makeSpectrumAnalyzer(rate);
    // User settings move to the new analyzer, but its levels begin at the floor and its version
    // counter at 0, so versions seen on the old one cannot be compared with it.
    analyzer->setSmoothingAlpha(spectrumAnalyzer_->smoothingAlpha());
    analyzer->setEnabled(spectrumAnalyzer_->isEnabled());
    spectrumAnalyzer_ = std::move(analyzer);
    forgetSpectrumSeen();
    loudnessMeter_ = std::make_unique<LoudnessMeter>(rate);
    logger_.info("Master meters rebuilt for the capture rate " + numtext::fixed(rate, 1) + " Hz");
}

void AudioRouter::sizeAnalysisRing() {
    const auto channels = static_cast<std::int64_t>(capture_->captureChannelCount());
    const double rate = capture_->captureSampleRate();
    // An unusable rate counts as 0 frames, and the 1e7 limit below keeps a huge one from
    // overflowing the integer conversion.
    const double periodFrames = rate > 0.0 && std::isfinite(rate) ? std::ceil(rate * kPollPeriodSeconds) : 0.0;
    // Two poll periods, plus the largest chunk that can arrive just before a poll.
    const std::int64_t needed =
        std::max(kAnalysisRingSamples, (2 * static_cast<std::int64_t>(std::min(periodFrames, 1e7)) +
                                        SystemAudioCapture::kMaxChunkFrames) * channels + 1);
    // One slot of the capacity is counted as unusable, which is why a new ring is made with needed
    // + 1. A ring that is already large enough is only emptied. Either way the gate must be
    // closed, since routeAudio() writes through this pointer.
    if (analysisRing_->capacity() - 1 >= needed) {
        analysisRing_->reset();
        return;
    }
    analysisRing_ = std::make_unique<SPSCRingBuffer>(needed + 1);
}

// Builds the buses from the capture's present rate and channel count. A bus that fails to start is
// logged, recorded with its reason and left out, so the others still run. Since the bus list and
// scratch buffers are swapped without a lock, the gate must be closed during the call.
void AudioRouter::rebuildOutputs(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ) {
    const double rate = capture_->captureSampleRate();
    const std::uint32_t channels = capture_->captureChannelCount();
    logger_.info("Starting router: " + numtext::fixed(rate, 6) + "Hz, " + numtext::integer(channels) + "ch, " +
                 numtext::integer(static_cast<long long>(buses.size())) + " bus(es)");
    busStartErrors_.clear();
    refusedBuses_.clear();
    acquisitionExcluded_.clear();
    // Worked out over the whole list before the loop, because a solo on one bus decides the mute
    // of the others, including those built earlier.
    const bool soloActive = anyBusSoloed(buses);

    std::vector<std::shared_ptr<OutputBus>> kept;
    for (const auto& config : buses) {
        if (!config.isEnabled || config.deviceID == 0) continue;
        auto bus = std::make_shared<OutputBus>(hardware_, config, rate, channels, bypassUserPEQ,
                                               &capture_->callbackDurationWindow());
        if (prepareBus) prepareBus(*bus);
        bus->setVolume(config.volumeDb, config.isEffectivelyMuted(soloActive, isolatedBus_));
        try {
            bus->start(config.deviceID, latencyTargetMs_, ioBufferFrames_);
        } catch (const std::exception& e) {
            const std::string description = e.what();
            logger_.error("Failed to start bus '" + config.name + "': " + description);
            busStartErrors_.push_back({config.name, description});
            if (bus->startRefusedByConfiguration()) refusedBuses_.insert(config.id);
            continue;
        }
        // The lock's target is in seconds: 40 ms becomes 0.04.
        bus->latencyLock().target().setValue(latencyTargetMs_ / 1000.0);
        kept.push_back(std::move(bus));
    }
    outputBuses_ = std::move(kept);
    // Runs after the new list is in place, because it looks for the largest latency in
    // outputBuses_.
    alignBusLatencies();

    spectrumBusAnalyzers_.clear();
    spectrumPeakHold_.clear();
    forgetSpectrumSeen();
    for (const auto& bus : outputBuses_) {
        // Bus analyzers use the rate of the bus's device, which can differ from the capture rate
        // used by the master meters.
        spectrumBusAnalyzers_[bus->id()] = makeSpectrumAnalyzer(bus->deviceSampleRate());
        spectrumPeakHold_[bus->id().text()] = peakHoldSeed();
    }

    // Counted in samples, not frames. One buffer is made per bus in the same order as
    // outputBuses_, because feedBuses() pairs them by index; routeAudio() refuses chunks larger
    // than this.
    scratchCapacity_ = static_cast<std::int64_t>(channels) * kScratchFramesPerChannel;
    freeScratchBuffers();
    for (std::size_t i = 0; i < outputBuses_.size(); ++i) {
        busScratchBuffers_.push_back(std::make_unique<float[]>(static_cast<std::size_t>(scratchCapacity_)));
    }
    gapScratch_ = std::make_unique<float[]>(static_cast<std::size_t>(scratchCapacity_));

    // A bus refused for its configuration keeps its requested device, so that
    // the periodic reconnection sees no change and leaves the others playing;
    // retryBus() starts it again once its configuration changes.
    resolvedDevices_.clear();
    for (const auto& config : buses) {
        if (!config.isEnabled) continue;
        // Device 0 stays for an enabled bus that is neither running nor refused, for example one
        // whose device failed to start.
        AudioObjectID device = 0;
        if (auto running = bus(config.id)) device = running->config().deviceID;
        else if (refusedBuses_.count(config.id)) device = config.deviceID;
        resolvedDevices_[config.id] = device;
    }
}

void AudioRouter::freeScratchBuffers() {
    busScratchBuffers_.clear();
    gapScratch_.reset();
}

// Gives the buses one common processing latency, that of the slowest: with 0, 64 and 128 samples,
// all three are told 128.
void AudioRouter::alignBusLatencies() {
    std::uint32_t most = 0;
    for (const auto& bus : outputBuses_)
        if (bus) most = std::max(most, bus->dsp().processingLatency());
    if (most != alignedLatency_)
        logger_.info("Buses aligned to " + numtext::integer(most) + " samples of processing latency");
    alignedLatency_ = most;
    // Done even when the maximum has not changed, since a newly built bus has not been told it
    // yet.
    for (const auto& bus : outputBuses_)
        if (bus) bus->dsp().setAlignedLatency(most);
}

void AudioRouter::openGate() {
    std::int32_t closed = 0;
    routingGate_->compare_exchange_strong(closed, 1);
}

// Returns once no chunk is being routed and later ones will be dropped. A failed exchange writes
// the value it found into open: 0 means already closed, while 2 means a chunk is in progress, so
// it sleeps 100 microseconds and tries again. It must not be called from the routing callback,
// which would wait for itself.
void AudioRouter::closeGateWaiting() {
    for (;;) {
        std::int32_t open = 1;
        if (routingGate_->compare_exchange_strong(open, 0) || open == 0) return;
        Clock::shared().sleepFor(std::chrono::microseconds(100));
    }
}

void AudioRouter::stop() {
    if (!isRunning_) return;
    // The source stops before the buses and their buffers are taken down, so that they are not
    // removed while chunks are still being delivered.
    capture_->stop();
    measurementSignal_.end(std::nullopt);
    std::int32_t open = 1;
    routingGate_->compare_exchange_strong(open, 0);
    resolvedDevices_.clear();
    for (auto& bus : outputBuses_) bus->stop();
    outputBuses_.clear();
    spectrumBusAnalyzers_.clear();
    spectrumPeakHold_.clear();
    forgetSpectrumSeen();
    freeScratchBuffers();
    scratchCapacity_ = 0;
    analysisRing_->reset();
    isRunning_ = false;
    activity_.reset();
    logger_.info("Router stopped");
}

void AudioRouter::setMasterVolume(float gain) { masterGain_.setValue(static_cast<double>(gain)); }

void AudioRouter::routeAudio(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount,
                             const AudioTimeStamp* timestamp, const CaptureChunkTiming* timing) noexcept {
    // Never waits: a closed or busy gate drops the chunk. While the value is 2, closeGateWaiting()
    // cannot return, which keeps buses and buffers alive until the last line.
    std::int32_t open = 1;
    if (!routingGate_->compare_exchange_strong(open, 2)) return;
    const std::int64_t n = static_cast<std::int64_t>(frameCount) * channelCount;
    // Larger than a bus scratch buffer, so copying would run past its end. The chunk is counted
    // and the gate reopened for the next one.
    if (n > scratchCapacity_) {
        oversizeChunks_.fetch_add(1);
        routingGate_->store(1);
        return;
    }
    const std::uint64_t hostTime = timestamp && timestamp->hostTimeValid() ? timestamp->mHostTime : 0;
    CaptureChunkTiming bridged;
    if (timing && timing->gapFrames > 0 && !timing->discontinuity &&
        routeCaptureGap(timestamp, *timing, channelCount, hostTime)) {
        // The measurement signal has already filled the gap, so the buses get a copy of the timing
        // without it; otherwise they would be told of the same missing frames again.
        bridged = *timing;
        bridged.gapFrames = 0;
        timing = &bridged;
    }
    const auto signal = measurementSignal_.render(buffer, frameCount, channelCount, hostTime);

    const float g = static_cast<float>(masterGain_.value());
    // Applied in place after the measurement signal, so the gain affects that signal too, and both
    // the analysis ring and the buses get the scaled samples.
    if (n > 0 && g != 1.0f) {
        for (std::int64_t i = 0; i < n; ++i) buffer[i] *= g;
    }
    // A chunk is written whole or not at all. When the reader has fallen behind, only the analysis
    // loses it; the buses are still fed.
    if (analysisRing_->availableForWriting() >= n) {
        analysisRing_->write(buffer, n);
    } else {
        analysisDroppedChunks_.fetch_add(1, std::memory_order_relaxed);
    }

    feedBuses(buffer, frameCount, channelCount, signal, timestamp, timing, true);
    std::int32_t busy = 2;
    routingGate_->compare_exchange_strong(busy, 1);
}

// Lets an isolating measurement signal run on through missing capture frames, in pieces that fit
// the scratch buffer. Returns false, with nothing fed, if the signal is not isolating at the start
// of the gap. These pieces go to the buses but not to the analysis ring.
bool AudioRouter::routeCaptureGap(const AudioTimeStamp* timestamp, const CaptureChunkTiming& timing,
                                  std::uint32_t channelCount, std::uint64_t hostTime) noexcept {
    if (channelCount == 0 || !gapScratch_) return false;
    const std::int64_t chunk = scratchCapacity_ / channelCount;
    if (chunk < 1) return false;
    const float g = static_cast<float>(masterGain_.value());
    for (std::int64_t done = 0; done < timing.gapFrames;) {
        const std::int64_t frames = std::min(chunk, timing.gapFrames - done);
        const std::int64_t n = frames * channelCount;
        // Time from the start of this piece to the chunk after the gap. For 960 missing frames at
        // 48 kHz in pieces of 480, it is 20 ms, then 10 ms. Host time is in nanoseconds, and an
        // unknown or too small one becomes 0 instead of wrapping below zero.
        const double ahead = static_cast<double>(timing.gapFrames - done) * timing.period;
        const auto early = static_cast<std::uint64_t>(std::llround(ahead * 1e9));
        const auto signal = measurementSignal_.render(gapScratch_.get(), static_cast<std::uint32_t>(frames),
                                                      channelCount, hostTime > early ? hostTime - early : 0);
        // A free source leaves the whole gap to the buses' silence; one freed
        // while the signal carried part of it leaves silence for the rest.
        if (!signal.isolating) {
            if (done == 0) return false;
            std::fill_n(gapScratch_.get(), n, 0.0f);
        }
        if (g != 1.0f)
            for (std::int64_t i = 0; i < n; ++i) gapScratch_[static_cast<std::size_t>(i)] *= g;
        CaptureChunkTiming piece;
        piece.firstHostTime = timing.firstHostTime - ahead;
        piece.period = timing.period;
        // Mutes are left alone here; the chunk that follows the gap sets them.
        feedBuses(gapScratch_.get(), static_cast<std::uint32_t>(frames), channelCount, signal, timestamp, &piece, false);
        done += frames;
    }
    return true;
}

// Gives each bus its own copy, as processCapturedAudio() receives a writable buffer. The caller
// must keep frameCount * channelCount within scratchCapacity_.
void AudioRouter::feedBuses(const float* samples, std::uint32_t frameCount, std::uint32_t channelCount,
                            const MeasurementSignal::RenderResult& signal, const AudioTimeStamp* timestamp,
                            const CaptureChunkTiming* timing, bool setMute) noexcept {
    const std::int64_t n = static_cast<std::int64_t>(frameCount) * channelCount;
    const std::size_t count = std::min(outputBuses_.size(), busScratchBuffers_.size());
    for (std::size_t i = 0; i < count; ++i) {
        OutputBus& bus = *outputBuses_[i];
        float* scratch = busScratchBuffers_[i].get();
        // Without isolation each bus hears the samples. With it, only the named bus does, and with
        // no bus named none does. The others are fed silence instead of being skipped, so they
        // still receive the frames and their timing.
        const bool hears = !signal.isolating || (signal.busID && bus.id() == *signal.busID);
        if (setMute) bus.setMeasurementMuted(!hears);
        if (hears) {
            std::copy_n(samples, n, scratch);
        } else {
            std::fill_n(scratch, n, 0.0f);
        }
        bus.processCapturedAudio(scratch, frameCount, channelCount, timestamp, timing);
    }
}

GlitchCounters AudioRouter::glitchCounters(const OutputBus& bus) const {
    GlitchCounters g = bus.glitchCounters();
    g.captureXruns = capture_->streamXruns();
    // Oversized chunks are dropped before they reach any bus, so the same router-wide count is
    // added to each; summing over buses would count them repeatedly.
    g.droppedBlocks += oversizeChunks_.load();
    return g;
}

}  // namespace veltro
