#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Realtime/RTEventLog.hpp"
#include "Platform/Realtime/RTMetricWindow.hpp"
#include "Platform/Realtime/RTScalar.hpp"
#include "Platform/Realtime/ReusedArrays.hpp"
#include "Audio/Timing/SincInterpolator.hpp"

namespace veltro {

// A timestamped history of one bus's processed capture, rendered at a fixed
// latency target behind the capture.
//
// The capture thread writes chunks, every frame carrying the host time at which
// it was captured. The output thread renders, for each output frame, the signal
// as it was captured exactly `target` seconds before the frame's presentation
// time, interpolating between captured frames with a 128-tap windowed sinc
// (1024 phases, see SincInterpolator). Rendering by time instead of by count absorbs the drift
// between the capture clock and the output clock. Frames the history cannot
// serve are silent behind a 2 ms fade; each loss and each relock is logged in
// `eventLog` and counted.
//
// Real-time contract: write() (capture thread) and render() /
// recordAcquisitionAvailability() (output thread) never allocate, lock or wait.
// Everything is allocated and the interpolation table is built in the
// constructor, on the main thread.
class LatencyLock {
public:
    static constexpr std::int64_t interpolationTaps = SincInterpolator::taps;
    static constexpr std::int64_t interpolationPhases = SincInterpolator::phases;
    static constexpr std::int64_t interpolationLookaheadFrames = SincInterpolator::tapsAfter;
    static constexpr std::int64_t historySlackFrames = 32;
    // Targets above this are never asked for; while not ready the history
    // keeps only what such a target could need.
    static constexpr double maximumTargetSeconds = 1.0;

    enum EventKind : std::int32_t {
        kindAcquisition = 0,
        kindStarvation = 1,
        kindPositionDiscontinuity = 2,
        kindTargetChange = 3,
        kindSoftRelock = 4,
    };
    enum Reason : std::int32_t {
        reasonNone = 0,
        reasonNoData = 1,
        reasonPadding = 2,
        reasonBoundaryStep = 3,
        reasonFractionOutOfRange = 4,
        reasonWindowSpan = 5,
        reasonOverflowGap = 6,
        reasonAcquisition = 7,
        reasonPositionDiscontinuity = 8,
        reasonLateWrite = 9,
        reasonTargetChange = 10,
    };
    // The names under which events are reported ("acquisition", "no-data", ...);
    // "unknown" for codes outside the tables.
    static const char* eventKindName(std::int64_t kind);
    static const char* reasonName(std::int64_t reason);

    LatencyLock(double sourceRate, double outputRate, std::int64_t channels, RTMetricWindow* captureDurationWindow,
                RTMetricWindow* writeLagWindow, bool acquisitionReady, double initialTarget = 0.04);
    LatencyLock(const LatencyLock&) = delete;
    LatencyLock& operator=(const LatencyLock&) = delete;

    // Capture thread. Stores all `frames` interleaved frames or none (returns 0):
    // a chunk out of time order, with a bad period or without room is refused whole.
    std::int64_t write(const float* interleaved, std::int64_t frames, double captureTime, double period);
    void markDiscontinuity();

    // Output thread. Fills frames × channels samples; returns the frames
    // served from the history.
    std::int64_t render(float* interleaved, std::int64_t frames, std::optional<double> presentationTime,
                        double outputPeriod, double outputTimestampDelta);
    // Output thread, instead of render() while not ready: the acquisition dry run.
    void recordAcquisitionAvailability(std::optional<double> presentationTime, double outputPeriod,
                                       std::int64_t frames);
    void markOutputDiscontinuity();
    std::int64_t lastRenderStarvedFrames() const { return lastRenderStarvedFrames_; }

    // Main thread: acquisition.
    bool acquisitionReady() const { return acquisitionReadyWord_.load() != 0; }
    void setAcquisitionReady(bool ready);
    void beginAcquisitionDryRun();
    void resetAcquisitionDryRun();
    double acquisitionShortfall() const;
    std::int64_t acquisitionCleanCallbacks() const;
    bool dryRunActive() const { return dryRunActiveWord_.load() != 0; }

    std::int64_t fillFrames() const;

