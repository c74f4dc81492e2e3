#include "Audio/Timing/LatencyLock.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltro {

namespace {

constexpr std::int64_t kTaps = LatencyLock::interpolationTaps;
constexpr std::int64_t kTapsBefore = 63;                                        // before the integer frame
constexpr std::int64_t kLookahead = LatencyLock::interpolationLookaheadFrames;  // after it
constexpr std::int64_t kMinimumSpan = kTapsBefore + kLookahead + 2;             // 129 frames beyond the reader

std::int64_t historyCapacity(double sourceRate) {
    const double twoSeconds = 2.0 * sourceRate;
    const auto frames = std::isfinite(twoSeconds) && twoSeconds > 0.0 ? static_cast<std::int64_t>(twoSeconds) : 0;
    return frames + 8192;
}

std::int64_t crossfadeFrames(double outputRate) {
    const double f = outputRate * 0.002;
    const auto frames = std::isfinite(f) && f > 0.0 ? static_cast<std::int64_t>(f) : 0;
    return std::max<std::int64_t>(1, frames);
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Frames kept behind the write head while not ready: the largest target's
// frames (with 1 % room for a fast capture clock), the lookahead, the filter
// taps before the interpolation point and the slack.
std::int64_t keptWhileNotReady(double sourceRate) {
    const double span = std::ceil(LatencyLock::maximumTargetSeconds * sourceRate * 1.01);
    const auto frames = std::isfinite(span) && span > 0.0 ? static_cast<std::int64_t>(span) : 0;
    return (kLookahead + 1) + frames + kTapsBefore + LatencyLock::historySlackFrames;
}

// Collects up to N served frames from f on into group, silencing the frames
// not served on the way, and pads the group with its last frame so every
// lane reads valid data. Returns how many frames were collected.
template <int N, class Plan>
int gatherServed(const Plan* plan, std::int64_t& f, std::int64_t count, std::size_t channels, float* out,
                 std::int64_t (&group)[N]) {
    int n = 0;
    for (; f < count && n < N; ++f) {
        if (plan[f].served) {
            group[n++] = f;
        } else {
            std::fill(out + static_cast<std::size_t>(f) * channels, out + static_cast<std::size_t>(f + 1) * channels,
                      0.0f);
        }
    }
    for (int g = n; n > 0 && g < N; ++g) group[g] = group[n - 1];
    return n;
}

}  // namespace

#if defined(__SSE2__)
namespace {
// Four taps of two stereo frames in one register, [a.L, a.R, b.L, b.R]; each
// lane adds its products in tap order.
inline __m128 stereoPairTaps(__m128 acc, const float* xa, const float* xb, const float* ca, const float* cb,
                             std::int64_t k) {
    const __m128 va = _mm_loadu_ps(ca + k);
    const __m128 vb = _mm_loadu_ps(cb + k);
    const auto tap = [&](std::int64_t j, __m128 coef) {
        const __m128d lo = _mm_load_sd(reinterpret_cast<const double*>(xa + 2 * (k + j)));
        const __m128 s = _mm_castpd_ps(_mm_loadh_pd(lo, reinterpret_cast<const double*>(xb + 2 * (k + j))));
        acc = _mm_add_ps(acc, _mm_mul_ps(s, coef));
    };
    tap(0, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(0, 0, 0, 0)));
    tap(1, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(1, 1, 1, 1)));
    tap(2, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(2, 2, 2, 2)));
    tap(3, _mm_shuffle_ps(va, vb, _MM_SHUFFLE(3, 3, 3, 3)));
    return acc;
}
}  // namespace
#endif

