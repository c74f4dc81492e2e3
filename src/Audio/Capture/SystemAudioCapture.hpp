#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Timing/AudioHostClock.hpp"
#include "Audio/Timing/CaptureChunkTiming.hpp"
#include "Audio/Timing/CaptureTimelineModel.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/AudioTimeStamp.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

// Records everything the machine plays except this program's own output, and
// delivers it as interleaved float32 chunks on the capture device's real-time
// thread. start() creates a muted system tap and a private capture device
// clocked by the default output device; stop() tears both down and the normal
// output path plays again.
//
// start(), stop() and refreshTimingMetrics() run on the main thread. The I/O
// block allocates nothing, takes no lock and never waits; everything it
// touches is allocated before the device starts and freed only after the
// device has stopped.
class SystemAudioCapture {
public:
    // Interleaved samples (changeable in place), frames, channels, the block's
    // input time stamp and its timing according to the capture timeline.
    using Delivery = std::function<void(float* samples, std::uint32_t frames, std::uint32_t channels,
                                        const AudioTimeStamp& timestamp, const CaptureChunkTiming& timing)>;

    static constexpr const char* kDeviceUIDPrefix = kOwnCaptureDeviceUIDPrefix.data();
    static constexpr const char* kDeviceName = "Veltro DSP Tap";
    static constexpr std::int64_t kMaxChunkFrames = 4096;

    explicit SystemAudioCapture(AudioHardware& hardware, const Clock& clock = Clock::shared());
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Throws DSPError; a failed start leaves nothing behind. Does nothing while active.
    void start(bool muted, std::int64_t requestedBufferFrames, bool tapDriftCompensation);
    // Safe at any time.
    void stop();
    void refreshTimingMetrics(bool reset);

    // Set by the owner before every start; cleared by stop().
    Delivery onAudioCaptured;

    const std::optional<AudioStreamFormat>& tapStreamFormat() const { return tapStreamFormat_; }
    double captureSampleRate() const { return tapStreamFormat_ ? tapStreamFormat_->sampleRate : 48000.0; }
    std::uint32_t captureChannelCount() const { return tapStreamFormat_ ? tapStreamFormat_->channelsPerFrame : 2; }
    bool isActive() const { return isActive_; }
    std::int64_t requestedBufferFrames() const { return requestedBufferFrames_; }
    std::int64_t grantedBufferFrames() const { return grantedBufferFrames_; }
    const RTMetricWindow::Summary& captureLag() const { return captureLag_; }
    const RTMetricWindow::Summary& callbackDuration() const { return callbackDuration_; }
    RTMetricWindow& callbackDurationWindow() { return callbackDurationWindow_; }
    RTMetricWindow& captureLagWindow() { return captureLagWindow_; }
    // Capture cycles the audio server reported lost since the capture started.
    std::int64_t streamXruns() const { return streamXruns_.load(); }

    // The hardware objects of the running capture (0 = none).
    AudioObjectID tapID() const { return tapID_; }
    AudioObjectID aggregateDeviceID() const { return aggregateDeviceID_; }

private:
    void startAudioDelivery();
    void ioBlock(const AudioIOCycle& cycle, float* bufferA, float* bufferB, std::int64_t capacity);
    std::optional<std::string> defaultOutputDeviceUID();
    std::optional<double> defaultOutputDeviceSampleRate();

    AudioHardware& hardware_;
    Logger logger_{"SystemAudioCapture"};
    AudioObjectID tapID_ = 0;
    AudioObjectID aggregateDeviceID_ = 0;
    AudioIOProcID deviceProcID_ = 0;
    std::optional<AudioStreamFormat> tapStreamFormat_;
    AudioHostClock hostClock_;
    CaptureTimelineModel captureTimeline_;
    RTMetricWindow captureLagWindow_;
    RTMetricWindow callbackDurationWindow_;
    std::unique_ptr<float[]> interleavedA_;
    std::unique_ptr<float[]> interleavedB_;
    std::int64_t interleavedCapacity_ = 0;
    std::unique_ptr<std::atomic<std::uint32_t>> useBufferA_;
    bool isActive_ = false;
    std::int64_t requestedBufferFrames_ = 256;
    std::int64_t grantedBufferFrames_ = 512;
    RTMetricWindow::Summary captureLag_ = RTMetricWindow::Summary::empty();
    RTMetricWindow::Summary callbackDuration_ = RTMetricWindow::Summary::empty();
    std::unique_ptr<std::atomic<std::uint32_t>> ioActiveFlag_;
    std::atomic<std::int64_t> streamXruns_{0};  // written by the capture thread
};

}  // namespace veltro
