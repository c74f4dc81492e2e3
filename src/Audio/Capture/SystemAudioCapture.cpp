/*
 * Captures the system's output audio through a process tap wrapped in a private aggregate device,
 * and passes it on as interleaved float chunks. start() builds the chain in order: tap, aggregate
 * device, format, chunk buffers, buffer size, then the I/O proc. From then on ioBlock() runs per
 * device cycle, measures timing, interleaves the input and calls onAudioCaptured. stop() takes the
 * chain down in reverse and also cleans up after a start() that failed halfway. Nonzero IDs record
 * which pieces exist, and ioActiveFlag_ decides whether a cycle is processed.
 */
#include "Audio/Capture/SystemAudioCapture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/Devices/DeviceTiming.hpp"
#include "Models/DSPError.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

// The active flag starts at 0, so cycles are ignored until start() has finished.
SystemAudioCapture::SystemAudioCapture(AudioHardware& hardware, const Clock& clock)
    : hardware_(hardware),
      hostClock_(clock),
      useBufferA_(std::make_unique<std::atomic<std::uint32_t>>(1)),
      ioActiveFlag_(std::make_unique<std::atomic<std::uint32_t>>(0)) {}

SystemAudioCapture::~SystemAudioCapture() { stop(); }

std::optional<std::string> SystemAudioCapture::defaultOutputDeviceUID() {
    const auto device = hardware_.defaultOutputDevice();
    if (!device.ok()) return std::nullopt;
    const auto uid = hardware_.deviceUID(device.value);
    if (!uid.ok()) return std::nullopt;
    return uid.value;
}

std::optional<double> SystemAudioCapture::defaultOutputDeviceSampleRate() {
    const auto device = hardware_.defaultOutputDevice();
    if (!device.ok()) return std::nullopt;
    const auto rate = hardware_.nominalSampleRate(device.value, AudioScope::Global);
    if (!rate.ok()) return std::nullopt;
    return rate.value;
}

// Does nothing while a capture is active, so new arguments take effect only after stop(). On
// failure it undoes what was built and throws.
void SystemAudioCapture::start(bool muted, std::int64_t requestedBufferFrames, bool tapDriftCompensation) {
    if (isActive_) return;
    logger_.info(std::string("Starting system audio capture (muted=") + (muted ? "true" : "false") + ")");

    SystemTapDescription tap;
    tap.muted = muted;
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    const auto process = hardware_.processObject(pid);
    // Excluding this process keeps the app's own output from being captured again. A failed lookup
    // is only logged, and the capture goes on without the exclusion.
    if (process.ok() && process.value != 0) {
        tap.excludedProcesses.push_back(process.value);
        logger_.notice("Tap excludes own process (pid=" + numtext::integer(pid) +
                       ", processObject=" + numtext::integer(process.value) + ")");
    } else {
        logger_.error("Could not translate own PID to a process object \u2014 tap will include this app's audio");
    }

    try {
        const auto created = hardware_.createSystemTap(tap);
        if (!created.ok()) throw DSPError::tapCreationFailed(created.status);
        tapID_ = created.value;
        logger_.info("Process tap created: ID=" + numtext::integer(tapID_));

        const auto tapUID = hardware_.tapUID(tapID_);
        if (!tapUID.ok()) throw DSPError::missingTapUUID();
        const auto outputUID = defaultOutputDeviceUID();
        if (!outputUID) throw DSPError::noOutputDevice();

        CaptureDeviceDescription device;
        // A random suffix gives each start its own device UID.
        device.uid = std::string(kDeviceUIDPrefix) + Uuid::random().text();
        device.name = kDeviceName;
        device.isPrivate = true;
        device.stacked = false;
        // The default output is both the clock and the sole sub-device of the aggregate.
        device.clockDeviceUID = *outputUID;
        device.tapAutoStart = true;
        device.subDeviceUIDs = {*outputUID};
        device.taps = {CaptureDeviceDescription::Tap{tapUID.value, tapDriftCompensation}};
        const auto aggregate = hardware_.createCaptureDevice(device);
        if (!aggregate.ok()) throw DSPError::aggregateDeviceFailed(aggregate.status);
        aggregateDeviceID_ = aggregate.value;
        logger_.notice(std::string("Tap drift compensation ") + (tapDriftCompensation ? "enabled" : "disabled"));

        std::optional<AudioStreamFormat> format;
        // The aggregate's input format comes first, the tap's own is the fallback. If neither can
        // be read, 2 channels are assumed below.
        if (aggregateDeviceID_ != 0) {
            const auto f = hardware_.inputStreamFormat(aggregateDeviceID_);
            if (f.ok()) format = f.value;
        }
        if (!format) {
            const auto f = hardware_.tapFormat(tapID_);
            if (f.ok()) format = f.value;
        }
        // The default output device clocks the capture: its rate wins.
        const std::optional<double> deviceRate = defaultOutputDeviceSampleRate();
        if (format && deviceRate) format->sampleRate = *deviceRate;
        const double rate = deviceRate ? *deviceRate : (format ? format->sampleRate : 48000.0);
        const std::uint32_t channels = format ? format->channelsPerFrame : 2;
        if (channels == 0) throw DSPError::audioFormatError("Capture format has no channels");
        tapStreamFormat_ = format;

        // Sized for the largest accepted chunk, so that ioBlock() needs no allocation; a stereo
        // capture gets 2 x kMaxChunkFrames samples per buffer.
        interleavedCapacity_ = static_cast<std::int64_t>(channels) * kMaxChunkFrames;
        interleavedA_.reset(new float[static_cast<std::size_t>(interleavedCapacity_)]());
        interleavedB_.reset(new float[static_cast<std::size_t>(interleavedCapacity_)]());
        logger_.info("Capture format: " + numtext::fixed(rate, 6) + "Hz, " + numtext::integer(channels) +
                     "ch, buffers pre-allocated (" + numtext::integer(interleavedCapacity_) + " samples)");

        requestedBufferFrames_ = DeviceTiming::snappedBufferFrames(requestedBufferFrames);
        const auto granted = DeviceTiming::setBufferFrameSize(hardware_, aggregateDeviceID_, requestedBufferFrames_,
                                                              AudioScope::Global);
        // If the call reports no granted size, the device is asked for the one it currently uses.
        grantedBufferFrames_ = granted ? *granted
                                       : static_cast<std::int64_t>(DeviceTiming::uint(
                                             hardware_, aggregateDeviceID_, AudioUIntProperty::BufferFrameSize,
                                             AudioScope::Global));
        logger_.notice("Capture IO buffer requested " + numtext::integer(requestedBufferFrames_) + " frames, granted " +
                       numtext::integer(grantedBufferFrames_));

        // Reset before the I/O proc exists, so no cycle of this run can be updating the timeline
        // at the same time.
        captureTimeline_ = CaptureTimelineModel{};
        streamXruns_.store(0);
        captureLagWindow_.snapshot(true);
        callbackDurationWindow_.snapshot(true);

        startAudioDelivery();
    } catch (...) {
        // stop() goes by the stored IDs, so it removes just the parts created before the throw.
        stop();
        throw;
    }

    std::uint32_t expected = 0;
    // Raised last: cycles that arrive while start() is still running return at the flag test in
    // ioBlock().
    ioActiveFlag_->compare_exchange_strong(expected, 1);
    isActive_ = true;
}

