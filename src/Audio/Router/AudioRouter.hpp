#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Router/SpectrumReadings.hpp"
#include "Audio/Meters/LoudnessMeter.hpp"
#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Bus/OutputBus.hpp"
#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"
#include "Audio/Meters/SpectrumAnalyzer.hpp"
#include "Audio/Capture/SystemAudioCapture.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

// The capture-to-buses engine. It owns the system capture, the output device
// manager, the test-signal source, the master spectrum and loudness meter, and
// while processing runs one OutputBus per started configuration. On every
// captured chunk the route step (capture I/O thread) injects the test signal,
// applies the master gain, feeds the analysis ring and hands the chunk to
// every bus. Everything else runs on the main thread.
//
// The route step never allocates, locks, logs or waits: it reaches the buses
// only through the routing gate (0 closed, 1 open and idle, 2 a step running),
// which the main thread closes before it changes the bus set.
class AudioRouter {
public:
    struct BusStartError {
        std::string name;
        std::string error;
    };
    // " (Left: <why>; Sub: <why>)" for messages; "" for none.
    static std::string busStartErrorsText(const std::vector<BusStartError>& errors);

    // The analysis ring holds at least this many samples, and at least two poll
    // periods of capture at the rate and channel count in use.
    static constexpr std::int64_t kAnalysisRingSamples = 32768;
    static constexpr double kPollPeriodSeconds = 0.05;
    static constexpr std::int64_t kAnalysisScratchSamples = 8192;
    static constexpr std::int64_t kScratchFramesPerChannel = 4096;
    static constexpr std::int64_t kAcquisitionCleanCallbackCount = 32;

    explicit AudioRouter(AudioHardware& hardware);
    ~AudioRouter();
    AudioRouter(const AudioRouter&) = delete;
    AudioRouter& operator=(const AudioRouter&) = delete;

    // Main thread: run on every output bus the router builds, before the bus starts; it must not
    // throw. The owner loads what the bus's configuration names besides its settings.
    std::function<void(OutputBus&)> prepareBus;

    // Throws DSPError: the capture's start error, or "No output bus could
    // start; capture was stopped". A running router returns at once.
    void start(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ = false, double latencyTargetMs = 40.0,
               std::int64_t ioBufferFrames = 256, double latencyMarginMs = 3.5, bool tapDriftCompensation = false);
    void stop();
    // Linear master gain (0 while the master is muted or panic is on).
    void setMasterVolume(float gain);

    // The 20 Hz diagnostics poll: meters (every ring drained), timing summaries,
    // target acquisition. False when none of the router's readings can have moved but the
    // spectrum's time stamp: stopped, with the timing windows read empty since and the
    // spectrum's levels as last seen.
    bool pollDiagnostics();
    // Main thread: a reserved bus's diagnostic ring has one reader, whoever
    // reserved it; pollDiagnostics() leaves it alone (the bus's spectrum holds still).
    void reserveDiagnosticRing(const Uuid& busID) { reservedDiagnosticRings_.insert(busID); }
    void releaseDiagnosticRing(const Uuid& busID) { reservedDiagnosticRings_.erase(busID); }
    bool isDiagnosticRingReserved(const Uuid& busID) const { return reservedDiagnosticRings_.count(busID) > 0; }
    // What the control API's spectrum document is made of.
    SpectrumReadings spectrumReadings() const;
    // The levels (not the time stamp) are those of `readings`; compared in place.
    bool spectrumLevelsEqual(const SpectrumReadings& readings) const;

    // A measurement's isolation of one bus: while set, only that bus plays (its own mute still
    // holds) whatever the solos; held here only, never stored. The caller pushes the mutes of the
    // running buses; outputs started meanwhile take it.
    void isolateBus(std::optional<Uuid> id) { isolatedBus_ = std::move(id); }
    const std::optional<Uuid>& isolatedBus() const { return isolatedBus_; }

