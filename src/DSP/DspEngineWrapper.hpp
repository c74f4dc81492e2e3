#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Models/EQBand.hpp"
#include "Platform/Core/Logger.hpp"

struct VeltroDspEngine;

namespace veltro {

class Clock;

// Who put a stored FIR on the engine, so that a later filter of the same origin replaces it.
enum class FIRSource { impulseResponseImport, roomCorrection };

// Owner of one DSP-library engine for one output bus. The capture I/O thread
// processes every block through it; the main thread loads EQ and FIR filters
// and sets gain and delay. Every use of the engine takes the access flag: the
// real-time side tries once and outputs silence (counted) when it is taken; the
// main side retries, sleeping 50 us on the Clock between tries.
//
// The main side holds the flag only to move pointers or set a value: new filter
// chains are prepared before the flag is taken and the replaced ones are freed
// after it is released; logging happens outside it too. The gain target is an
// atomic word that process() hands to the engine's ramp, without the flag.
//
// process() never allocates, locks or waits. It publishes each channel's
// block peak in atomic words, which peakLevel() reads without the flag. While
// the owner says the bus's output is muted the peaks read 0: the meters show
// what the device plays.
class DspEngineWrapper {
public:
    static constexpr const char* kInvalidEQMessage =
        "Invalid EQ: use supported filter bands with finite frequency, Q, and gain.";
    static constexpr const char* kEngineUnavailableMessage = "DSP engine is unavailable.";

    // clock: where the main side sleeps between tries; null means Clock::shared().
    DspEngineWrapper(double sampleRate, std::uint32_t channels, Clock* clock = nullptr);
    ~DspEngineWrapper();
    DspEngineWrapper(const DspEngineWrapper&) = delete;
    DspEngineWrapper& operator=(const DspEngineWrapper&) = delete;

    // Capture I/O thread: interleaved block in place.
    void process(float* buffer, std::uint32_t frameCount, std::uint32_t channelCount) noexcept;

    // Holds the access flag (main side) for its lifetime, released on every path;
    // meanwhile process() outputs counted silence.
    class AccessHold {
    public:
        explicit AccessHold(DspEngineWrapper& wrapper);
        ~AccessHold();
        AccessHold(const AccessHold&) = delete;
        AccessHold& operator=(const AccessHold&) = delete;

    private:
        DspEngineWrapper& wrapper_;
    };

    // Main thread. Bands outside the engine's limits at this rate, or nothing
    // (band text that could not be read), are refused and change nothing.
    bool loadPEQ(const std::optional<EQBands>& bands, bool includeFIR);
    // Stores the FIR and installs it while FIRs are included; true when stored. A
    // refusal (no engine, no coefficients, no such channel, no memory) is logged. The
    // filter's own delay is the position of its largest tap.
    bool loadFIR(const std::vector<float>& coefficients, std::uint32_t channel);
    // Replaces the stored FIRs of `source` with one per channel (entry i on channel i; entries for
    // channels the engine lacks are left out). Refused, changing nothing, when a kept entry is
    // empty, there is no engine or a convolver cannot be built. While FIRs are included every chain
    // is rebuilt off the flag from the bands installed last and the stored list, then installed.
    // `arrival` states the filters' own delay in samples; none: the position of each one's
    // largest tap.
    bool replaceFIR(FIRSource source, const std::vector<std::vector<float>>& tapsPerChannel,
                    std::optional<std::uint32_t> arrival = std::nullopt);
    // Any thread; a non-finite value is ignored. The engine ramps to it from the next block.
    void setGain(float db);
    // The user's delay in samples, on top of the alignment.
    void setDelay(std::uint32_t samples);
    // Samples by which the stored filters delay the signal (the slowest channel's sum of each
    // FIR's block and arrival), whether or not FIRs are included now: the bus's own latency.
    std::uint32_t processingLatency() const;
    // Pads every channel so that filters and padding together take `samples` (at least the
    // processing latency): the buses given the same figure stay aligned. Lines are prepared
    // off the flag; a channel whose length stays keeps playing. Main thread.
    void setAlignedLatency(std::uint32_t samples);
    std::uint32_t alignedLatency() const { return alignedLatency_; }
    // What a room-correction filter of `taps` taps designed at `rate` delays its bus by (and, once
    // aligned, every bus): its time zero at half its length and the convolver's block.
    static double correctionDelaySeconds(std::int64_t taps, double rate);
    // The same for a filter whose time zero is `timeZero` samples in.
    static double filterDelaySeconds(std::int64_t timeZero, double rate);
    // The largest tap's position: a filter's arrival when none is stated.
    static std::uint32_t detectedArrival(const std::vector<float>& coefficients);
    void setEnabled(bool enabled);
    void reset();

    // Linear peak of the channel's last processed block (0 for a dropped block,
    // an unknown channel or a muted output). Any thread; never touches the engine.
    float peakLevel(std::uint32_t channel) const;
    // Any thread: whether the bus's output is muted (mute, solo, disable or a
    // measurement's isolation), so its peaks read 0.
    void setOutputMuted(bool muted) noexcept { outputMuted_.store(muted, std::memory_order_relaxed); }
    bool outputMuted() const noexcept { return outputMuted_.load(std::memory_order_relaxed); }
    std::int64_t droppedProcessingBlocks() const { return droppedBlockCounter_.load(); }


    std::uint32_t channels() const { return channels_; }
    double sampleRate() const { return sampleRate_; }
    const std::optional<std::string>& configurationError() const { return configurationError_; }
    bool hasEngine() const { return engine_ != nullptr; }
    std::size_t firFilterCount() const { return firFilters_.size(); }

private:
    friend struct DspEngineWrapperTestAccess;  // tests: a wrapper that lost its engine

    struct FirFilter {
        std::uint32_t channel;
        std::vector<float> coefficients;
        std::optional<FIRSource> source;  // none: never replaced
        std::uint32_t arrival = 0;
    };

    void refusePEQ();
    // Installs the running chains with lines for the stored delay settings.
    void installDelayLines(const char* what);
    void acquire();
    void release() noexcept;
    void applyGainTarget() noexcept;
    void publishPeaks(bool silent) noexcept;
    Clock& clock() const;

    Logger logger_{"DspEngine"};
    VeltroDspEngine* engine_ = nullptr;
    alignas(64) std::atomic<std::int32_t> access_{0};
    alignas(64) std::atomic<std::int64_t> droppedBlockCounter_{0};
    std::atomic<std::uint32_t> gainTarget_{0};  // float bit pattern of the dB target
    std::uint32_t gainApplied_ = 0;               // under the flag: the target the engine has
    alignas(64) std::vector<FirFilter> firFilters_;
    bool includeFIR_ = true;
    std::uint32_t delaySamples_ = 0;
    std::uint32_t alignedLatency_ = 0;
    EQBands installedBands_;  // of the last successful loadPEQ
    std::uint32_t channels_;
    double sampleRate_;
    std::optional<std::string> configurationError_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> peaks_;  // float bit patterns, one per channel
    std::atomic<bool> outputMuted_{false};
    Clock* clock_;
};

}  // namespace veltro
