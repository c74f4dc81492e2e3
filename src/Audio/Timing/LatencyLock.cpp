#include "Audio/Timing/LatencyLock.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltro {

namespace {

constexpr std::int64_t kTaps = LatencyLock::interpolationTaps;
constexpr std::int64_t kTapsBefore = SincInterpolator::tapsBefore;              // before the integer frame
constexpr std::int64_t kLookahead = LatencyLock::interpolationLookaheadFrames;  // after it
constexpr std::int64_t kMinimumSpan = kTapsBefore + kLookahead + 2;             // 129 frames beyond the reader
// What the reader keeps when the history falls behind the clock: one filter
// window and the slack.
constexpr std::int64_t kCatchUpKeepFrames = kTapsBefore + 1 + kLookahead + LatencyLock::historySlackFrames;
static_assert(kCatchUpKeepFrames == 160);
constexpr double kPhases = static_cast<double>(LatencyLock::interpolationPhases);
// The last row a point blends from towards the next.
constexpr auto kLastBlendedRow = static_cast<std::int32_t>(LatencyLock::interpolationPhases - 1);

// The history holds two seconds of capture and some headroom.
constexpr double kHistorySeconds = 2.0;
constexpr std::int64_t kHistoryHeadroomFrames = 8192;
constexpr double kLockFadeSeconds = 0.002;
// Room for a capture clock up to 1 % fast while not ready.
constexpr double kFastCaptureRoom = 1.01;
// Wanted times this far outside the history still count as inside it.
constexpr double kRangeToleranceSeconds = 1e-6;
// Fractions this far outside [0, 1] are rounding and snap to the edge.
constexpr double kFractionSnapBelow = -1e-9;
constexpr double kFractionSnapAbove = 1.000000001;
// A target moved by more than half a source frame relocks.
constexpr double kTargetChangeFrames = 0.5;
// Positions further than this from the expected step are a discontinuity.
constexpr double kJumpToleranceSeconds = 0.002;
// A filter window whose frames span this many frames more than its taps holds
// a hole (chunks lost before the write): interpolating across it would stretch
// one frame over the hole and ring, so such frames are not served.
constexpr double kWindowHoleFrames = 8.0;
// Added to a render's shortfall for the smallest target that would have served it.
constexpr double kMinimumTargetMarginSeconds = 0.002;
// Shortfalls beyond the target by more than this are not the target's doing.
constexpr double kMinimumTargetPlausibleSeconds = 0.1;
// The measured latency error follows each render's mean with this weight.
constexpr double kMeasuredNewWeight = 0.1;
constexpr double kMeasuredOldWeight = 0.9;
constexpr double kMicrosPerSecond = 1e6;

std::int64_t historyCapacity(double sourceRate) {
    const double twoSeconds = kHistorySeconds * sourceRate;
    const auto frames = std::isfinite(twoSeconds) && twoSeconds > 0.0 ? static_cast<std::int64_t>(twoSeconds) : 0;
    return frames + kHistoryHeadroomFrames;
}

std::int64_t crossfadeFrames(double outputRate) {
    const double f = outputRate * kLockFadeSeconds;
    const auto frames = std::isfinite(f) && f > 0.0 ? static_cast<std::int64_t>(f) : 0;
    return std::max<std::int64_t>(1, frames);
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Frames kept behind the write head while not ready: the largest target's
// frames (with room for a fast capture clock), the lookahead, the filter
// taps before the interpolation point and the slack.
std::int64_t keptWhileNotReady(double sourceRate) {
    const double span = std::ceil(LatencyLock::maximumTargetSeconds * sourceRate * kFastCaptureRoom);
    const auto frames = std::isfinite(span) && span > 0.0 ? static_cast<std::int64_t>(span) : 0;
    return (kLookahead + 1) + frames + kTapsBefore + LatencyLock::historySlackFrames;
}

}  // namespace

const char* LatencyLock::eventKindName(std::int64_t kind) {
    switch (kind) {
        case kindAcquisition: return "acquisition";
        case kindStarvation: return "starvation";
        case kindPositionDiscontinuity: return "position-discontinuity";
        case kindTargetChange: return "target-change";
        case kindSoftRelock: return "soft-relock";
        default: return "unknown";
    }
}

const char* LatencyLock::reasonName(std::int64_t reason) {
    switch (reason) {
        case reasonNone: return "none";
        case reasonNoData: return "no-data";
        case reasonPadding: return "padding";
        case reasonBoundaryStep: return "boundary-step";
        case reasonFractionOutOfRange: return "fraction-out-of-range";
        case reasonWindowSpan: return "window-span";
        case reasonOverflowGap: return "overflow-gap";
        case reasonAcquisition: return "acquisition";
        case reasonPositionDiscontinuity: return "position-discontinuity";
        case reasonLateWrite: return "late-write";
        case reasonTargetChange: return "target-change";
        default: return "unknown";
    }
}

LatencyLock::LatencyLock(double sourceRate, double outputRate, std::int64_t channels,
                         RTMetricWindow* captureDurationWindow, RTMetricWindow* writeLagWindow, bool acquisitionReady,
                         double initialTarget)
    : target_(initialTarget),
      acquisitionReadyWord_(acquisitionReady ? 1 : 0),
      channels_(std::max<std::int64_t>(channels, 1)),
      sourceRate_(sourceRate),
      outputRate_(outputRate),
      capacity_(historyCapacity(sourceRate)),
      fadeFrames_(crossfadeFrames(outputRate)),
      ringFrames_(static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(capacity_)))),
      ringMask_(ringFrames_ - 1),
      notReadyKeepFrames_(keptWhileNotReady(sourceRate)),
      widestWindow_((static_cast<double>(kTapsBefore + kLookahead) + kWindowHoleFrames) / sourceRate),
      samples_(zeroedArray<float>(static_cast<std::size_t>((ringFrames_ + kTaps - 1) * channels_))),
      times_(zeroedArray<double>(static_cast<std::size_t>(ringFrames_))),
      interpolator_(sourceRate, outputRate),
      last_(new float[static_cast<std::size_t>(channels_)]()),
      fadeFrom_(new float[static_cast<std::size_t>(channels_)]()),
      plan_(new SincInterpolator::Frame[kPlanBlock]()),
      fadeStarts_(new bool[kPlanBlock]()),
      lastWrittenTime_(-std::numeric_limits<double>::infinity()),
      lastTarget_(initialTarget),
      captureDurationWindow_(captureDurationWindow),
      writeLagWindow_(writeLagWindow) {}