// Served frames on one table row whose windows start on consecutive slots.
bool LatencyLock::sharesOnePhase(const FramePlan* plan, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) {
        if (!plan[j].served || plan[j].phase != plan[0].phase || plan[j].firstSlot != plan[0].firstSlot + j)
            return false;
    }
    return true;
}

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
      inverseCapacity_(1.0 / static_cast<double>(capacity_)),
      notReadyKeepFrames_(keptWhileNotReady(sourceRate)),
      samples_(new float[static_cast<std::size_t>((capacity_ + kTaps - 1) * channels_)]()),
      times_(new double[static_cast<std::size_t>(capacity_)]()),
      coefficients_(new float[static_cast<std::size_t>((interpolationPhases + 1) * kTaps)]()),
      last_(new float[static_cast<std::size_t>(channels_)]()),
      fadeFrom_(new float[static_cast<std::size_t>(channels_)]()),
      plan_(new FramePlan[kPlanBlock]()),
      lastWrittenTime_(-std::numeric_limits<double>::infinity()),
      lastTarget_(initialTarget),
      captureDurationWindow_(captureDurationWindow),
      writeLagWindow_(writeLagWindow) {
    buildTable();
}

void LatencyLock::buildTable() {
    const double ratio = std::min(outputRate_ / sourceRate_, 1.0);
    const double c = 0.94 * ratio;
    const double pi = std::numbers::pi;
    for (std::int64_t p = 0; p <= interpolationPhases; ++p) {
        float* row = coefficients_.get() + p * kTaps;
        double sum = 0.0;
        for (std::int64_t k = 0; k < kTaps; ++k) {
            const double x = static_cast<double>(k - kTapsBefore) - static_cast<double>(p) / 1024.0;
            const double h = std::fabs(x) < 1e-12 ? c : std::sin(c * pi * x) / (pi * x);
            const double w = 0.42 + 0.5 * std::cos(pi * x / 64.0) + 0.08 * std::cos(2.0 * pi * x / 64.0);
            const double v = w * h;
            row[k] = static_cast<float>(v);
            sum += v;
        }
        const auto norm = static_cast<float>(sum);
        for (std::int64_t k = 0; k < kTaps; ++k) row[k] /= norm;
    }
}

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
        const std::int64_t run = std::min(frames - done, capacity_ - slot);
        std::memcpy(samples_.get() + static_cast<std::size_t>(slot) * C, interleaved + static_cast<std::size_t>(done) * C,
                    static_cast<std::size_t>(run) * C * sizeof(float));
        // Mirror the first slots after the end.
        if (slot < kTaps - 1) {
            const std::int64_t mirrored = std::min(run, kTaps - 1 - slot);
            std::memcpy(samples_.get() + static_cast<std::size_t>(capacity_ + slot) * C,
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
    dryRunShortfall_.setValue(0.0);
    dryRunCleanCallbacks_.setValue(0.0);
    std::int32_t inactive = 0;
    dryRunActiveWord_.compare_exchange_strong(inactive, 1);
}

void LatencyLock::resetAcquisitionDryRun() {
    dryRunShortfall_.setValue(0.0);
    dryRunCleanCallbacks_.setValue(0.0);
}

double LatencyLock::acquisitionShortfall() const { return std::max(dryRunShortfall_.value(), 0.0); }

std::int64_t LatencyLock::acquisitionCleanCallbacks() const {
    const double v = dryRunCleanCallbacks_.value();
    return v > 0.0 ? static_cast<std::int64_t>(v) : 0;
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

    if (w - reader_ < kMinimumSpan) {
        dryRunShortfall_.setValue(0.0);
        dryRunCleanCallbacks_.setValue(0.0);
        return;
    }
    const double newest = timeOf(w - (kLookahead + 1));
    double shortfall = 0.0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double wanted = *presentationTime + static_cast<double>(i) * outputPeriod - target_.value();
        if (wanted > newest + 1e-6) shortfall = std::max(shortfall, wanted - newest);
    }
    if (shortfall > 0.0) {
        dryRunShortfall_.setValue(shortfall);
        dryRunCleanCallbacks_.setValue(0.0);
    } else {
        dryRunShortfall_.setValue(0.0);
        dryRunCleanCallbacks_.add(1.0);
    }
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

    std::int64_t w = writeHead_.load();
    const std::int64_t observedAtStart = w;
    const std::int64_t previousObservedWrite = lastObservedWrite_;
    lastObservedWrite_ = w;
    const double t = target_.value();
    std::int64_t hint = reader_ + kTapsBefore;
    const double start = presentationTime.value_or(0.0);

    bool discontinuityPending = false;
    const std::int64_t generation = discontinuityGeneration_.load();
    if (generation != observedDiscontinuity_) {
        observedDiscontinuity_ = generation;
        discontinuityPending = true;
        if (locked_) appendEvent(start, kindStarvation, 0.0, reasonOverflowGap, 0.0, outputTimestampDelta);
        unlock();
    }
    std::int32_t relockReason = reasonAcquisition;
    if (std::fabs(t - lastTarget_) > 0.5 / sourceRate_) {
        unlock();
        lastTarget_ = t;
        appendEvent(start, kindTargetChange, 0.0, reasonTargetChange, 0.0, outputTimestampDelta);
        relockReason = reasonTargetChange;
    }

    std::int64_t renderedFrames = 0;
    double errorSum = 0.0;
    double maxShortfall = 0.0;
    std::int64_t lockLosses = 0;
    const double expectedStep = sourceRate_ * outputPeriod;
    const double jumpTolerance = sourceRate_ * 0.002;

    for (std::int64_t blockStart = 0; blockStart < frames; blockStart += kPlanBlock) {
        const std::int64_t blockFrames = std::min(kPlanBlock, frames - blockStart);
        for (std::int64_t b = 0; b < blockFrames; ++b) {
            const std::int64_t i = blockStart + b;
            FramePlan& plan = plan_[static_cast<std::size_t>(b)];
            plan.served = false;
            plan.fadeStart = false;
            const double frameTime = start + static_cast<double>(i) * outputPeriod;
            const double wanted = frameTime - t;

            std::int32_t reason = reasonNone;
            double reasonValue = 0.0;
            bool late = false;
            double clamped = 0.0;
            double oldest = 0.0;
            double newest = 0.0;

            // a. The usable range, re-reading the write head when short.
            if (!presentationTime || w - reader_ < kMinimumSpan) {
                const std::int64_t again = writeHead_.load();
                const bool moved = again > w;
                w = std::max(w, again);
                if (!moved || w - reader_ < kMinimumSpan) {
                    reason = reasonNoData;
                } else {
                    late = true;
                }
            }
            if (reason == reasonNone && timeOf(w - (kLookahead + 1)) < wanted) {
                const std::int64_t again = writeHead_.load();
                if (again > w) w = again;
            }
            // b. Inside the usable range?
            if (reason == reasonNone) {
                const std::int64_t lo = reader_ + kTapsBefore;
                const std::int64_t hi = w - (kLookahead + 1);
                oldest = timeOf(lo);
                newest = timeOf(hi);
                if (wanted < oldest - 1e-6) {
                    reason = reasonPadding;
                    reasonValue = (oldest - wanted) * 1e6;
                } else if (wanted > newest + 1e-6) {
                    reason = reasonNoData;
                    maxShortfall = std::max(maxShortfall, frameTime - newest + 0.002);
                } else {
                    clamped = std::clamp(wanted, oldest, newest);
                    if (std::isnan(wanted)) clamped = wanted;
                }

                // c. The last frame at or before the clamped time.
                std::int64_t idx = lo;
                if (reason == reasonNone) {
                    std::int64_t from = lo;
                    if (hint >= lo && hint <= hi && timeOf(hint) <= clamped) from = hint;
                    if (i == 0) {
                        std::int64_t lower = from;
                        std::int64_t upper = hi;
                        while (lower < upper) {
                            const std::int64_t mid = (lower + upper + 1) / 2;
                            if (timeOf(mid) > clamped) {
                                upper = mid - 1;
                            } else {
                                lower = mid;
                            }
                        }
                        idx = lower;
                    } else {
                        idx = from;
                        while (idx < hi && timeOf(idx + 1) <= clamped) ++idx;
                    }
                    hint = idx;
                }

                double t0 = 0.0;
                double t1 = 0.0;
                double frac = 0.0;
                if (reason == reasonNone) {
                    // d. The two frames around the wanted time must increase.
                    t0 = timeOf(idx);
                    t1 = timeOf(idx + 1);
                    const double step = t1 - t0;
                    if (!std::isfinite(step) || !(step > 0.0)) {
                        reason = reasonBoundaryStep;
                        reasonValue = std::isfinite(step) ? sourceRate_ * step : 0.0;
                    } else {
                        // e. The fraction between them.
                        frac = (clamped - t0) / step;
                        if (frac >= -1e-9 && frac < 0.0) frac = 0.0;
                        if (frac > 1.0 && frac <= 1.000000001) frac = 1.0;
                        if (!(frac >= 0.0 && frac <= 1.0)) {
                            reason = reasonFractionOutOfRange;
                            reasonValue = finiteOrZero(frac);
                        }
                    }
                }
                if (reason == reasonNone) {
                    // f. The filter window must span a positive time.
                    const double span = timeOf(idx + kLookahead) - timeOf(idx - kTapsBefore);
                    if (!std::isfinite(span) || !(span > 0.0)) {
                        reason = reasonWindowSpan;
                        reasonValue = std::isfinite(span) ? sourceRate_ * span : 0.0;
                    }
                }
                if (reason == reasonNone) {
                    // g, h. Serve the frame.
                    const double pos = static_cast<double>(idx) + frac;
                    const bool jump = lastPosition_.has_value() &&
                                      std::fabs((pos - *lastPosition_) - expectedStep) > jumpTolerance;
                    if (locked_ && !jump) {
                        if (late) {
                            plan.fadeStart = true;
                            softRelocks_.add(1.0);
                            appendEvent(frameTime, kindSoftRelock, 0.0, reasonLateWrite, 0.0, outputTimestampDelta);
                        }
                    } else {
                        plan.fadeStart = true;
                        relocks_.add(1.0);
                        lastPosition_.reset();
                        const std::int32_t kind =
                            !hasLockedOnce_ ? kindAcquisition : (jump ? kindPositionDiscontinuity : kindStarvation);
                        if (late && hasLockedOnce_) softRelocks_.add(1.0);
                        std::int32_t why = relockReason;
                        if (discontinuityPending) {
                            why = reasonOverflowGap;
                            discontinuityPending = false;
                        } else if (jump) {
                            why = reasonPositionDiscontinuity;
                        } else if (starved_) {
                            why = reasonNoData;
                        }
                        appendEvent(frameTime, kind, 0.0, why, 0.0, outputTimestampDelta);
                        hasLockedOnce_ = true;
                    }
                    locked_ = true;
                    starved_ = false;
                    if (lastPosition_) correctionFrames_ += (pos - *lastPosition_) - sourceRate_ / outputRate_;
                    lastPosition_ = pos;

                    const double phase = std::clamp(std::round(frac * 1024.0), 0.0, 1024.0);
                    plan.served = true;
                    plan.phase = static_cast<std::int32_t>(phase);
                    plan.firstSlot = slotOf(idx - kTapsBefore);
                    ++renderedFrames;
                    errorSum += frameTime - (t0 + (phase / 1024.0) * (t1 - t0));
                    reader_ = std::max({idx - kTapsBefore - historySlackFrames, reader_, std::int64_t{0}});
                    continue;
                }
            }

            // i. Starve the frame.
            if (locked_) {
                plan.fadeStart = true;
                ++lockLosses;
                const std::int64_t newestUsableFrame = w - (kLookahead + 1);
                const double newestUsable = newestUsableFrame >= reader_ ? timeOf(newestUsableFrame) : wanted;
                const double shortfall = std::max(wanted - newestUsable, 0.0);
                if (reason == reasonNoData) reasonValue = shortfall * 1e6;
                appendEvent(frameTime, kindStarvation, shortfall * 1e6, reason, reasonValue, outputTimestampDelta);
                starved_ = true;
            }
            if (starved_) ++lastRenderStarvedFrames_;
            locked_ = false;
            lastPosition_.reset();
            // The history is behind the clock: drop all but the newest frames.
            // The reader never moves back: frames below it may already be rewritten.
            if (w - reader_ >= kMinimumSpan + 1 && timeOf(w - (kLookahead + 1)) < wanted)
                reader_ = std::max({w - 160, reader_, std::int64_t{0}});
        }

        float* blockOut = out + static_cast<std::size_t>(blockStart) * C;
        convolve(blockOut, plan_.get(), blockFrames);
        crossfade(blockOut, plan_.get(), blockFrames);
    }

    readHead_.store(reader_);

    if (renderedFrames >= 1) {
        double m = errorSum / static_cast<double>(renderedFrames);
        const double previous = measured_.value();
        if (previous != 0.0) m = 0.1 * m + 0.9 * previous;
        measured_.setValue(m);
    }
    const double whole = std::trunc(correctionFrames_);
    if (whole != 0.0) {
        corrections_.add(std::fabs(whole));
        correctionFrames_ -= whole;
    }
    if (lockLosses > 0) underruns_.add(static_cast<double>(lockLosses));
    if (observedAtStart != previousObservedWrite && t < maxShortfall && maxShortfall < t + 0.1)
        minimumTarget_.setValue(std::max(minimumTarget_.value(), maxShortfall));
    return renderedFrames;
}

