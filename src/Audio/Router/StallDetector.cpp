#include "Audio/Router/StallDetector.hpp"

namespace veltro {

StallDetector::Poll StallDetector::poll(double now, std::int64_t counter, bool running, bool alive, bool automatic) {
    if (!running || !alive) return {};
    if (!calls_) {
        lastProgress_ = now;
    } else if (counter > *calls_) {
        lastProgress_ = now;
        stalled_ = false;
        attempted_ = false;
    }
    calls_ = counter;

    Poll result;
    if (!stalled_) {
        if (now - lastProgress_ < kStallSeconds) return {};
        stalled_ = true;
        result.notice = true;
    }
    result.recover = automatic && !attempted_;
    if (result.recover) attempted_ = true;
    return result;
}

void StallDetector::restarted(std::int64_t counter, std::optional<double> now) {
    calls_ = counter;
    if (!stalled_ && now) lastProgress_ = *now;
}

}  // namespace veltro
