/*
 * Carries captured audio to one output device across two real-time threads. The capture side
 * applies routing, polarity and the DSP engine to a chunk and writes it with its time into the
 * latency lock. The device callback renders from that lock at the device's rate, limits and caps
 * the result, hands it to the device's buffers and meters what was played. start() makes the lock,
 * the limiter and the ramp anew before the callback exists, then opens the output flag and last
 * the capture gate; stop() closes the gate first, then the flag, and then removes the callback.
 */
#include "Audio/Bus/OutputBus.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Audio/Bus/BusSignalSteps.hpp"
#include "Audio/Devices/DeviceTiming.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"

namespace veltro {

namespace {

template <class Integer>
std::string listText(const std::vector<Integer>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ", ";
        s += numtext::integer(values[i]);
    }
    return s + "]";
}

double routingValue(ChannelRouting routing) {
    switch (routing) {
        case ChannelRouting::stereo: return BusSignalSteps::kStereo;
        case ChannelRouting::monoSum: return BusSignalSteps::kMonoSum;
        case ChannelRouting::leftOnly: return BusSignalSteps::kLeftOnly;
        case ChannelRouting::rightOnly: return BusSignalSteps::kRightOnly;
    }
    // Reached only by a value outside the enumeration, which then plays as stereo.
    return BusSignalSteps::kStereo;
}

// A host time of zero counts as absent even when its flag says it is valid.
bool validHostTime(const AudioTimeStamp* t) {
    return t && t->hostTimeValid() && t->mHostTime != 0;
}

}  // namespace

// The engine keeps the bus's rate for its whole life. The limiter and the ramp made here serve
// until start() replaces them with ones at the device's rate.
OutputBus::OutputBus(AudioHardware& hardware, const OutputBusConfig& config, double sampleRate,
                     std::uint32_t channels, bool bypassUserPEQ, RTMetricWindow* captureDurationWindow)
    : hardware_(hardware),
      id_(config.id),
      config_(config),
      voicingConfig_(config),
      streamName_(config.name),
      bypassUserPEQ_(bypassUserPEQ),
      sampleRate_(sampleRate),
      channels_(channels),
      deviceSampleRate_(sampleRate),
      ioScratchCapacity_(static_cast<std::int64_t>(channels) * kWorkBlockFrames),
      captureDurationWindow_(captureDurationWindow) {
    // The latency lock (two seconds of history) is made by start() at the device's rate; a bus asked
    // for its lock before it ever started gets one at its own rate then.
    ramp_ = std::make_unique<OutputRamp>(sampleRate_);
    dsp_ = std::make_unique<DspEngineWrapper>(sampleRate_, channels_);
    playedPeaks_ = std::make_unique<std::atomic<std::uint32_t>[]>(channels_);  // value-initialised: all zero
    limiter_ = std::make_unique<LookaheadPeakLimiter>(sampleRate_, channels_, 1.5, 80.0, config.limiterThresholdDb);
    limiter_->setEnabled(config.limiterEnabled);

    ioScratch_ = std::make_unique<float[]>(static_cast<std::size_t>(ioScratchCapacity_));
    std::fill_n(ioScratch_.get(), ioScratchCapacity_, 0.0f);
    // Kept apart from ioScratch_ because a capture gap and a device cycle can be worked on by two
    // threads at the same time.
    gapScratch_ = std::make_unique<float[]>(static_cast<std::size_t>(ioScratchCapacity_));
    // -1 marks a bus channel that has no device channel; start() copies the real map over these
    // entries.
    mapBuffer_.assign(channels_, -1);
    mapChannel_.assign(channels_, -1);
    ioCounters_ = std::make_unique<std::atomic<std::int64_t>[]>(OutputDeviceLayout::Counter::slotCount);
    for (int i = 0; i < OutputDeviceLayout::Counter::slotCount; ++i) ioCounters_[i].store(0);

    // A disabled output is silenced through the same bit as one the user has muted.
    outputMuteFlag_.store((!config.isEnabled || config.isMuted) ? kUserMuteBit : 0);
    showMuteOnMeters();
    setChannelRouting(config.channelRouting);
    setPolarityInverted(config.polarityInverted);
    setOutputCap(config.outputCapDb);
    // Comes after the engine and the limiter are made, since it sets values on both.
    applyConfig(config);
}

// The callback holds a pointer to this bus, so it must be gone before the members are destroyed.
OutputBus::~OutputBus() { stop(); }

