#pragma once

#include <functional>
#include <optional>
#include <string>

namespace veltro {

// Wakes a stalled device by moving it to another nominal rate and back to its
// own, confirming each change by reading the rate, and ends with a result
// sentence. Driven by the caller's periodic tick with the current time
// (seconds); the device's rate is read and written through the given
// operations. Main thread only.
class StallRateRecovery {
public:
    enum class Stage { alternate, restore, verify, complete };

    static constexpr double kSettleSeconds = 0.25;
    static constexpr double kDeadlineSeconds = 2.0;

    using ReadRate = std::function<std::optional<double>()>;
    using WriteRate = std::function<bool(double)>;

    StallRateRecovery(double original, double alternate) : original_(original), alternate_(alternate) {}

    // True exactly when this step confirmed the original rate.
    bool advance(double now, const ReadRate& read, const WriteRate& write);

    double original() const { return original_; }
    double alternate() const { return alternate_; }
    Stage stage() const { return stage_; }
    const std::optional<std::string>& result() const { return result_; }
    bool alternateOK() const { return alternateOK_; }

private:
    double original_;
    double alternate_;
    Stage stage_ = Stage::alternate;
    double deadline_ = 0.0;
    double settleUntil_ = 0.0;
    bool alternateOK_ = false;
    std::optional<std::string> result_;
};

}  // namespace veltro