    // Rebuilds every bus when the map from bus to device changed; true when rebuilt.
    bool reconnectOutputs(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ = false);
    // Throws the bus's start error.
    void restartStalledBus(const std::shared_ptr<OutputBus>& bus, AudioObjectID deviceID);
    void stopStalledBus(const std::shared_ptr<OutputBus>& bus);
    // Starts again one enabled bus of the running set that did not start (after
    // its configuration changed). True when it now runs.
    bool retryBus(const OutputBusConfig& config, bool bypassUserPEQ = false, bool soloActive = false);
    // Pads every running bus up to the largest processing latency among them, so that a
    // filter's delay on one bus (a correction's time zero, an FIR's block) never shifts it
    // against the others. Only buses whose figure changes prepare new delay lines. The
    // diagnostics poll runs it too, so that buses started or recovered since are included.
    void alignBusLatencies();
    // The figure every bus is padded up to, in samples at the capture rate.
    std::uint32_t alignedLatency() const { return alignedLatency_; }

    // --- read-outs ---
    SystemAudioCapture& capture() { return *capture_; }
    const SystemAudioCapture& capture() const { return *capture_; }
    OutputDeviceManager& deviceManager() { return *deviceManager_; }
    MeasurementSignal& measurementSignal() { return measurementSignal_; }
    // The master meters are rebuilt when a start finds another capture rate:
    // hold no reference to them across a start.
    SpectrumAnalyzer& spectrumAnalyzer() { return *spectrumAnalyzer_; }
    LoudnessMeter& loudnessMeter() { return *loudnessMeter_; }
    const std::vector<std::shared_ptr<OutputBus>>& outputBuses() const { return outputBuses_; }
    std::shared_ptr<OutputBus> bus(const Uuid& id) const;
    bool isRunning() const { return isRunning_; }
    const std::vector<BusStartError>& busStartErrors() const { return busStartErrors_; }
    const std::map<Uuid, AudioObjectID>& resolvedDevices() const { return resolvedDevices_; }
    double latencyTargetMs() const { return latencyTargetMs_; }
    // The target the run was started with: the published target holds at least this,
    // and more only when the devices need it.
    double requestedTargetMs() const { return requestedTargetMs_; }
    std::int64_t ioBufferFrames() const { return ioBufferFrames_; }
    double latencyMarginMs() const { return latencyMarginMs_; }
    bool tapDriftCompensation() const { return tapDriftCompensation_; }
    std::int64_t safetyRaises() const { return safetyRaises_; }
    bool acquisitionComplete() const { return acquisitionComplete_; }
    bool acquisitionTargetPrepared() const { return acquisitionTargetPrepared_; }
    bool safetyRaiseAvailable() const { return safetyRaiseAvailable_; }
    double masterGain() const { return masterGain_.value(); }
    // Captured chunks the master meters never saw because the analysis ring was full.
    std::int64_t analysisDroppedChunks() const { return analysisDroppedChunks_.load(std::memory_order_relaxed); }
    // Every glitch on the path of `bus`: its own counters, the capture's lost
    // cycles and the chunks the route step dropped while running.
    GlitchCounters glitchCounters(const OutputBus& bus) const;
    std::int64_t analysisRingCapacity() const { return analysisRing_->capacity(); }
    std::int32_t routingGate() const { return routingGate_->load(); }
    const std::map<std::string, std::vector<double>>& spectrumPeakHold() const { return spectrumPeakHold_; }
    double spectrumTimestamp() const { return spectrumTimestamp_; }

    // Capture I/O thread; public for the capture callback and tests.
    void routeAudio(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount,
                    const AudioTimeStamp* timestamp, const CaptureChunkTiming* timing) noexcept;

private:
    struct ProcessActivity;

    static constexpr std::int64_t kSpectrumFftSize = 2048;
    static constexpr std::int64_t kSpectrumBands = 64;
    // An enabled spectrum analyser of the router's size at `sampleRate`.
    static std::unique_ptr<SpectrumAnalyzer> makeSpectrumAnalyzer(double sampleRate);
    // A bus's peak hold before any level: the analyser's floor in every band.
    static std::vector<double> peakHoldSeed(std::size_t bands = static_cast<std::size_t>(kSpectrumBands));