// A reference taken from here is good only until the next start(), which replaces the lock.
LatencyLock& OutputBus::madeLatencyLock() const {
    if (!latencyLock_)
        latencyLock_ = std::make_unique<LatencyLock>(sampleRate_, sampleRate_, channels_, captureDurationWindow_,
                                                     &writeLagWindow_, false, 0.04);
    return *latencyLock_;
}

// Prepares everything at the device's rate, then registers and starts the callback. Each throw
// happens before isRunning_ is set and before the capture gate opens. startRefusedByConfiguration_
// tells a setup that cannot work from a device that failed. Calling it on a running bus does
// nothing, so a change of device needs stop() first.
void OutputBus::start(AudioObjectID deviceID, double latencyTargetMs, std::int64_t ioBufferFrames) {
    if (isRunning_) return;
    startRefusedByConfiguration_ = false;
    if (const auto& refusal = dsp_->configurationError()) {
        startRefusedByConfiguration_ = true;
        throw DSPError::audioFormatError(*refusal);
    }
    dsp_->reset();
    // Fresh timelines keep the first timestamps of this run from being compared with the last ones
    // of the run before.
    captureTimeline_ = AudioTimeline{};
    outputTimeline_ = CaptureTimelineModel{};

    const auto rate = hardware_.nominalSampleRate(deviceID, AudioScope::Output);
    // A device that gives no usable rate is taken to run at the bus's own.
    deviceSampleRate_ = (rate.ok() && rate.value > 0.0) ? rate.value : sampleRate_;

    // A start that failed after its lock was made served nothing: the one before it still counts.
    // What the limiter still held in its look-ahead when the device stopped never played.
    if (latencyLock_ && latencyLock_->lastServedTime().value() != 0.0)
        servedBeforeLastStart_ =
            latencyLock_->lastServedTime().value() - (limiter_->isEnabled() ? limiterLookaheadSeconds() : 0.0);
    // Takes the bus's rate for what is written and the device's for what is rendered; a target of
    // 40 ms is passed as 0.04 seconds. The old lock's last served time has to be read before this
    // line discards it.
    latencyLock_ = std::make_unique<LatencyLock>(sampleRate_, deviceSampleRate_, channels_, captureDurationWindow_,
                                                 &writeLagWindow_, false, latencyTargetMs / 1000.0);

    requestedBufferFrames_ = DeviceTiming::snappedBufferFrames(ioBufferFrames);
    if (auto granted = DeviceTiming::setBufferFrameSize(hardware_, deviceID, requestedBufferFrames_,
                                                        AudioScope::Global)) {
        grantedBufferFrames_ = *granted;
    } else {
        // When the device refuses the request, the size it already uses is read instead, because
        // the latency sum below needs the size in effect.
        grantedBufferFrames_ =
            DeviceTiming::uint(hardware_, deviceID, AudioUIntProperty::BufferFrameSize, AudioScope::Global);
    }
    logger_.notice("Bus '" + config_.name + "' IO buffer requested " + numtext::integer(requestedBufferFrames_) +
                   " frames, granted " + numtext::integer(grantedBufferFrames_));

    // The pair first: an offset the device lacks is said as such, before any query of its streams.
    deviceBufferChannels_ = OutputDeviceLayout::queryOutputBufferChannels(hardware_, deviceID)
                                .value_or(std::vector<std::int64_t>{static_cast<std::int64_t>(channels_)});
    std::int64_t total = 0;
    for (auto n : deviceBufferChannels_) total += n;
    const std::int64_t offset = config_.deviceChannelOffset;
    const auto busChannels = static_cast<std::int64_t>(channels_);
    // Offset 0 is accepted even on a device with fewer channels than the bus, while a higher
    // offset needs room for all of them: on a 4-channel device a stereo bus may start at 0, 1 or 2
    // but not at 3. A device without channels is refused at every offset.
    if (offset < 0 || offset >= total || (offset > 0 && offset + busChannels > total)) {
        startRefusedByConfiguration_ = true;
        throw DSPError::audioFormatError("Output channel offset " + numtext::integer(offset) + " cannot route " +
                                         numtext::integer(busChannels) + " channels on a " +
                                         numtext::integer(total) + "-channel device.");
    }
    // Only the two texts compared below mark the configuration as the cause; another error passes
    // on with the flag false.
    try {
        fixedOutputLatency_ = DeviceTiming::outputLatency(hardware_, deviceID, config_.deviceChannelOffset,
                                                          channels_, deviceSampleRate_);
    } catch (const DSPError& e) {
        // No routed stream: the offset lies beyond the device's channels.
        startRefusedByConfiguration_ =
            e.text() == DeviceTiming::kUnequalLatencyText || e.text() == DeviceTiming::kNoRoutedStreamText;
        throw;
    }
    const std::uint32_t safetyOffset =
        DeviceTiming::uint(hardware_, deviceID, AudioUIntProperty::SafetyOffset, AudioScope::Output);
    // Adds the fixed output latency, two device buffers and the safety offset at the device's
    // rate, the lock's reserve frames at the bus's rate and a constant 3.5 ms. With 512 granted
    // frames at 48000 Hz the two buffers alone take 1024 / 48000 s, about 21.3 ms.
    minimumLatency_ = fixedOutputLatency_ +
                      (2.0 * static_cast<double>(grantedBufferFrames_) + safetyOffset) / deviceSampleRate_ +
                      static_cast<double>(LatencyLock::interpolationLookaheadFrames + LatencyLock::historySlackFrames) /
                          sampleRate_ +
                      0.0015 + 0.002;
    // nameStream() and destroyIOProc() find the device through this field, so it is set before the
    // callback is created.
    config_.deviceID = deviceID;

    const auto notes = DeviceTiming::maximizeOutputGain(hardware_, deviceID);
    if (!notes.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < notes.size(); ++i) joined += (i ? ", " : "") + notes[i];
        logger_.notice("Bus '" + config_.name + "' device hardware gain raised: " + joined);
    }

    // The limiter counts its times in frames, so it has to be made at the device's rate: 1.5 ms
    // are 72 frames at 48000 Hz and 144 at 96000 Hz.
    limiter_ = std::make_unique<LookaheadPeakLimiter>(deviceSampleRate_, channels_, 1.5, 80.0,
                                                      config_.limiterThresholdDb);
    limiter_->setEnabled(config_.limiterEnabled);
    ramp_ = std::make_unique<OutputRamp>(deviceSampleRate_);
    heartbeat_.reset();
    // The snapshots are taken only for their reset, so that the new run's figures hold nothing of
    // the last one.
    outputLeadWindow_.snapshot(true);
    writeLagWindow_.snapshot(true);
    outputLead_ = RTMetricWindow::Summary::empty();
    writeLag_ = RTMetricWindow::Summary::empty();

    // The callback reads both arrays without a lock, so they are filled before it exists.
    const auto map = OutputDeviceLayout::makeChannelMap(deviceBufferChannels_, busChannels, offset);
    std::copy(map.buffer.begin(), map.buffer.end(), mapBuffer_.begin());
    std::copy(map.channel.begin(), map.channel.end(), mapChannel_.begin());
    // Zeroed before the callback exists, so the counts cover this run alone, as do those of the
    // new lock.
    for (int i = 0; i < OutputDeviceLayout::Counter::slotCount; ++i) ioCounters_[i].store(0);
    droppedCaptureChunks_.store(0);
    captureDiscontinuities_.store(0);
    outputDiscontinuities_.store(0);
    outputXruns_.store(0);
    outputLostFrames_.store(0);

    logger_.notice("Bus '" + config_.name + "' starting on device " + numtext::integer(deviceID) +
                   ": deviceBuffers=" + listText(deviceBufferChannels_) +
                   " busChannels=" + numtext::integer(busChannels) + " map=" + listText(mapBuffer_) + "/" +
                   listText(mapChannel_) + " rate=" + numtext::fixed(deviceSampleRate_, 6) +
                   "Hz timestampSRC=true");

    auto proc = hardware_.createIOProc(
        deviceID, [this](const AudioIOCycle& cycle) { renderOutput(cycle.output, cycle.outputTime, cycle.xruns); });
    // An ID of zero is a failure too, since this class uses zero to mean that there is no
    // callback.
    if (!proc.ok() || proc.value == 0) throw DSPError::ioProcFailed(proc.ok() ? 0 : proc.status);
    deviceIOProcID_ = proc.value;
    nameStream();
    std::int32_t closed = 0;
    // Opened before the device starts, so that the first cycle already renders.
    ioActiveFlag_.compare_exchange_strong(closed, 1);

    const AudioStatus status = hardware_.startDevice(deviceID, deviceIOProcID_);
    if (status != audiostatus::kOK) {
        // Undone here by hand, because stop() returns at once while isRunning_ is false.
        std::int32_t open = 1;
        ioActiveFlag_.compare_exchange_strong(open, 0);
        hardware_.destroyIOProc(deviceID, deviceIOProcID_);
        deviceIOProcID_ = 0;
        throw DSPError::deviceStartFailed(status);
    }
    isRunning_ = true;
    ++startCount_;
    std::int32_t gateClosed = 0;
    // The gate opens last, when the lock, the engine and the device are all in place; chunks that
    // arrive earlier are counted as dropped.
    captureGate_.compare_exchange_strong(gateClosed, 1);
    logger_.info("Output bus started: " + config_.name + " on device " + numtext::integer(deviceID));
}