void SystemAudioCapture::startAudioDelivery() {
    // The buffers must exist first, because the callback keeps their raw pointers and their
    // capacity for its whole life.
    if (!interleavedA_ || !interleavedB_)
        throw DSPError::audioFormatError("Capture buffers not allocated before startAudioDelivery");
    float* a = interleavedA_.get();
    float* b = interleavedB_.get();
    const std::int64_t capacity = interleavedCapacity_;
    const auto proc = hardware_.createIOProc(
        aggregateDeviceID_, [this, a, b, capacity](const AudioIOCycle& cycle) { ioBlock(cycle, a, b, capacity); });
    if (!proc.ok()) throw DSPError::ioProcFailed(proc.status);
    // An ID of 0 means no proc to stop(), so it is refused even when the call succeeds.
    if (proc.value == 0) throw DSPError::ioProcFailed(0);
    deviceProcID_ = proc.value;
    const AudioStatus started = hardware_.startDevice(aggregateDeviceID_, deviceProcID_);
    if (started != audiostatus::kOK) throw DSPError::deviceStartFailed(started);
    logger_.info("Audio capture delivery started (RT-safe, zero allocations)");
}

// One device cycle on the I/O thread. The start tick is taken first, so the recorded duration
// covers the whole callback including the receiver's work.
void SystemAudioCapture::ioBlock(const AudioIOCycle& cycle, float* bufferA, float* bufferB, std::int64_t capacity) {
    const std::uint64_t startTicks = hostClock_.nowTicks();
    if (ioActiveFlag_->load() != 1) return;
    if (cycle.xruns > 0) streamXruns_.fetch_add(cycle.xruns);

    // The lambda lets each early return skip the rest of the audio work while the duration below
    // is still recorded.
    [&] {
        if (cycle.input.empty()) return;
        const std::uint32_t channels = captureChannelCount();
        const DeviceBuffer& first = cycle.input[0];
        // Tells planar from interleaved input. For stereo, two buffers of 2048 bytes or one of
        // 4096 both give 512 frames.
        const bool oneChannelPerBuffer = cycle.input.size() >= channels;
        const std::int64_t frames = oneChannelPerBuffer ? first.dataByteSize / 4 : first.dataByteSize / (4 * channels);
        if (frames == 0) return;

        const double rate = captureSampleRate();
        const AudioTimeStamp timestamp = cycle.inputTime ? *cycle.inputTime : AudioTimeStamp{};
        // A missing or implausible scalar, outside 0.9 to 1.1, counts as the nominal rate.
        double rateScalar = 1.0;
        if (timestamp.rateScalarValid() && std::isfinite(timestamp.mRateScalar) && timestamp.mRateScalar > 0.9 &&
            timestamp.mRateScalar < 1.1)
            rateScalar = timestamp.mRateScalar;

        const CaptureChunkTiming timing = captureTimeline_.update(timestamp, hostClock_, rate, frames, cycle.xruns > 0);

        if (timestamp.hostTimeValid() && timestamp.mHostTime != 0) {
            double secondsPerFrame = 1.0 / (rateScalar * rate);
            if (!(std::isfinite(secondsPerFrame) && secondsPerFrame > 0)) secondsPerFrame = 0.0;
            // The lag is the age of the chunk's last frame. With 512 frames at 48000 Hz stamped
            // 1.000 s, that frame lies at about 1.0106 s, so a callback at 1.012 s gives roughly
            // 1.4 ms.
            const double lag = hostClock_.seconds(startTicks) -
                               (hostClock_.seconds(timestamp.mHostTime) +
                                secondsPerFrame * static_cast<double>(frames - 1));
            if (std::isfinite(lag)) captureLagWindow_.record(lag);
        }

        const std::int64_t samples = frames * channels;
        // Too large a chunk is dropped before any write, though its timing has already been
        // recorded.
        if (samples > capacity) return;

        float* out;
        // The two buffers alternate, so a delivered chunk is not overwritten by the next one, only
        // by the one after that.
        if (useBufferA_->load(std::memory_order_relaxed) == 1) {
            out = bufferA;
            useBufferA_->store(0, std::memory_order_relaxed);
        } else {
            out = bufferB;
            useBufferA_->store(1, std::memory_order_relaxed);
        }

        if (!oneChannelPerBuffer) {
            if (first.data == nullptr) return;
            std::memcpy(out, first.data, static_cast<std::size_t>(samples) * sizeof(float));
        } else {
            // Extra input buffers beyond the channel count are ignored.
            const std::size_t used = std::min<std::size_t>(cycle.input.size(), channels);
            for (std::size_t c = 0; c < used; ++c) {
                const DeviceBuffer& buffer = cycle.input[c];
                if (buffer.data == nullptr) continue;
                // A buffer shorter than the first limits its own channel's copy, so nothing is
                // read past its end.
                const std::int64_t n = std::min<std::int64_t>(frames, buffer.dataByteSize / 4);
                for (std::int64_t f = 0; f < n; ++f) out[f * channels + static_cast<std::int64_t>(c)] = buffer.data[f];
            }
        }
        if (onAudioCaptured)
            onAudioCaptured(out, static_cast<std::uint32_t>(frames), channels, timestamp, timing);
    }();

    const double duration = hostClock_.seconds(hostClock_.nowTicks() - startTicks);
    if (std::isfinite(duration)) callbackDurationWindow_.record(duration);
}