// ---- capture side ---------------------------------------------------------

std::int64_t LatencyLock::write(const float* interleaved, std::int64_t frames, double captureTime, double period) {
    if (!std::isfinite(captureTime) || !(captureTime > lastWrittenTime_)) return 0;
    if (!std::isfinite(period) || !(period > 0.0) || frames < 1) return 0;
    const std::int64_t used = writer_ - readHead_.load();
    if (used < 0 || capacity_ - used < frames) return 0;

    const auto C = static_cast<std::size_t>(channels_);
    std::int64_t done = 0;
    while (done < frames) {
        const std::int64_t slot = slotOf(writer_ + done);
        const std::int64_t run = std::min(frames - done, ringFrames_ - slot);
        std::memcpy(samples_.get() + static_cast<std::size_t>(slot) * C, interleaved + static_cast<std::size_t>(done) * C,
                    static_cast<std::size_t>(run) * C * sizeof(float));
        // Mirror the first slots after the end.
        if (slot < kTaps - 1) {
            const std::int64_t mirrored = std::min(run, kTaps - 1 - slot);
            std::memcpy(samples_.get() + static_cast<std::size_t>(ringFrames_ + slot) * C,
                        interleaved + static_cast<std::size_t>(done) * C,
                        static_cast<std::size_t>(mirrored) * C * sizeof(float));
        }
        double* t = times_.get() + slot;
        for (std::int64_t i = 0; i < run; ++i) t[i] = captureTime + static_cast<double>(done + i) * period;
        done += run;
    }
    lastWrittenTime_ = captureTime + static_cast<double>(frames - 1) * period;
    writer_ += frames;
    writeHead_.store(writer_);
    return frames;
}

void LatencyLock::markDiscontinuity() {
    discontinuityGeneration_.fetch_add(1);
    lastWrittenTime_ = -std::numeric_limits<double>::infinity();
}

void LatencyLock::markOutputDiscontinuity() { discontinuityGeneration_.fetch_add(1); }

// ---- acquisition ----------------------------------------------------------

