#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

// Watches one output bus's I/O callback counter. A running bus on a live device
// whose counter makes no progress for 3.0 s is declared stalled, once; a
// recovery is requested at most once per stall. The caller supplies the time
// (seconds on one monotonic clock). Main thread only.
//
// A bus restarted after a stall is on probation until it has made progress
// for a stall's length. A new stall before that, or no callback at all for a
// stall's length, is a relapse, reported once. After a relapse with a new
// stall the recovery waits, and each relapse in a row doubles the wait (4.5 s,
// 9 s, ... at most 60 s); once the bus plays through its probation the waits
// start over. A restart that never calls back stays the same stall, with no
// second recovery.
class StallDetector {
public:
    static constexpr double kStallSeconds = 3.0;
    static constexpr double kFirstRetryWaitSeconds = 4.5;
    static constexpr double kMaxRetryWaitSeconds = 60.0;
    // The recovery record of a bus that stalled again after its restart.
    static constexpr const char* kNotResumedText = "IO did not resume after the restart";

    struct Poll {
        bool notice = false;    // the bus became stalled at this poll
        bool recover = false;   // an automatic recovery may be attempted now
        bool relapsed = false;  // the stall came before a restarted bus played
        bool operator==(const Poll&) const = default;
    };

    Poll poll(double now, std::int64_t counter, bool running, bool alive, bool automatic);
    // Re-bases after the caller restarted the bus; `now` absent: the probation
    // starts at the next poll.
    void restarted(std::int64_t counter, std::optional<double> now);

    std::optional<std::int64_t> calls() const { return calls_; }
    double lastProgress() const { return lastProgress_; }
    bool stalled() const { return stalled_; }
    bool attempted() const { return attempted_; }
    // Relapses in a row since the bus last played.
    int relapses() const { return relapses_; }
    // Seconds the next recovery waits after its stall is declared.
    double retryWaitSeconds() const;

private:
    std::optional<std::int64_t> calls_;
    double lastProgress_ = 0.0;
    bool stalled_ = false;
    bool attempted_ = false;
    double stalledSince_ = 0.0;
    bool onProbation_ = false;
    std::optional<double> probationStart_;
    int relapses_ = 0;
};

}  // namespace veltro