// ---- interpolation --------------------------------------------------------

void LatencyLock::convolve(float* out, const FramePlan* plan, std::int64_t count) const {
    const std::size_t C = static_cast<std::size_t>(channels_);
    const float* history = samples_.get();
    const float* table = coefficients_.get();
    std::int64_t f = 0;
#if defined(__SSE2__)
    if (C == 2) {
        // Two stereo frames per register, four registers in flight; every lane
        // still sums its 128 products in tap order.
        while (f < count) {
            if (f + 8 <= count && sharesOnePhase(plan + f, 8)) {
                // Eight consecutive frames on one table row (equal rates, small
                // drift): one load holds a tap of two neighbouring frames.
                const float* x = history + static_cast<std::size_t>(plan[f].firstSlot) * 2;
                const float* c = table + static_cast<std::size_t>(plan[f].phase) * kTaps;
                __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
                __m128 acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
                for (std::int64_t k = 0; k < kTaps; ++k) {
                    const __m128 coef = _mm_set1_ps(c[k]);
                    const float* at = x + 2 * k;
                    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(at), coef));
                    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(at + 4), coef));
                    acc2 = _mm_add_ps(acc2, _mm_mul_ps(_mm_loadu_ps(at + 8), coef));
                    acc3 = _mm_add_ps(acc3, _mm_mul_ps(_mm_loadu_ps(at + 12), coef));
                }
                _mm_storeu_ps(out + f * 2, acc0);
                _mm_storeu_ps(out + (f + 2) * 2, acc1);
                _mm_storeu_ps(out + (f + 4) * 2, acc2);
                _mm_storeu_ps(out + (f + 6) * 2, acc3);
                f += 8;
                continue;
            }
            std::int64_t group[8];
            const int n = gatherServed(plan, f, count, 2, out, group);
            if (n == 0) break;
            const float* x[8];
            const float* c[8];
            for (int g = 0; g < 8; ++g) {
                const FramePlan& p = plan[group[g]];
                x[g] = history + static_cast<std::size_t>(p.firstSlot) * 2;
                c[g] = table + static_cast<std::size_t>(p.phase) * kTaps;
            }
            // Four independent chains in flight.
            __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
            for (std::int64_t k = 0; k < kTaps; k += 4) {
                a0 = stereoPairTaps(a0, x[0], x[1], c[0], c[1], k);
                a1 = stereoPairTaps(a1, x[2], x[3], c[2], c[3], k);
                a2 = stereoPairTaps(a2, x[4], x[5], c[4], c[5], k);
                a3 = stereoPairTaps(a3, x[6], x[7], c[6], c[7], k);
            }
            const __m128 acc[4] = {a0, a1, a2, a3};
            for (int q = 0; q < 4; ++q) {
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, acc[q]);
                const int g0 = 2 * q;
                const int g1 = 2 * q + 1;
                if (g0 < n) {
                    out[group[g0] * 2] = lanes[0];
                    out[group[g0] * 2 + 1] = lanes[1];
                }
                if (g1 < n) {
                    out[group[g1] * 2] = lanes[2];
                    out[group[g1] * 2 + 1] = lanes[3];
                }
            }
        }
        return;
    }
    if (C == 1) {
        // Four frames per register, two registers in flight: four taps of each
        // frame are multiplied at once, the products transposed and added lane
        // by lane in tap order.
        while (f < count) {
            std::int64_t group[8];
            const int n = gatherServed(plan, f, count, 1, out, group);
            if (n == 0) break;
            const float* x[8];
            const float* c[8];
            for (int g = 0; g < 8; ++g) {
                const FramePlan& p = plan[group[g]];
                x[g] = history + p.firstSlot;
                c[g] = table + static_cast<std::size_t>(p.phase) * kTaps;
            }
            __m128 acc[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
            for (std::int64_t k = 0; k < kTaps; k += 4) {
                for (int h = 0; h < 2; ++h) {
                    __m128 p0 = _mm_mul_ps(_mm_loadu_ps(x[4 * h] + k), _mm_loadu_ps(c[4 * h] + k));
                    __m128 p1 = _mm_mul_ps(_mm_loadu_ps(x[4 * h + 1] + k), _mm_loadu_ps(c[4 * h + 1] + k));
                    __m128 p2 = _mm_mul_ps(_mm_loadu_ps(x[4 * h + 2] + k), _mm_loadu_ps(c[4 * h + 2] + k));
                    __m128 p3 = _mm_mul_ps(_mm_loadu_ps(x[4 * h + 3] + k), _mm_loadu_ps(c[4 * h + 3] + k));
                    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
                    acc[h] = _mm_add_ps(acc[h], p0);
                    acc[h] = _mm_add_ps(acc[h], p1);
                    acc[h] = _mm_add_ps(acc[h], p2);
                    acc[h] = _mm_add_ps(acc[h], p3);
                }
            }
            alignas(16) float lanes[8];
            _mm_store_ps(lanes, acc[0]);
            _mm_store_ps(lanes + 4, acc[1]);
            for (int g = 0; g < n; ++g) out[group[g]] = lanes[g];
        }
        return;
    }
#endif
    // Any channel count: four frames at a time for independent sums.
    while (f < count) {
        std::int64_t group[4];
        const int n = gatherServed(plan, f, count, C, out, group);
        if (n == 0) break;
        const float* x[4];
        const float* c[4];
        for (int g = 0; g < 4; ++g) {
            const FramePlan& p = plan[group[g]];
            x[g] = history + static_cast<std::size_t>(p.firstSlot) * C;
            c[g] = table + static_cast<std::size_t>(p.phase) * kTaps;
        }
        for (std::size_t ch = 0; ch < C; ++ch) {
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::int64_t k = 0; k < kTaps; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * C + ch;
                for (int g = 0; g < 4; ++g) acc[g] += x[g][at] * c[g][k];
            }
            for (int g = 0; g < n; ++g) out[static_cast<std::size_t>(group[g]) * C + ch] = acc[g];
        }
    }
}

void LatencyLock::crossfade(float* out, const FramePlan* plan, std::int64_t count) {
    const std::size_t C = static_cast<std::size_t>(channels_);
    const auto fadeFrames = static_cast<float>(fadeFrames_);
    for (std::int64_t f = 0; f < count; ++f) {
        float* frame = out + static_cast<std::size_t>(f) * C;
        if (plan[f].fadeStart) beginFade();
        if (fadeRemaining_ >= 1) {
            const float a = (fadeFrames - static_cast<float>(fadeRemaining_) + 1.0f) / fadeFrames;
            for (std::size_t ch = 0; ch < C; ++ch) frame[ch] = (1.0f - a) * fadeFrom_[ch] + a * frame[ch];
            --fadeRemaining_;
        }
        std::memcpy(last_.get(), frame, C * sizeof(float));
    }
}

}  // namespace veltro