void LatencyLock::setAcquisitionReady(bool ready) {
    if (ready) {
        std::int32_t active = 1;
        dryRunActiveWord_.compare_exchange_strong(active, 0);
    }
    acquisitionReadyWord_.store(ready ? 1 : 0);
}

void LatencyLock::beginAcquisitionDryRun() {
    dryRunGeneration_.fetch_add(1);
    std::int32_t inactive = 0;
    dryRunActiveWord_.compare_exchange_strong(inactive, 1);
}

void LatencyLock::resetAcquisitionDryRun() { dryRunGeneration_.fetch_add(1); }

// The published counts belong to the generation the main thread asked for last
// once that generation is published (stored after them).
bool LatencyLock::dryRunCountsCurrent() const {
    return dryRunPublishedGeneration_.load() == dryRunGeneration_.load();
}

double LatencyLock::acquisitionShortfall() const {
    if (!dryRunCountsCurrent()) return 0.0;
    return std::max(dryRunShortfall_.value(), 0.0);
}

std::int64_t LatencyLock::acquisitionCleanCallbacks() const {
    if (!dryRunCountsCurrent()) return 0;
    const double v = dryRunCleanCallbacks_.value();
    return v > 0.0 ? static_cast<std::int64_t>(v) : 0;
}

void LatencyLock::publishDryRun(std::int64_t generation, double shortfall, bool clean) {
    dryRunClean_ = clean ? dryRunClean_ + 1.0 : 0.0;
    dryRunShortfall_.setValue(shortfall);
    dryRunCleanCallbacks_.setValue(dryRunClean_);
    dryRunPublishedGeneration_.store(generation);
}

std::int64_t LatencyLock::fillFrames() const { return std::max<std::int64_t>(writeHead_.load() - readHead_.load(), 0); }

// While not ready nothing else reads the history: keep only what the largest
// target could need once rendering starts, so that writes go on and the
// newest frame stays current for the dry run.
void LatencyLock::keepOnlyWhatAnyTargetNeeds(std::int64_t w) {
    if (w - reader_ > notReadyKeepFrames_) {
        reader_ = w - notReadyKeepFrames_;
        readHead_.store(reader_);
    }
}

void LatencyLock::recordAcquisitionAvailability(std::optional<double> presentationTime, double outputPeriod,
                                                std::int64_t frames) {
    if (acquisitionReadyWord_.load() != 0) return;
    const std::int64_t w = writeHead_.load();
    keepOnlyWhatAnyTargetNeeds(w);
    if (dryRunActiveWord_.load() != 1) return;
    if (!presentationTime || !std::isfinite(*presentationTime)) return;
    if (!std::isfinite(outputPeriod) || !(outputPeriod > 0.0) || frames < 1) return;

    const std::int64_t generation = dryRunGeneration_.load();
    if (generation != dryRunCountedGeneration_) {
        dryRunCountedGeneration_ = generation;
        dryRunClean_ = 0.0;
    }
    if (w - reader_ < kMinimumSpan) {
        publishDryRun(generation, 0.0, false);
        return;
    }
    const double newest = timeOf(w - (kLookahead + 1));
    double shortfall = 0.0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double wanted = *presentationTime + static_cast<double>(i) * outputPeriod - target_.value();
        if (wanted > newest + kRangeToleranceSeconds) shortfall = std::max(shortfall, wanted - newest);
    }
    publishDryRun(generation, shortfall, !(shortfall > 0.0));
}

// ---- output side ----------------------------------------------------------

void LatencyLock::beginFade() {
    std::memcpy(fadeFrom_.get(), last_.get(), static_cast<std::size_t>(channels_) * sizeof(float));
    fadeRemaining_ = fadeFrames_;
}

void LatencyLock::unlock() {
    locked_ = false;
    starved_ = false;
    lastPosition_.reset();
    beginFade();
}

void LatencyLock::appendEvent(double time, std::int32_t kind, double shortfallUs, std::int32_t reason,
                              double reasonValue, double outputTimestampDelta) {
    eventLog_.append(time, kind, shortfallUs, captureDurationWindow_ ? captureDurationWindow_->latest() : 0.0,
                     writeLagWindow_ ? writeLagWindow_->latest() : 0.0, outputTimestampDelta, reason, reasonValue);
}

