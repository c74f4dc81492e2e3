#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

// Watches one output bus's I/O callback counter. A running bus on a live device
// whose counter makes no progress for 3.0 s is declared stalled, once; a
// recovery is requested at most once per stall. The caller supplies the time
// (seconds on one monotonic clock). Main thread only.
class StallDetector {
public:
    static constexpr double kStallSeconds = 3.0;

    struct Poll {
        bool notice = false;   // the bus became stalled at this poll
        bool recover = false;  // an automatic recovery may be attempted now
        bool operator==(const Poll&) const = default;
    };

    Poll poll(double now, std::int64_t counter, bool running, bool alive, bool automatic);
    // Re-bases after the caller restarted the bus.
    void restarted(std::int64_t counter, std::optional<double> now);

    std::optional<std::int64_t> calls() const { return calls_; }
    double lastProgress() const { return lastProgress_; }
    bool stalled() const { return stalled_; }
    bool attempted() const { return attempted_; }

private:
    std::optional<std::int64_t> calls_;
    double lastProgress_ = 0.0;
    bool stalled_ = false;
    bool attempted_ = false;
};

}  // namespace veltro
