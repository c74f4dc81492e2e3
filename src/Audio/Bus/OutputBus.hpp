#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Audio/Bus/GlitchCounters.hpp"
#include "Audio/Bus/LookaheadPeakLimiter.hpp"
#include "Audio/Bus/OutputDeviceLayout.hpp"
#include "Audio/Bus/OutputHeartbeat.hpp"
#include "Audio/Bus/OutputRamp.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"
#include "Audio/Timing/AudioHostClock.hpp"
#include "Audio/Timing/AudioTimeline.hpp"
#include "Audio/Timing/CaptureTimelineModel.hpp"
#include "Audio/Timing/LatencyLock.hpp"
#include "DSP/DspEngineWrapper.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

// One running output path: the capture stream of one bus configuration,
// routed, processed, held at the run's latency target behind the capture and
// played on one device from a chosen device channel on.
//
// Threads: everything public runs on the main thread except
// processCapturedAudio() and setMeasurementMuted() (capture I/O thread) and
// renderOutput() (the device's I/O thread). The two real-time paths never
// allocate, lock, log or wait: every buffer they touch exists before they run.
class OutputBus {
public:
    static constexpr std::int64_t kWorkBlockFrames = 4096;
    static constexpr std::int64_t kDiagnosticRingSamples = 262144;
    static constexpr std::int32_t kUserMuteBit = 1;
    static constexpr std::int32_t kMeasurementMuteBit = 2;

    struct IODiagnostics {
        std::int64_t calls = 0;
        std::int64_t frames = 0;
        std::int64_t underrunSamples = 0;
        std::int64_t oversizeBails = 0;
        std::int64_t lastFrames = 0;
        std::int64_t lastBufferCount = 0;
        // Frames the device played without this bus: the server ran those
        // cycles without the output stream.
        std::int64_t lostFrames = 0;
    };

    OutputBus(AudioHardware& hardware, const OutputBusConfig& config, double sampleRate, std::uint32_t channels,
              bool bypassUserPEQ = false, RTMetricWindow* captureDurationWindow = nullptr);
    ~OutputBus();
    OutputBus(const OutputBus&) = delete;
    OutputBus& operator=(const OutputBus&) = delete;

    // Throws DSPError; a running bus returns at once.
    void start(AudioObjectID deviceID, double latencyTargetMs = 40.0, std::int64_t ioBufferFrames = 256);
    void stop();

    // --- settings (main thread, running or not) ---
    void setVolume(float db, bool muted);
    void setDelay(double ms);
    void setChannelRouting(ChannelRouting routing);
    void setPolarityInverted(bool inverted);
    void setOutputCap(std::optional<float> db);
    void setLimiter(bool enabled, float thresholdDb);
    void applyConfig(const OutputBusConfig& config);
    // The name the desktop lists the bus's device stream by (the configuration's name at first):
    // a running stream follows at once, a later start uses it.
    void setStreamName(const std::string& name);
    bool canSetUserVoicingBypassed(bool bypassed) const;
    bool setUserVoicingBypassed(bool bypassed);
    void fadeOut();
    void refreshTimingMetrics(bool reset);

    // --- real-time entry points ---
    void processCapturedAudio(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount,
                              const AudioTimeStamp* timestamp, const CaptureChunkTiming* timing) noexcept;
    void setMeasurementMuted(bool muted) noexcept;
    void renderOutput(std::span<DeviceBuffer> output, const AudioTimeStamp* timestamp,
                      std::uint32_t xruns = 0) noexcept;