// Renders in blocks of kPlanBlock frames: a first pass decides for every
// frame whether and where it is served (runs of frames that keep a held lock
// in planSteadyRun, every other frame in planFrame), then the interpolator
// fills the block and the crossfade smooths every lock change. The per-frame
// steps below are inline: they run once per output frame.
std::int64_t LatencyLock::render(float* out, std::int64_t frames, std::optional<double> presentationTime,
                                 double outputPeriod, double outputTimestampDelta) {
    lastRenderStarvedFrames_ = 0;
    const std::size_t C = static_cast<std::size_t>(channels_);
    if (frames < 1) frames = 0;
    if (acquisitionReadyWord_.load() == 0) {
        std::memset(out, 0, static_cast<std::size_t>(frames) * C * sizeof(float));
        keepOnlyWhatAnyTargetNeeds(writeHead_.load());
        return 0;
    }

    RenderPass pass = beginRender(presentationTime, outputPeriod, outputTimestampDelta);
    for (std::int64_t blockStart = 0; blockStart < frames; blockStart += kPlanBlock) {
        const std::int64_t blockFrames = std::min(kPlanBlock, frames - blockStart);
        bool fadeStarts = false;  // steady runs start none
        for (std::int64_t b = planSteadyRun(pass, blockStart, 0, blockFrames); b < blockFrames;
             b = planSteadyRun(pass, blockStart, b, blockFrames)) {
            const auto at = static_cast<std::size_t>(b);
            planFrame(pass, blockStart + b, plan_[at], fadeStarts_[at]);
            fadeStarts = fadeStarts || fadeStarts_[at];
            ++b;
        }
        float* blockOut = out + static_cast<std::size_t>(blockStart) * C;
        interpolator_.interpolate(samples_.get(), channels_, plan_.get(), blockFrames, blockOut);
        crossfade(blockOut, fadeStarts_.get(), blockFrames, fadeStarts);
    }
    readHead_.store(reader_);
    finishRender(pass);
    return pass.renderedFrames;
}

LatencyLock::RenderPass LatencyLock::beginRender(std::optional<double> presentationTime, double outputPeriod,
                                                 double outputTimestampDelta) {
    RenderPass pass{};
    pass.timed = presentationTime.has_value();
    pass.start = presentationTime.value_or(0.0);
    pass.outputPeriod = outputPeriod;
    pass.outputTimestampDelta = outputTimestampDelta;
    pass.writeHead = writeHead_.load();
    pass.observedAtStart = pass.writeHead;
    pass.previousObservedWrite = lastObservedWrite_;
    lastObservedWrite_ = pass.writeHead;
    pass.target = target_.value();
    pass.hint = reader_ + kTapsBefore;
    // A discontinuity whose relock a hole in the history put off to a later render is still the reason.
    pass.discontinuityPending = noticeDiscontinuity(pass.start, outputTimestampDelta) || relockAfterHolePending_;
    relockAfterHolePending_ = false;
    pass.relockReason =
        noticeTargetChange(pass.target, pass.start, outputTimestampDelta) ? reasonTargetChange : reasonAcquisition;
    pass.expectedStep = sourceRate_ * outputPeriod;
    pass.nominalStep = sourceRate_ / outputRate_;
    pass.jumpTolerance = sourceRate_ * kJumpToleranceSeconds;
    return pass;
}

// A discontinuity marked since the last render unlocks; the next relock reports it.
bool LatencyLock::noticeDiscontinuity(double time, double outputTimestampDelta) {
    const std::int64_t generation = discontinuityGeneration_.load();
    if (generation == observedDiscontinuity_) return false;
    observedDiscontinuity_ = generation;
    if (locked_) appendEvent(time, kindStarvation, 0.0, reasonOverflowGap, 0.0, outputTimestampDelta);
    unlock();
    return true;
}

bool LatencyLock::noticeTargetChange(double target, double time, double outputTimestampDelta) {
    if (!(std::fabs(target - lastTarget_) > kTargetChangeFrames / sourceRate_)) return false;
    unlock();
    lastTarget_ = target;
    appendEvent(time, kindTargetChange, 0.0, reasonTargetChange, 0.0, outputTimestampDelta);
    return true;
}