    void rebuildOutputs(const std::vector<OutputBusConfig>& buses, bool bypassUserPEQ);
    // Stops what a failed start had started; the router stays stopped.
    void abandonStart();
    void freeScratchBuffers();
    // Capture I/O thread: while a measurement holds the source, the frames the
    // capture stream lost before this block carry the test signal on, so that
    // a late capture leaves no hole in it; false when the source is free (the
    // buses then bridge the gap with silence).
    bool routeCaptureGap(const AudioTimeStamp* timestamp, const CaptureChunkTiming& timing,
                         std::uint32_t channelCount, std::uint64_t hostTime) noexcept;
    // Capture I/O thread: one block to every bus through its scratch: the samples to the bus
    // a measurement isolates (to every bus when none is), silence to the others. With `setMute`
    // (the captured block, not a bridged gap) the others also take the measurement's mute.
    void feedBuses(const float* samples, std::uint32_t frameCount, std::uint32_t channelCount,
                   const MeasurementSignal::RenderResult& signal, const AudioTimeStamp* timestamp,
                   const CaptureChunkTiming* timing, bool setMute) noexcept;
    void closeGateWaiting();
    void openGate();
    void acquireInitialTargetIfReady();
    // The target the acquisition publishes: the measured need with its margin, or the
    // run's own target when that is longer.
    double publishedTargetMs() const;
    void applySafetyRaise();
    void updateSpectrumSnapshot();
    // Every analyser (the master's, then the buses' in bus order) still at the version the levels
    // were last taken at, with no analyser or hold replaced since.
    bool spectrumSeenCurrent() const;
    void recordSpectrumSeen();
    // The analysers or holds were replaced: the levels are compared by value until the next poll.
    void forgetSpectrumSeen() { spectrumSeen_.clear(); }
    void matchMetersToCaptureRate();
    void sizeAnalysisRing();
    std::vector<OutputBus*> acquisitionBuses();
    void finishAcquisitionEarly(const char* reason);

    AudioHardware& hardware_;
    Logger logger_{"AudioRouter"};
    std::unique_ptr<SystemAudioCapture> capture_;
    std::unique_ptr<OutputDeviceManager> deviceManager_;
    MeasurementSignal measurementSignal_;
    std::optional<Uuid> isolatedBus_;
    std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer_;
    std::unique_ptr<LoudnessMeter> loudnessMeter_;
    std::vector<std::shared_ptr<OutputBus>> outputBuses_;
    RTScalar masterGain_{1.0};
    std::unique_ptr<SPSCRingBuffer> analysisRing_;  // replaced only while the gate is closed
    alignas(64) std::atomic<std::int64_t> analysisDroppedChunks_{0};
    std::atomic<std::int64_t> oversizeChunks_{0};  // capture thread: chunks too large to route
    std::unique_ptr<float[]> analysisScratch_;
    std::unique_ptr<ProcessActivity> activity_;
    double latencyTargetMs_ = 40.0;
    double requestedTargetMs_ = 40.0;  // the start's target: a published target is never below it
    std::int64_t ioBufferFrames_ = 256;
    double latencyMarginMs_ = 3.5;
    bool tapDriftCompensation_ = false;
    std::int64_t safetyRaises_ = 0;
    std::uint32_t alignedLatency_ = 0;
    bool acquisitionComplete_ = false;
    bool acquisitionTargetPrepared_ = false;
    bool safetyRaiseAvailable_ = true;
    double lastTimingWindowReset_ = 0.0;
    std::map<Uuid, std::unique_ptr<SpectrumAnalyzer>> spectrumBusAnalyzers_;
    std::set<Uuid> reservedDiagnosticRings_;
    std::map<std::string, std::vector<double>> spectrumPeakHold_;
    std::vector<float> spectrumScratch_;  // the poll's copy of one analyser's bands
    double spectrumTimestamp_ = 0.0;
    // Stopped: a timing window began after the stop, and then a poll read it empty.
    bool windowResetStopped_ = false;
    bool stoppedWindowsRead_ = false;
    std::uint64_t spectrumLevelsVersion_ = 0;
    std::vector<std::pair<const SpectrumAnalyzer*, std::uint64_t>> spectrumSeen_;
    std::vector<std::unique_ptr<float[]>> busScratchBuffers_;
    std::unique_ptr<float[]> gapScratch_;  // capture thread: the test signal of a lost stretch
    std::int64_t scratchCapacity_ = 0;
    bool isRunning_ = false;
    std::unique_ptr<std::atomic<std::int32_t>> routingGate_;
    std::map<Uuid, AudioObjectID> resolvedDevices_;
    std::vector<BusStartError> busStartErrors_;
    // Buses whose start was refused for a reason that retrying cannot change.
    std::set<Uuid> refusedBuses_;
    // Stopped buses left out of the acquisition (logged once each).
    std::set<Uuid> acquisitionExcluded_;
};

}  // namespace veltro