void OutputBus::stop() {
    if (!isRunning_) return;
    std::int32_t idle = 1;
    // The gate is 0 when closed, 1 when idle and 2 while a chunk is processed. Only 1 may become
    // 0, so the loop waits for a chunk in progress to finish. A failed exchange writes the value
    // it found into idle, which is why idle is set to 1 again. The wait would never end on the
    // thread that is processing the chunk.
    while (!captureGate_.compare_exchange_strong(idle, 0)) {
        idle = 1;
        Clock::shared().sleepFor(std::chrono::microseconds(50));
    }
    std::int32_t active = 1;
    // A cycle that begins after this returns before it touches the lock or the device's buffers.
    ioActiveFlag_.compare_exchange_strong(active, 0);

    // Logged now because the next start() sets these counters back to zero.
    const auto io = ioDiagnostics();
    logger_.notice("Bus '" + config_.name + "' IO stats: calls=" + numtext::integer(io.calls) +
                   " frames=" + numtext::integer(io.frames) + " underrunSamples=" +
                   numtext::integer(io.underrunSamples) + " oversizeBails=" + numtext::integer(io.oversizeBails) +
                   " lastFrames=" + numtext::integer(io.lastFrames) +
                   " lastBuffers=" + numtext::integer(io.lastBufferCount));
    destroyIOProc();
    isRunning_ = false;
    heartbeat_.reset();
    outputLead_ = RTMetricWindow::Summary::empty();
    logger_.info("Output bus stopped: " + config_.name);
}