    RTScalar& target() { return target_; }
    const RTScalar& target() const { return target_; }
    const RTScalar& measured() const { return measured_; }
    const RTScalar& relocks() const { return relocks_; }
    const RTScalar& corrections() const { return corrections_; }
    const RTScalar& minimumTarget() const { return minimumTarget_; }
    const RTScalar& underruns() const { return underruns_; }
    const RTScalar& softRelocks() const { return softRelocks_; }
    // Hard relocks caused by a jump of the read position.
    const RTScalar& positionJumps() const { return positionJumps_; }
    // Output frames of the capture that relocks after the first lock skipped or played twice:
    // how far each put the read position from where playing on without a break would have.
    const RTScalar& skippedFrames() const { return skippedFrames_; }
    // Capture host seconds of the first and of the latest frame served from the history (what
    // the output played of the capture); 0 before the first.
    const RTScalar& firstServedTime() const { return firstServedTime_; }
    const RTScalar& lastServedTime() const { return lastServedTime_; }
    const RTEventLog& eventLog() const { return eventLog_; }

    std::int64_t channels() const { return channels_; }
    double sourceRate() const { return sourceRate_; }
    double outputRate() const { return outputRate_; }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t fadeFrames() const { return fadeFrames_; }
    float coefficient(std::int64_t phase, std::int64_t tap) const { return interpolator_.coefficient(phase, tap); }

private:
    static constexpr std::int64_t kPlanBlock = 512;

    // What one render() call carries from frame to frame.
    struct RenderPass {
        bool timed;    // a presentation time was given
        double start;  // presentation time of the first frame (0 without one)
        double outputPeriod;
        double outputTimestampDelta;
        double target;
        double expectedStep;   // source frames per output frame
        double nominalStep;    // the same at the nominal rates
        double jumpTolerance;  // source frames a position may stray from that
        std::int64_t writeHead;  // re-read when the history runs short
        std::int64_t observedAtStart;
        std::int64_t previousObservedWrite;
        std::int64_t hint;  // where the search for the next frame starts
        std::int32_t relockReason;
        bool discontinuityPending;
        bool holeStarved = false;  // a frame was not served because its window spans a hole
        std::int64_t renderedFrames = 0;
        double errorSum = 0.0;
        double maxShortfall = 0.0;
        std::int64_t lockLosses = 0;
        double firstServed = 0.0;  // capture times of the pass's first and last served frames
        double lastServed = 0.0;
    };
    // Where one output frame's wanted time lies in the history, or why it cannot be served.
    struct Lookup {
        std::int32_t reason = reasonNone;
        double reasonValue = 0.0;
        bool late = false;      // found only after re-reading the write head
        std::int64_t frame = 0;  // the last frame at or before the wanted time
        double fraction = 0.0;   // of the way from it to the next frame
        double frameTime = 0.0;
        double nextFrameTime = 0.0;
    };

    // The ring has a power of two of slots, at least `capacity`: a frame's slot is
    // its index masked. The history never holds more than `capacity` frames.
    std::int64_t slotOf(std::int64_t frame) const { return frame & ringMask_; }
    double timeOf(std::int64_t frame) const { return times_[static_cast<std::size_t>(slotOf(frame))]; }
    void beginFade();
    void unlock();
    void appendEvent(double time, std::int32_t kind, double shortfallUs, std::int32_t reason, double reasonValue,
                     double outputTimestampDelta);
    void keepOnlyWhatAnyTargetNeeds(std::int64_t writeHead);
    bool dryRunCountsCurrent() const;
    void publishDryRun(std::int64_t generation, double shortfall, bool clean);