inline void LatencyLock::planFrame(RenderPass& pass, std::int64_t index, SincInterpolator::Frame& plan,
                                   bool& fadeStart) {
    plan.served = false;
    ++sinceHeard_;
    const double frameTime = pass.start + static_cast<double>(index) * pass.outputPeriod;
    const double wanted = frameTime - pass.target;
    Lookup at = locate(pass, index, frameTime, wanted);
    if (at.reason == reasonNone) {
        const double position = static_cast<double>(at.frame) + at.fraction;
        fadeStart = holdLock(pass, frameTime, at.late, position);
        planServed(pass, frameTime, at, plan);
    } else {
        if (at.reason == reasonWindowSpan) pass.holeStarved = true;
        fadeStart = starve(pass, frameTime, wanted, at);
    }
}

// The frames from `from` on that keep a held lock without an event, planned in
// one tight loop: each takes the very steps planFrame() would take for it, and
// the run stops, changing nothing, at the first frame that would need more
// (a fresh read of the write head, a search, a snap of its fraction, a jump, a
// hole) and that planFrame() then takes. Returns where the run stopped.
std::int64_t LatencyLock::planSteadyRun(RenderPass& pass, std::int64_t blockStart, std::int64_t from,
                                        std::int64_t blockFrames) {
    if (!locked_ || !lastPosition_ || !pass.timed || blockStart + from == 0) return from;
    // The reader never comes closer to the write head than a served frame's
    // window and slack (160 frames), so the span checked here holds for the run.
    if (pass.writeHead - reader_ < kMinimumSpan) return from;
    // Locals: the planned frames' stores cannot then alias what the loop reads.
    const double* times = times_.get();
    const std::int64_t mask = ringMask_;
    const auto timeAt = [times, mask](std::int64_t frame) { return times[frame & mask]; };
    const double start = pass.start;
    const double outputPeriod = pass.outputPeriod;
    const double target = pass.target;
    const double expectedStep = pass.expectedStep;
    const double jumpTolerance = pass.jumpTolerance;
    const double nominalStep = pass.nominalStep;
    const double widestWindow = widestWindow_;
    const std::int64_t hi = pass.writeHead - (kLookahead + 1);
    const double newest = timeAt(hi);
    SincInterpolator::Frame* plan = plan_.get();
    std::int64_t reader = reader_;
    std::int64_t hint = pass.hint;
    double lastPosition = *lastPosition_;
    double correction = correctionFrames_;
    double errorSum = pass.errorSum;
    std::int64_t b = from;
    for (; b < blockFrames; ++b) {
        const double frameTime = start + static_cast<double>(blockStart + b) * outputPeriod;
        const double wanted = frameTime - target;
        // a, b: inside the usable range as it stands, no fresh read needed.
        const std::int64_t lo = reader + kTapsBefore;
        if (!(wanted <= newest) || !(wanted >= timeAt(lo))) break;
        // c: the walk on from the previous frame's.
        if (hint < lo || hint > hi || !(timeAt(hint) <= wanted)) break;
        std::int64_t idx = hint;
        while (idx < hi && timeAt(idx + 1) <= wanted) ++idx;
        // d, e: a fraction inside [0, 1] with no snap.
        const double t0 = timeAt(idx);
        const double t1 = timeAt(idx + 1);
        const double step = t1 - t0;
        if (!std::isfinite(step) || !(step > 0.0)) break;
        const double frac = (wanted - t0) / step;
        if (!(frac >= 0.0 && frac <= 1.0)) break;
        // f: the window spans a positive time and no hole.
        const double span = timeAt(idx + kLookahead) - timeAt(idx - kTapsBefore);
        if (!(std::isfinite(span) && span > 0.0 && span <= widestWindow)) break;
        // g: no jump.
        const double position = static_cast<double>(idx) + frac;
        if (!(std::fabs((position - lastPosition) - expectedStep) <= jumpTolerance)) break;

        hint = idx;
        correction += (position - lastPosition) - nominalStep;
        lastPosition = position;
        errorSum += planPoint(frameTime, (idx - kTapsBefore) & mask, frac, t0, t1, plan[b]);
        reader = std::max(reader, idx - kTapsBefore - historySlackFrames);
    }
    if (b == from) return from;
    std::fill(fadeStarts_.get() + from, fadeStarts_.get() + b, false);
    if (pass.renderedFrames == 0) pass.firstServed = start + static_cast<double>(blockStart + from) * outputPeriod - target;
    pass.lastServed = start + static_cast<double>(blockStart + b - 1) * outputPeriod - target;
    pass.hint = hint;
    pass.errorSum = errorSum;
    pass.renderedFrames += b - from;
    reader_ = reader;
    correctionFrames_ = correction;
    lastPosition_ = lastPosition;
    lastHeard_ = lastPosition;
    sinceHeard_ = 0;
    return b;
}