void SystemAudioCapture::stop() {
    // Checking the IDs as well as isActive_ lets a half-built start() be cleaned up, while a
    // repeated stop() returns here.
    if (!isActive_ && tapID_ == 0 && aggregateDeviceID_ == 0) return;
    isActive_ = false;
    logger_.info("Stopping system audio capture");
    std::uint32_t expected = 1;
    // Cleared before the device is stopped, so cycles that begin in the meantime do no work.
    ioActiveFlag_->compare_exchange_strong(expected, 0);

    // The proc goes before everything it uses: its callback holds this object and raw pointers
    // into the chunk buffers, which are freed further down.
    if (deviceProcID_ != 0 && aggregateDeviceID_ != 0) {
        hardware_.stopDevice(aggregateDeviceID_, deviceProcID_);
        hardware_.destroyIOProc(aggregateDeviceID_, deviceProcID_);
        deviceProcID_ = 0;
    }
    // The receiver is dropped with the capture and must be set again before the next start().
    onAudioCaptured = nullptr;
    if (aggregateDeviceID_ != 0) {
        hardware_.destroyCaptureDevice(aggregateDeviceID_);
        aggregateDeviceID_ = 0;
    }
    if (tapID_ != 0) {
        hardware_.destroySystemTap(tapID_);
        tapID_ = 0;
    }
    interleavedA_.reset();
    interleavedB_.reset();
    interleavedCapacity_ = 0;
    tapStreamFormat_.reset();
    captureLag_ = RTMetricWindow::Summary::empty();
    callbackDuration_ = RTMetricWindow::Summary::empty();
}

// Refreshes the stored summaries from the windows that ioBlock() records into; stop() sets those
// summaries back to empty.
void SystemAudioCapture::refreshTimingMetrics(bool reset) {
    captureLag_ = captureLagWindow_.snapshot(reset);
    callbackDuration_ = callbackDurationWindow_.snapshot(reset);
}

}  // namespace veltro