    // The steps of render().
    RenderPass beginRender(std::optional<double> presentationTime, double outputPeriod, double outputTimestampDelta);
    bool noticeDiscontinuity(double time, double outputTimestampDelta);
    bool noticeTargetChange(double target, double time, double outputTimestampDelta);
    void planFrame(RenderPass& pass, std::int64_t index, SincInterpolator::Frame& plan, bool& fadeStart);
    Lookup locate(RenderPass& pass, std::int64_t index, double frameTime, double wanted);
    bool observeUsableRange(RenderPass& pass, double wanted, bool& late);
    bool clampToUsableRange(RenderPass& pass, double frameTime, double wanted, Lookup& at, double& clamped) const;
    std::int64_t frameAtOrBefore(double time, std::int64_t lo, std::int64_t hi, std::int64_t hint, bool search) const;
    bool measureFraction(double clamped, Lookup& at) const;
    bool windowSpansTime(Lookup& at) const;
    bool holdLock(RenderPass& pass, double frameTime, bool late, double position);
    void planServed(RenderPass& pass, double frameTime, const Lookup& at, SincInterpolator::Frame& plan);
    static double planPoint(double frameTime, std::int64_t firstSlot, double fraction, double frameStart,
                            double frameEnd, SincInterpolator::Frame& plan);
    std::int64_t planSteadyRun(RenderPass& pass, std::int64_t blockStart, std::int64_t from, std::int64_t blockFrames);
    bool starve(RenderPass& pass, double frameTime, double wanted, Lookup& at);
    void finishRender(const RenderPass& pass);
    // `anyStarts`: some frame of the block starts a fade (without one and none running, the
    // block is left as it is).
    void crossfade(float* out, const bool* fadeStarts, std::int64_t count, bool anyStarts);

    RTScalar target_;
    RTScalar measured_;
    RTScalar relocks_;
    RTScalar corrections_;
    RTScalar minimumTarget_;
    RTScalar underruns_;
    RTScalar softRelocks_;
    RTScalar positionJumps_;
    RTScalar skippedFrames_;
    RTScalar firstServedTime_;
    RTScalar lastServedTime_;
    bool relockAfterHolePending_ = false;  // output thread
    RTEventLog eventLog_;
    std::atomic<std::int32_t> acquisitionReadyWord_;
    std::atomic<std::int32_t> dryRunActiveWord_{0};
    std::atomic<std::int64_t> discontinuityGeneration_{0};

    const std::int64_t channels_;
    const double sourceRate_;
    const double outputRate_;
    const std::int64_t capacity_;
    const std::int64_t fadeFrames_;
    const std::int64_t ringFrames_;
    const std::int64_t ringMask_;
    const std::int64_t notReadyKeepFrames_;
    // The longest time a filter window may span (seconds): longer, it holds a hole.
    const double widestWindow_;
    // One interleaved frame per slot; the first taps - 1 slots are mirrored
    // after the end so that a filter window never wraps.
    ReusedArray<float> samples_;  // kept for the next start's lock once this one is gone
    ReusedArray<double> times_;
    const SincInterpolator interpolator_;
    std::unique_ptr<float[]> last_;
    std::unique_ptr<float[]> fadeFrom_;
    // What the first pass of a render decided for each frame of a block.
    std::unique_ptr<SincInterpolator::Frame[]> plan_;
    std::unique_ptr<bool[]> fadeStarts_;

    alignas(64) std::atomic<std::int64_t> writeHead_{0};
    alignas(64) std::atomic<std::int64_t> readHead_{0};

    // Capture thread.
    alignas(64) std::int64_t writer_ = 0;
    double lastWrittenTime_;

    // Output thread.
    alignas(64) std::int64_t reader_ = 0;
    bool locked_ = false;
    bool starved_ = false;
    bool hasLockedOnce_ = false;
    std::int64_t lastRenderStarvedFrames_ = 0;
    std::int64_t fadeRemaining_ = 0;
    std::optional<double> lastPosition_;
    // The last frame served, kept across losses of the lock, and the frames rendered since.
    std::optional<double> lastHeard_;
    std::int64_t sinceHeard_ = 0;
    double correctionFrames_ = 0.0;
    double lastTarget_;
    std::int64_t lastObservedWrite_ = 0;
    std::int64_t observedDiscontinuity_ = 0;

    RTMetricWindow* captureDurationWindow_;
    RTMetricWindow* writeLagWindow_;
    // The dry run's counts have one writer, the output thread. The main thread
    // asks for a fresh count by bumping the generation; the output thread starts
    // afresh when it sees a new one and publishes its counts with the generation
    // they belong to; counts of an older generation read as none.
    alignas(64) std::atomic<std::int64_t> dryRunGeneration_{0};
    std::atomic<std::int64_t> dryRunPublishedGeneration_{0};
    RTScalar dryRunShortfall_;
    RTScalar dryRunCleanCallbacks_;
    std::int64_t dryRunCountedGeneration_ = 0;  // output thread
    double dryRunClean_ = 0.0;                  // output thread
};

}  // namespace veltro
