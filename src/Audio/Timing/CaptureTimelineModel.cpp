/*
 * Judges each block against the one before it, then either continues the smoothed line or restarts
 * it. The previous raw host time, sample time and length serve as evidence, while nextHostTime_
 * and period_ hold the line itself. A continuing block's host time only nudges the period and
 * never moves the line directly. Blocks must arrive in stream order, since each is measured from
 * the end of its predecessor.
 */
#include "Audio/Timing/CaptureTimelineModel.hpp"

#include <cmath>

namespace veltro {

CaptureChunkTiming CaptureTimelineModel::update(const AudioTimeStamp& timestamp, const AudioHostClock& clock,
                                                double rate, std::int64_t frames, bool lostBefore) {
    const double nominal = AudioHostClock::period(timestamp, rate);
    const bool hostValid = timestamp.hostTimeValid() && timestamp.mHostTime != 0;
    const double host = clock.seconds(timestamp.mHostTime);
    const auto positiveFinite = [](double v) { return std::isfinite(v) && v > 0.0; };

    const bool sampleValid = timestamp.sampleTimeValid() && std::isfinite(timestamp.mSampleTime);
    // Frames between the previous block's end and this start: after 480 frames at 1000, a start of
    // 1480 gives 0 and 1960 gives 480. An overlap is negative.
    const double skipped =
        sampleValid && haveSample_ ? timestamp.mSampleTime - (previousSample_ + static_cast<double>(previousFrames_))
                                   : 0.0;
    std::int64_t gap = 0;
    bool timeJump = false;
    double candidate = nominal;
    if (hostValid && seeded_ && previousRawHost_ > 0.0 && previousFrames_ >= 1) {
        // Frames a reported loss explains: a whole skip forward, within the bridged span.
        if (lostBefore && skipped >= 1.0 && skipped <= kMaxBridgedGapSeconds / nominal) gap = std::llround(skipped);
        const double elapsed = host - previousRawHost_;
        const double spanned = static_cast<double>(previousFrames_ + gap);
        const double expected = nominal * spanned;
        // The same tolerance with or without a gap: half the previous block.
        const double tolerance = 0.5 * nominal * static_cast<double>(previousFrames_);
        // For 480 frames at 48000 the expected 10 ms may vary by 5 ms; with a 480-frame gap the
        // accepted range is 15 to 25 ms.
        timeJump = elapsed <= 0.0 || elapsed < expected - tolerance || elapsed > expected + tolerance;
        const double perFrame = elapsed / spanned;
        if (std::isfinite(perFrame) && perFrame > 0.5 * nominal && perFrame < 1.5 * nominal) candidate = perFrame;
        // The host time contradicts the bridged loss, so the block restarts the line and reports
        // no gap.
        if (timeJump) gap = 0;
    }
    const bool sampleJump = sampleValid && haveSample_ && gap == 0 && std::fabs(skipped) > 1.0;

    CaptureChunkTiming result;
    if (seeded_ && !timeJump && !sampleJump) {
        // Moves the period a twentieth of the way to the candidate, which damps jitter in single
        // callbacks.
        if (positiveFinite(candidate)) period_ += 0.05 * (candidate - period_);
        // The lost frames are crossed before the block is stamped, so its first frame lands after
        // the gap.
        nextHostTime_ += period_ * static_cast<double>(gap);
        result.gapFrames = gap;
        result.firstHostTime = nextHostTime_;
        nextHostTime_ += period_ * static_cast<double>(frames);
        if (hostValid) previousRawHost_ = host;
        result.period = period_;
        result.discontinuity = false;
    } else {
        const bool wasSeeded = seeded_;
        period_ = positiveFinite(candidate) ? candidate : nominal;
        double base = 0.0;
        if (hostValid) {
            base = host;
        } else if (wasSeeded && sampleJump) {
            // Without a host time, a sample jump restarts at the predicted position; an unseeded
            // line starts at 0 instead.
            base = nextHostTime_;
        }
        nextHostTime_ = base + period_ * static_cast<double>(frames);
        seeded_ = true;
        // Zero marks the host time as unknown, which makes the next block skip the host
        // comparison.
        previousRawHost_ = hostValid ? host : 0.0;
        result.firstHostTime = base;
        result.period = period_;
        result.discontinuity = wasSeeded ? (timeJump || sampleJump) : !hostValid;
    }

    if (sampleValid) {
        previousSample_ = timestamp.mSampleTime;
        haveSample_ = true;
    }
    previousFrames_ = frames;
    return result;
}

}  // namespace veltro