// Stops the device's use of the callback before destroying it. A failure of either step is only
// logged and the ID is cleared all the same, so a second call does nothing.
void OutputBus::destroyIOProc() {
    if (deviceIOProcID_ == 0) return;
    const AudioStatus stopped = hardware_.stopDevice(config_.deviceID, deviceIOProcID_);
    if (stopped != audiostatus::kOK)
        logger_.error("AudioDeviceStop returned " + numtext::integer(stopped) + " for bus '" + config_.name + "'");
    const AudioStatus destroyed = hardware_.destroyIOProc(config_.deviceID, deviceIOProcID_);
    if (destroyed != audiostatus::kOK)
        logger_.error("AudioDeviceDestroyIOProcID returned " + numtext::integer(destroyed) + " for bus '" +
                      config_.name + "'");
    deviceIOProcID_ = 0;
}

// --- settings ---

void OutputBus::setVolume(float db, bool muted) {
    // The order hides the level change: when muting, the mute comes before the new gain, and when
    // unmuting, the gain is set before the sound returns. A measurement's mute bit is left as it
    // is.
    if (muted) outputMuteFlag_.fetch_or(kUserMuteBit);
    dsp_->setGain(db);
    if (!muted) outputMuteFlag_.fetch_and(~kUserMuteBit);
    showMuteOnMeters();
}

// The engine runs ahead of the lock, so the delay counts frames at the bus's rate and not at the
// device's.
void OutputBus::setDelay(double ms) { dsp_->setDelay(BusSignalSteps::delayFrames(ms, sampleRate_)); }

void OutputBus::setChannelRouting(ChannelRouting routing) {
    config_.channelRouting = routing;
    // The capture thread reads this scalar and not config_, so a change takes effect from the next
    // chunk.
    routingMode_.setValue(routingValue(routing));
}

void OutputBus::setPolarityInverted(bool inverted) {
    config_.polarityInverted = inverted;
    polarity_.setValue(inverted ? 1.0 : 0.0);
}

float OutputBus::playedPeak(std::uint32_t channel) const {
    if (channel >= channels_) return 0.0f;
    // renderOutput() stores one word per channel, so each value is whole but two channels may come
    // from different cycles.
    return std::bit_cast<float>(playedPeaks_[channel].load(std::memory_order_relaxed));
}