    // --- read-outs ---
    const Uuid& id() const { return id_; }
    const OutputBusConfig& config() const { return config_; }
    const OutputBusConfig& voicingConfig() const { return voicingConfig_; }
    bool bypassUserPEQ() const { return bypassUserPEQ_; }
    DspEngineWrapper& dsp() { return *dsp_; }
    // Linear peak of the last block handed to the device on bus channel `channel` (after the
    // limiter, the cap and the mute: what the device plays); 0 before any. Any thread.
    float playedPeak(std::uint32_t channel) const;
    LatencyLock& latencyLock() { return madeLatencyLock(); }
    const LatencyLock& latencyLock() const { return madeLatencyLock(); }
    OutputHeartbeat& heartbeat() { return heartbeat_; }
    SPSCRingBuffer& diagnosticRing() { return diagnosticRing_; }
    bool isRunning() const { return isRunning_; }
    // Starts of the device output so far; each start begins the I/O counters and the lock afresh.
    std::int64_t startCount() const { return startCount_; }
    // Capture host seconds of the last frame the device played of what the lock before the latest
    // start served (the limiter's look-ahead never left); 0 when it served none. With the new
    // lock's firstServedTime() it bounds what a restart left unplayed.
    double servedBeforeLastStart() const { return servedBeforeLastStart_; }
    double sampleRate() const { return sampleRate_; }
    double deviceSampleRate() const { return deviceSampleRate_; }
    std::uint32_t channels() const { return channels_; }
    std::int64_t requestedBufferFrames() const { return requestedBufferFrames_; }
    std::int64_t grantedBufferFrames() const { return grantedBufferFrames_; }
    const std::vector<std::int64_t>& deviceBufferChannels() const { return deviceBufferChannels_; }
    double minimumLatency() const { return minimumLatency_; }
    const RTMetricWindow::Summary& outputLead() const { return outputLead_; }
    const RTMetricWindow::Summary& writeLag() const { return writeLag_; }
    double fixedOutputLatencySeconds() const { return fixedOutputLatency_; }
    double limiterLookaheadSeconds() const;
    float limiterGainReductionDb() const { return limiter_->gainReductionDb(); }
    bool rendering() const;
    IODiagnostics ioDiagnostics() const;
    // The glitches of this bus's own path since it started (the capture's
    // lost cycles come from the router).
    GlitchCounters glitchCounters() const;
    std::int32_t outputMuteFlag() const { return outputMuteFlag_.load(); }
    // The linear ceiling the device callback applies (1e30: none).
    double outputCapLinear() const { return outputCap_.value(); }
    // True when the last start was refused for a reason that a retry on the
    // same device cannot change (a refused EQ, an impossible channel offset,
    // including one that no output stream serves, routed streams of unequal
    // latency).
    bool startRefusedByConfiguration() const { return startRefusedByConfiguration_; }
    // Presentation time of the next output frame relative to its block's
    // timestamp: fixed output latency plus the limiter's look-ahead when on.
    double presentationOffsetSeconds() const;

private:
    void destroyIOProc();
    void nameStream();
    bool bridgeCaptureGap(std::int64_t frames, std::uint32_t channelCount, double resumeTime, double period) noexcept;
    void bridgeOutputGap(std::int64_t frames, double resumePresentation, double period, double delta) noexcept;
    // Any thread: the engine's peaks follow the mute word.
    void showMuteOnMeters() noexcept { dsp_->setOutputMuted(outputMuteFlag_.load() != 0); }

    AudioHardware& hardware_;
    Logger logger_{"OutputBus"};
    Uuid id_;
    OutputBusConfig config_;
    OutputBusConfig voicingConfig_;
    std::string streamName_;  // the name the desktop lists the device stream by
    bool bypassUserPEQ_;
    double sampleRate_;
    std::uint32_t channels_;
    double deviceSampleRate_;

    std::unique_ptr<DspEngineWrapper> dsp_;
    // Made by start(), or on the first ask before it.
    LatencyLock& madeLatencyLock() const;
    mutable std::unique_ptr<LatencyLock> latencyLock_;
    std::unique_ptr<LookaheadPeakLimiter> limiter_;
    std::unique_ptr<OutputRamp> ramp_;
    OutputHeartbeat heartbeat_;
    RTScalar routingMode_{0.0};
    RTScalar polarity_{0.0};
    RTScalar outputCap_{1e30};
    std::unique_ptr<std::atomic<std::uint32_t>[]> playedPeaks_;  // float bits, one per bus channel

    alignas(64) std::atomic<std::int32_t> outputMuteFlag_{0};
    alignas(64) std::atomic<std::int32_t> captureGate_{0};
    alignas(64) std::atomic<std::int32_t> ioActiveFlag_{0};

    std::int64_t ioScratchCapacity_;
    std::unique_ptr<float[]> ioScratch_;
    std::unique_ptr<float[]> gapScratch_;  // capture thread: silence standing in for lost frames
    std::vector<std::int32_t> mapBuffer_;
    std::vector<std::int32_t> mapChannel_;
    std::unique_ptr<std::atomic<std::int64_t>[]> ioCounters_;
    SPSCRingBuffer diagnosticRing_{kDiagnosticRingSamples};
    // Glitch counts kept by the real-time paths (each has one writing thread).
    alignas(64) std::atomic<std::int64_t> droppedCaptureChunks_{0};  // capture thread
    std::atomic<std::int64_t> captureDiscontinuities_{0};            // capture thread
    alignas(64) std::atomic<std::int64_t> outputDiscontinuities_{0};  // device thread
    std::atomic<std::int64_t> outputXruns_{0};                        // device thread
    std::atomic<std::int64_t> outputLostFrames_{0};                   // device thread

    AudioHostClock hostClock_;
    AudioTimeline captureTimeline_;
    CaptureTimelineModel outputTimeline_;
    RTMetricWindow outputLeadWindow_;
    mutable RTMetricWindow writeLagWindow_;  // the lock records into it
    RTMetricWindow* captureDurationWindow_;
    RTMetricWindow::Summary outputLead_{};
    RTMetricWindow::Summary writeLag_{};
    double fixedOutputLatency_ = 0.0;
    double minimumLatency_ = 0.0;
    std::int64_t requestedBufferFrames_ = 256;
    std::int64_t grantedBufferFrames_ = 512;
    std::vector<std::int64_t> deviceBufferChannels_;

    AudioIOProcID deviceIOProcID_ = 0;
    bool isRunning_ = false;
    std::int64_t startCount_ = 0;
    double servedBeforeLastStart_ = 0.0;
    bool startRefusedByConfiguration_ = false;
};

}  // namespace veltro
