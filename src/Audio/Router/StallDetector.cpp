/*
 * Turns successive counter readings into stall, relapse and recovery decisions. poll() settles
 * progress first, then a failed probation, then a new stall, and last whether a recovery is due.
 * restarted() re-bases the counter and opens the probation that later polls judge; stalled_
 * survives it until the counter grows.
 */
#include "Audio/Router/StallDetector.hpp"

#include <algorithm>
#include <cmath>

namespace veltro {

double StallDetector::retryWaitSeconds() const {
    if (relapses_ == 0) return 0.0;
    // The first relapse waits 4.5 s, the fourth 36 s, and the fifth would reach 72 s and is cut to
    // 60 s.
    const double wait = kFirstRetryWaitSeconds * std::ldexp(1.0, std::min(relapses_ - 1, 16));
    return std::min(wait, kMaxRetryWaitSeconds);
}

StallDetector::Poll StallDetector::poll(double now, std::int64_t counter, bool running, bool alive, bool automatic) {
    if (!running || !alive) return {};
    if (onProbation_ && !probationStart_) probationStart_ = now;
    if (!calls_) {
        lastProgress_ = now;
    } else if (counter > *calls_) {
        lastProgress_ = now;
        stalled_ = false;
        attempted_ = false;
        if (onProbation_ && now - *probationStart_ >= kStallSeconds) {
            onProbation_ = false;
            relapses_ = 0;
        }
    }
    calls_ = counter;

    Poll result;
    // Needs to run before the new-stall block: clearing onProbation_ here keeps one failed restart
    // from counting twice.
    if (stalled_ && onProbation_ && now - *probationStart_ >= kStallSeconds) {
        // Restarted and never called back: the same stall goes on, without a
        // second recovery, but the restart has failed.
        onProbation_ = false;
        ++relapses_;
        result.relapsed = true;
    }
    if (!stalled_) {
        if (now - lastProgress_ < kStallSeconds) return {};
        stalled_ = true;
        stalledSince_ = now;
        result.notice = true;
        if (onProbation_) {
            result.relapsed = true;
            onProbation_ = false;
            ++relapses_;
        }
    }
    // With no relapses the wait is 0, so recovery is due at the very poll that declares the stall.
    // attempted_ is set only on a request, so switching automatic on during a stall can still
    // trigger one.
    result.recover = automatic && !attempted_ && now - stalledSince_ >= retryWaitSeconds();
    if (result.recover) attempted_ = true;
    return result;
}

void StallDetector::restarted(std::int64_t counter, std::optional<double> now) {
    calls_ = counter;
    if (!stalled_ && now) lastProgress_ = *now;
    // Only a restart out of a stall has to prove itself.
    onProbation_ = stalled_;
    probationStart_ = now;
}

}  // namespace veltro