// Finds the history frames around the wanted time, or the reason it cannot be served.
inline LatencyLock::Lookup LatencyLock::locate(RenderPass& pass, std::int64_t index, double frameTime,
                                               double wanted) {
    Lookup at;
    if (!observeUsableRange(pass, wanted, at.late)) {
        at.reason = reasonNoData;
        return at;
    }
    const std::int64_t lo = reader_ + kTapsBefore;
    const std::int64_t hi = pass.writeHead - (kLookahead + 1);
    double clamped = 0.0;
    if (!clampToUsableRange(pass, frameTime, wanted, at, clamped)) return at;
    at.frame = frameAtOrBefore(clamped, lo, hi, pass.hint, index == 0);
    pass.hint = at.frame;
    if (!measureFraction(clamped, at)) return at;
    windowSpansTime(at);
    return at;
}

// a. The usable range needs kMinimumSpan frames beyond the reader; the write
// head is read again when they are missing (the frame is then late) or when
// the newest usable frame is older than the wanted time.
inline bool LatencyLock::observeUsableRange(RenderPass& pass, double wanted, bool& late) {
    std::int64_t& w = pass.writeHead;
    if (!pass.timed || w - reader_ < kMinimumSpan) {
        const std::int64_t again = writeHead_.load();
        const bool moved = again > w;
        w = std::max(w, again);
        if (!moved || w - reader_ < kMinimumSpan) return false;
        late = true;
    }
    if (timeOf(w - (kLookahead + 1)) < wanted) {
        const std::int64_t again = writeHead_.load();
        if (again > w) w = again;
    }
    return true;
}

// b. Inside the usable range (within the tolerance)? Too old is padding, too
// new is missing data and counts towards the smallest target that would serve.
inline bool LatencyLock::clampToUsableRange(RenderPass& pass, double frameTime, double wanted, Lookup& at,
                                     double& clamped) const {
    const double oldest = timeOf(reader_ + kTapsBefore);
    const double newest = timeOf(pass.writeHead - (kLookahead + 1));
    if (wanted < oldest - kRangeToleranceSeconds) {
        at.reason = reasonPadding;
        at.reasonValue = (oldest - wanted) * kMicrosPerSecond;
        return false;
    }
    if (wanted > newest + kRangeToleranceSeconds) {
        at.reason = reasonNoData;
        pass.maxShortfall = std::max(pass.maxShortfall, frameTime - newest + kMinimumTargetMarginSeconds);
        return false;
    }
    clamped = std::clamp(wanted, oldest, newest);
    if (std::isnan(wanted)) clamped = wanted;
    return true;
}

// c. The last frame in [lo, hi] at or before `time`: a binary search for the
// first frame of a render, a walk on from the previous frame's for the rest.
inline std::int64_t LatencyLock::frameAtOrBefore(double time, std::int64_t lo, std::int64_t hi, std::int64_t hint,
                                          bool search) const {
    std::int64_t from = lo;
    if (hint >= lo && hint <= hi && timeOf(hint) <= time) from = hint;
    if (search) {
        std::int64_t lower = from;
        std::int64_t upper = hi;
        while (lower < upper) {
            const std::int64_t mid = (lower + upper + 1) / 2;
            if (timeOf(mid) > time) {
                upper = mid - 1;
            } else {
                lower = mid;
            }
        }
        return lower;
    }
    std::int64_t idx = from;
    while (idx < hi && timeOf(idx + 1) <= time) ++idx;
    return idx;
}

// d. The two frames around the wanted time must increase; e. the fraction
// between them, rounding snapped onto [0, 1].
inline bool LatencyLock::measureFraction(double clamped, Lookup& at) const {
    at.frameTime = timeOf(at.frame);
    at.nextFrameTime = timeOf(at.frame + 1);
    const double step = at.nextFrameTime - at.frameTime;
    if (!std::isfinite(step) || !(step > 0.0)) {
        at.reason = reasonBoundaryStep;
        at.reasonValue = std::isfinite(step) ? sourceRate_ * step : 0.0;
        return false;
    }
    double frac = (clamped - at.frameTime) / step;
    if (frac >= kFractionSnapBelow && frac < 0.0) frac = 0.0;
    if (frac > 1.0 && frac <= kFractionSnapAbove) frac = 1.0;
    if (!(frac >= 0.0 && frac <= 1.0)) {
        at.reason = reasonFractionOutOfRange;
        at.reasonValue = finiteOrZero(frac);
        return false;
    }
    at.fraction = frac;
    return true;
}