void OutputBus::setOutputCap(std::optional<float> db) {
    config_.outputCapDb = db;
    // Without a value the cap lies far above full scale, so the callback can apply it in each
    // cycle without asking whether one is set.
    outputCap_.setValue(BusSignalSteps::linearCap(db ? &*db : nullptr));
}

void OutputBus::setStreamName(const std::string& name) {
    // Kept also while there is no callback; start() gives the name to the stream once it exists.
    streamName_ = name;
    if (deviceIOProcID_ != 0) nameStream();
}

// A stream left unnamed still plays: the failure is only logged.
void OutputBus::nameStream() {
    const AudioStatus status = hardware_.setIOProcName(config_.deviceID, deviceIOProcID_, streamName_);
    if (status != audiostatus::kOK)
        logger_.error("Bus '" + config_.name + "': its stream cannot be named (status " + numtext::integer(status) + ")");
}

void OutputBus::setLimiter(bool enabled, float thresholdDb) {
    config_.limiterEnabled = enabled;
    config_.limiterThresholdDb = thresholdDb;
    limiter_->setEnabled(enabled);
    limiter_->setThresholdDb(thresholdDb);
}

// voicingConfig_ holds the configuration last applied, even when its bands are refused, while
// config_ takes over only bands the engine has loaded. Routing, polarity, the output cap and the
// mute are not touched here and need their own setters.
void OutputBus::applyConfig(const OutputBusConfig& config) {
    voicingConfig_ = config;
    if (config.name != streamName_) setStreamName(config.name);
    dsp_->setGain(voicingConfig_.volumeDb);
    if (voicingConfig_.delayMs && *voicingConfig_.delayMs > 0.0) setDelay(*voicingConfig_.delayMs);
    // The kept configuration carries the EQ the bus now plays; refused bands
    // leave the engine, and so the kept text, as they were.
    if (dsp_->loadPEQ(voicingConfig_.combinedBands(bypassUserPEQ_), !bypassUserPEQ_)) {
        config_.userBands = config.userBands;
        config_.crossover = config.crossover;
    }
    limiter_->setEnabled(voicingConfig_.limiterEnabled);
    limiter_->setThresholdDb(voicingConfig_.limiterThresholdDb);
}

// Checks without changing anything: the bands for that state must exist and lie within the
// engine's limits at the bus's rate.
bool OutputBus::canSetUserVoicingBypassed(bool bypassed) const {
    const auto bands = voicingConfig_.combinedBands(bypassed);
    return bands && withinLimits(*bands, eqlimits::kEngine, sampleRate_);
}

bool OutputBus::setUserVoicingBypassed(bool bypassed) {
    const bool previous = bypassUserPEQ_;
    bypassUserPEQ_ = bypassed;
    const bool loaded = dsp_->loadPEQ(voicingConfig_.combinedBands(bypassed), !bypassed);
    // The engine still plays the earlier bands after a refusal, so the flag goes back to match
    // them; applyConfig() reads it for the next configuration.
    if (!loaded) bypassUserPEQ_ = previous;
    return loaded;
}

void OutputBus::fadeOut() { ramp_->fadeOut(); }

void OutputBus::refreshTimingMetrics(bool reset) {
    outputLead_ = outputLeadWindow_.snapshot(reset);
    writeLag_ = writeLagWindow_.snapshot(reset);
}

// The measurement has its own bit, and the output stays silent while either bit is set. Ending a
// measurement therefore does not unmute an output the user has muted.
void OutputBus::setMeasurementMuted(bool muted) noexcept {
    if (muted) {
        outputMuteFlag_.fetch_or(kMeasurementMuteBit);
    } else {
        outputMuteFlag_.fetch_and(~kMeasurementMuteBit);
    }
    showMuteOnMeters();
}

// --- read-outs ---

double OutputBus::limiterLookaheadSeconds() const {
    // The limiter runs at the device's rate: 72 frames at 48000 Hz are 1.5 ms.
    return static_cast<double>(limiter_->delaySamples()) / deviceSampleRate_;
}

double OutputBus::presentationOffsetSeconds() const {
    // The same terms that renderOutput() adds to a cycle's host time to find when its audio is
    // heard.
    return fixedOutputLatency_ + (limiter_->isEnabled() ? limiterLookaheadSeconds() : 0.0);
}