// f. The filter window must span a positive time, and no hole.
inline bool LatencyLock::windowSpansTime(Lookup& at) const {
    const double span = timeOf(at.frame + kLookahead) - timeOf(at.frame - kTapsBefore);
    if (std::isfinite(span) && span > 0.0 && span <= widestWindow_) return true;
    at.reason = reasonWindowSpan;
    at.reasonValue = std::isfinite(span) ? sourceRate_ * span : 0.0;
    return false;
}

// g. A served frame keeps the lock, or (re)locks and reports why; returns
// whether a crossfade starts here.
inline bool LatencyLock::holdLock(RenderPass& pass, double frameTime, bool late, double position) {
    bool fadeStart = false;
    const bool jump = lastPosition_.has_value() &&
                      std::fabs((position - *lastPosition_) - pass.expectedStep) > pass.jumpTolerance;
    if (locked_ && !jump) {
        if (late) {
            fadeStart = true;
            softRelocks_.add(1.0);
            appendEvent(frameTime, kindSoftRelock, 0.0, reasonLateWrite, 0.0, pass.outputTimestampDelta);
        }
    } else {
        fadeStart = true;
        relocks_.add(1.0);
        if (jump) positionJumps_.add(1.0);
        if (hasLockedOnce_ && lastHeard_)
            skippedFrames_.add(std::fabs((position - *lastHeard_) - static_cast<double>(sinceHeard_) * pass.expectedStep) /
                               pass.nominalStep);
        lastPosition_.reset();
        const std::int32_t kind =
            !hasLockedOnce_ ? kindAcquisition : (jump ? kindPositionDiscontinuity : kindStarvation);
        if (late && hasLockedOnce_) softRelocks_.add(1.0);
        std::int32_t why = pass.relockReason;
        if (pass.discontinuityPending) {
            why = reasonOverflowGap;
            pass.discontinuityPending = false;
        } else if (jump) {
            why = reasonPositionDiscontinuity;
        } else if (starved_) {
            why = reasonNoData;
        }
        appendEvent(frameTime, kind, 0.0, why, 0.0, pass.outputTimestampDelta);
        hasLockedOnce_ = true;
    }
    locked_ = true;
    starved_ = false;
    lastHeard_ = position;
    sinceHeard_ = 0;
    if (lastPosition_) correctionFrames_ += (position - *lastPosition_) - pass.nominalStep;
    lastPosition_ = position;
    return fadeStart;
}

// h. The frame's table row and window, its timing error, and the reader
// moved up to what the window still needs.
inline void LatencyLock::planServed(RenderPass& pass, double frameTime, const Lookup& at,
                                    SincInterpolator::Frame& plan) {
    const double served = at.frameTime + at.fraction * (at.nextFrameTime - at.frameTime);
    if (pass.renderedFrames == 0) pass.firstServed = served;
    pass.lastServed = served;
    ++pass.renderedFrames;
    pass.errorSum +=
        planPoint(frameTime, slotOf(at.frame - kTapsBefore), at.fraction, at.frameTime, at.nextFrameTime, plan);
    reader_ = std::max({at.frame - kTapsBefore - historySlackFrames, reader_, std::int64_t{0}});
}

// The point between two table rows: the row at or before it and how far
// towards the next one (row `phases` only at the next frame exactly). Returns
// how late the frame is served against its wanted time.
inline double LatencyLock::planPoint(double frameTime, std::int64_t firstSlot, double fraction, double frameStart,
                                     double frameEnd, SincInterpolator::Frame& plan) {
    const double point = std::clamp(fraction * kPhases, 0.0, kPhases);
    // Truncation is the floor here: the point is never negative.
    const std::int32_t phase = std::min(static_cast<std::int32_t>(point), kLastBlendedRow);
    const auto blend = static_cast<float>(point - phase);
    plan.served = true;
    plan.phase = phase;
    plan.blend = blend;
    plan.firstSlot = firstSlot;
    const double served = (phase + static_cast<double>(blend)) / kPhases;
    return frameTime - (frameStart + served * (frameEnd - frameStart));
}

// i. Starve the frame: a lost lock is counted and logged with its shortfall;
// a history behind the clock drops all but the newest frames (the reader never
// moves back: frames below it may already be rewritten). Returns whether a
// crossfade starts here.
inline bool LatencyLock::starve(RenderPass& pass, double frameTime, double wanted, Lookup& at) {
    const std::int64_t w = pass.writeHead;
    bool fadeStart = false;
    if (locked_) {
        fadeStart = true;
        ++pass.lockLosses;
        const std::int64_t newestUsableFrame = w - (kLookahead + 1);
        const double newestUsable = newestUsableFrame >= reader_ ? timeOf(newestUsableFrame) : wanted;
        const double shortfall = std::max(wanted - newestUsable, 0.0);
        if (at.reason == reasonNoData) at.reasonValue = shortfall * kMicrosPerSecond;
        appendEvent(frameTime, kindStarvation, shortfall * kMicrosPerSecond, at.reason, at.reasonValue,
                    pass.outputTimestampDelta);
        starved_ = true;
    }
    if (starved_) ++lastRenderStarvedFrames_;
    locked_ = false;
    lastPosition_.reset();
    if (w - reader_ >= kMinimumSpan + 1 && timeOf(w - (kLookahead + 1)) < wanted)
        reader_ = std::max({w - kCatchUpKeepFrames, reader_, std::int64_t{0}});
    return fadeStart;
}

// The render's mean timing error, whole frames of correction, lock losses and
// the smallest target that would have served it.
void LatencyLock::finishRender(const RenderPass& pass) {
    if (pass.renderedFrames >= 1) {
        if (firstServedTime_.value() == 0.0) firstServedTime_.setValue(pass.firstServed);
        lastServedTime_.setValue(pass.lastServed);
        double m = pass.errorSum / static_cast<double>(pass.renderedFrames);
        const double previous = measured_.value();
        if (previous != 0.0) m = kMeasuredNewWeight * m + kMeasuredOldWeight * previous;
        measured_.setValue(m);
    }
    const double whole = std::trunc(correctionFrames_);
    if (whole != 0.0) {
        corrections_.add(std::fabs(whole));
        correctionFrames_ -= whole;
    }
    if (pass.lockLosses > 0) underruns_.add(static_cast<double>(pass.lockLosses));
    relockAfterHolePending_ = pass.discontinuityPending && pass.holeStarved;
    const double t = pass.target;
    if (pass.observedAtStart != pass.previousObservedWrite && t < pass.maxShortfall &&
        pass.maxShortfall < t + kMinimumTargetPlausibleSeconds)
        minimumTarget_.setValue(std::max(minimumTarget_.value(), pass.maxShortfall));
}

// A fade starting at a frame starts from the frame before it as heard: the
// block's previous frame, or `last` for the block's first.
void LatencyLock::crossfade(float* out, const bool* fadeStarts, std::int64_t count, bool anyStarts) {
    if (count < 1) return;
    const std::size_t C = static_cast<std::size_t>(channels_);
    if (!anyStarts && fadeRemaining_ < 1) {
        std::memcpy(last_.get(), out + static_cast<std::size_t>(count - 1) * C, C * sizeof(float));
        return;
    }
    const auto fadeFrames = static_cast<float>(fadeFrames_);
    for (std::int64_t f = 0; f < count; ++f) {
        float* frame = out + static_cast<std::size_t>(f) * C;
        if (fadeStarts[f]) {
            if (f > 0) std::memcpy(last_.get(), frame - C, C * sizeof(float));
            beginFade();
        }
        if (fadeRemaining_ >= 1) {
            const float a = (fadeFrames - static_cast<float>(fadeRemaining_) + 1.0f) / fadeFrames;
            for (std::size_t ch = 0; ch < C; ++ch) frame[ch] = (1.0f - a) * fadeFrom_[ch] + a * frame[ch];
            --fadeRemaining_;
        }
    }
    std::memcpy(last_.get(), out + static_cast<std::size_t>(count - 1) * C, C * sizeof(float));
}

}  // namespace veltro