// A started bus alone is not enough: the callback must also have marked the heartbeat, which it
// does only after writing frames.
bool OutputBus::rendering() const { return isRunning_ && heartbeat_.isRendering(hostClock_.nowTicks()); }

OutputBus::IODiagnostics OutputBus::ioDiagnostics() const {
    using C = OutputDeviceLayout::Counter;
    // The counters are loaded one by one, so while the device runs they may belong to neighbouring
    // cycles.
    IODiagnostics d;
    d.calls = ioCounters_[C::calls].load();
    d.frames = ioCounters_[C::frames].load();
    d.underrunSamples = ioCounters_[C::underrunSamples].load();
    d.oversizeBails = ioCounters_[C::oversizeBails].load();
    d.lastFrames = ioCounters_[C::lastFrames].load();
    d.lastBufferCount = ioCounters_[C::lastBufferCount].load();
    d.lostFrames = outputLostFrames_.load();
    return d;
}

GlitchCounters OutputBus::glitchCounters() const {
    const auto io = ioDiagnostics();
    const LatencyLock& lock = latencyLock();
    GlitchCounters g;
    g.starvedSamples = io.underrunSamples;
    g.lockLosses = static_cast<std::int64_t>(lock.underruns().value());
    // The first lock of a run is no glitch: a count of 3 gives 2, and a count of 0 stays 0 instead
    // of becoming -1.
    g.relocks = std::max<std::int64_t>(static_cast<std::int64_t>(lock.relocks().value()) - 1, 0);
    g.softRelocks = static_cast<std::int64_t>(lock.softRelocks().value());
    g.positionJumps = static_cast<std::int64_t>(lock.positionJumps().value());
    // Adds the chunks lost on the capture side to the device cycles too large for the scratch
    // buffer.
    g.droppedBlocks = droppedCaptureChunks_.load() + io.oversizeBails;
    g.captureDiscontinuities = captureDiscontinuities_.load();
    g.outputDiscontinuities = outputDiscontinuities_.load();
    g.outputXruns = outputXruns_.load();
    return g;
}

// --- capture side (capture I/O thread) ---

void OutputBus::processCapturedAudio(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount,
                                     const AudioTimeStamp* timestamp, const CaptureChunkTiming* timing) noexcept {
    std::int32_t idle = 1;
    // Going from 1 to 2 makes stop() wait until this chunk is done. If the gate is closed or busy,
    // the chunk is dropped, because a real-time thread must not wait for it.
    if (!captureGate_.compare_exchange_strong(idle, 2)) {
        droppedCaptureChunks_.fetch_add(1);
        return;
    }

    // These steps and the engine work in place, so the caller's buffer holds the processed audio
    // afterwards.
    BusSignalSteps::route(buffer, frameCount, channelCount, routingMode_.value());
    if (polarity_.value() != 0.0) BusSignalSteps::invert(buffer, frameCount, channelCount);
    showMuteOnMeters();  // mends a main-thread mirror that raced with a measurement's mute
    dsp_->process(buffer, frameCount, channelCount);

    // Without a valid host time the chunk has no place in the lock and is not written, although
    // the engine has already processed it.
    if (validHostTime(timestamp)) {
        // Called even when `timing` supplies the period, so that the timeline keeps following the
        // stream.
        const double p = captureTimeline_.period(*timestamp, hostClock_, sampleRate_);
        double captureTime;
        double period;
        if (timing) {
            const bool bridged = timing->gapFrames > 0 &&
                                 bridgeCaptureGap(timing->gapFrames, channelCount, timing->firstHostTime, timing->period);
            // A gap filled with silence is no break in itself; one that could not be filled, or a
            // break the timing reports, is marked and counted.
            if (timing->discontinuity || (timing->gapFrames > 0 && !bridged)) {
                latencyLock_->markDiscontinuity();
                captureDiscontinuities_.fetch_add(1);
            }
            captureTime = timing->firstHostTime;
            period = timing->period;
        } else {
            captureTime = hostClock_.seconds(timestamp->mHostTime);
            period = p;
        }
        const auto n = latencyLock_->write(buffer, frameCount, captureTime, period);
        // A short write leaves a hole after the frames that were taken, so the lock is told and
        // the chunk counts as dropped.
        if (n != static_cast<std::int64_t>(frameCount)) {
            latencyLock_->markDiscontinuity();
            droppedCaptureChunks_.fetch_add(1);
        } else {
            // The lag runs from the chunk's last frame to now. In a chunk of 480 frames at 48000
            // Hz that frame lies 479 periods, about 9.98 ms, after the first.
            writeLagWindow_.record(hostClock_.nowSeconds() -
                                   (captureTime + (static_cast<double>(frameCount) - 1.0) * period));
        }
    }

    // stop() waits for this, so no path may return between taking the gate and here.
    std::int32_t busy = 2;
    captureGate_.compare_exchange_strong(busy, 1);
}

// Frames the capture stream lost (the server ran cycles without it) are
// heard as silence of their length, through the bus's processing like any
// captured frame, so the lock keeps its place instead of relocking.
bool OutputBus::bridgeCaptureGap(std::int64_t frames, std::uint32_t channelCount, double resumeTime,
                                 double period) noexcept {
    if (channelCount == 0) return false;
    // Long gaps are written in pieces of as many whole frames as the scratch buffer holds.
    const std::int64_t chunk = ioScratchCapacity_ / channelCount;
    if (chunk < 1) return false;
    float* silence = gapScratch_.get();
    // The silence ends where the next captured frame begins: 96 lost frames before one at 2.000 s
    // start at 1.998 s at 48000 Hz.
    const double start = resumeTime - static_cast<double>(frames) * period;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(chunk, frames - done);
        // Cleared for each piece, because the engine has written its output over the one before.
        std::fill_n(silence, n * channelCount, 0.0f);
        dsp_->process(silence, static_cast<std::uint32_t>(n), channelCount);
        // A partial write gives up on the gap, and the caller then marks a discontinuity.
        if (latencyLock_->write(silence, n, start + static_cast<double>(done) * period, period) != n) return false;
        done += n;
    }
    return true;
}

// --- device callback (device I/O thread) ---

// Frames the device played without us (the server ran cycles without the
// output stream) are rendered and dropped, so the lock and the limiter go on
// after them as if they had played.
void OutputBus::bridgeOutputGap(std::int64_t frames, double resumePresentation, double period,
                                double delta) noexcept {
    const std::int64_t chunk = ioScratchCapacity_ / std::max<std::int64_t>(channels_, 1);
    if (chunk < 1) return;
    // The cycle's own scratch can be used, since renderOutput() fills it only after this returns.
    float* scratch = ioScratch_.get();
    const bool limiterOn = limiter_->isEnabled();
    const double start = resumePresentation - static_cast<double>(frames) * period;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(chunk, frames - done);
        latencyLock_->render(scratch, n, start + static_cast<double>(done) * period, period, delta);
        // The output is thrown away; the call moves the limiter's delay line and gain on over the
        // lost time.
        limiter_->processInterleaved(scratch, n, limiterOn);
        done += n;
    }
}

// Prepares one device cycle in ioScratch_, passes it to OutputDeviceLayout::render() and then
// reads the device's buffers back, so the meters and the diagnostic ring carry what was put there
// and not what was meant to be.
void OutputBus::renderOutput(std::span<DeviceBuffer> output, const AudioTimeStamp* timestamp,
                             std::uint32_t xruns) noexcept {
    const realtime::RealtimeScope realtimeScope;
    const std::uint64_t now = hostClock_.nowTicks();
    if (xruns > 0) outputXruns_.fetch_add(xruns);
    const bool hostValid = validHostTime(timestamp);
    if (hostValid) outputLeadWindow_.record(hostClock_.seconds(timestamp->mHostTime) - hostClock_.seconds(now));
    if (ioActiveFlag_.load() != 1) return;
    const std::span<const DeviceBuffer> abl(output.data(), output.size());
    const std::size_t bufferCount = abl.size();

    const std::int64_t frames = OutputDeviceLayout::frames(abl);
    const std::int64_t samples = frames * static_cast<std::int64_t>(channels_);
    const bool limiterOn = limiter_->isEnabled();
    float* scratch = ioScratch_.get();
    std::int64_t prepared = 0;

    // A larger cycle is not rendered from the lock: prepared stays 0, and the layout's render() is
    // still called with the capacity to judge by.
    if (samples <= ioScratchCapacity_) {
        double period = 1.0 / deviceSampleRate_;
        std::optional<double> presentation;
        double delta = 0.0;
        std::int64_t lostFrames = 0;
        if (timestamp) {
            const CaptureChunkTiming timing =
                outputTimeline_.update(*timestamp, hostClock_, deviceSampleRate_, frames, xruns > 0);
            if (timing.discontinuity) {
                latencyLock_->markOutputDiscontinuity();
                outputDiscontinuities_.fetch_add(1);
            }
            period = timing.period;
            lostFrames = timing.gapFrames;
            // The time at which a frame taken from the lock now will be heard. With the limiter
            // on, that frame leaves the delay line one look-ahead later, so the look-ahead is
            // added; without it the bus would play late by that much.
            presentation = timing.firstHostTime + fixedOutputLatency_ +
                           (limiterOn ? static_cast<double>(limiter_->delaySamples()) * period : 0.0);
            // How far ahead of the cycle's host time the callback runs; it stays 0 without a valid
            // host time.
            if (hostValid) delta = hostClock_.seconds(timestamp->mHostTime) - hostClock_.seconds(now);
        }
        // Where the timeline cannot place the lost cycles, each counts one block.
        if (lostFrames > 0 || xruns > 0)
            outputLostFrames_.fetch_add(lostFrames > 0 ? lostFrames : static_cast<std::int64_t>(xruns) * frames);
        if (latencyLock_->acquisitionReady()) {
            // The lost frames go first, so that the lock and the limiter reach the start of this
            // cycle in order.
            if (lostFrames > 0 && presentation) bridgeOutputGap(lostFrames, *presentation, period, delta);
            latencyLock_->render(scratch, frames, presentation, period, delta);
            // Starved frames do not count as prepared: 512 frames with 12 starved give 1000
            // samples on a stereo bus.
            prepared = (frames - latencyLock_->lastRenderStarvedFrames()) * static_cast<std::int64_t>(channels_);
        } else {
            latencyLock_->recordAcquisitionAvailability(presentation, period, frames);
            std::fill_n(scratch, samples, 0.0f);
            // Silence from before the lock is ready counts as fully prepared, unlike the starved
            // frames above.
            prepared = samples;
        }
        // Runs over silence as well, so that its delay line advances in each prepared cycle.
        limiter_->processInterleaved(scratch, frames, limiterOn);
        // Coming after the limiter, the cap bounds its output and still holds when the limiter is
        // off.
        BusSignalSteps::cap(scratch, static_cast<std::size_t>(std::max<std::int64_t>(samples, 0)),
                            static_cast<float>(outputCap_.value()));
    }

    const bool muted = outputMuteFlag_.load() != 0;
    const std::int64_t written =
        OutputDeviceLayout::render(abl, static_cast<std::int64_t>(channels_), mapBuffer_.data(), mapChannel_.data(),
                                   scratch, ioScratchCapacity_, ioCounters_.get(), muted, ramp_.get(), prepared);
    // If nothing was written, the heartbeat is not marked and the meters keep their last values.
    if (written == 0) return;
    heartbeat_.mark(hostClock_.nowTicks());

    const std::int64_t busChannels = static_cast<std::int64_t>(channels_);
    for (std::int64_t c = 0; c < busChannels; ++c) {
        const std::int32_t b = mapBuffer_[static_cast<std::size_t>(c)];
        const std::int32_t k = mapChannel_[static_cast<std::size_t>(c)];
        const DeviceBuffer* src = (!muted && b >= 0 && static_cast<std::size_t>(b) < bufferCount)
                                      ? &abl[static_cast<std::size_t>(b)]
                                      : nullptr;
        const bool usable = src && src->data && k >= 0 && static_cast<std::uint32_t>(k) < src->numberChannels;
        // A sample takes 4 bytes, so 4096 bytes of two interleaved channels are 512 frames.
        const std::int64_t srcFrames =
            usable ? src->dataByteSize / (4 * static_cast<std::int64_t>(src->numberChannels)) : 0;
        float peak = 0.0f;
        for (std::int64_t f = 0; f < written; ++f) {
            const float played = (usable && f < srcFrames) ? src->data[f * src->numberChannels + k] : 0.0f;
            // The scratch has served its purpose by now and takes the played audio in the bus's
            // channel order for the ring below.
            scratch[f * busChannels + c] = played;
            peak = std::max(peak, std::fabs(played));
        }
        playedPeaks_[static_cast<std::size_t>(c)].store(std::bit_cast<std::uint32_t>(peak), std::memory_order_relaxed);
    }
    const std::int64_t copy = written * busChannels;
    // A block that does not fit is left out whole, so the ring never holds part of one and the
    // callback does not wait for its reader.
    if (diagnosticRing_.availableForWriting() >= copy) diagnosticRing_.write(scratch, copy);
}

}  // namespace veltro
