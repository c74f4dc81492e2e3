/*
 * Runs the rate change as a state machine that moves at most one stage per call, so waiting is
 * spread over the caller's ticks. Each write arms two times: readings are ignored before
 * settleUntil_, and patience ends at deadline_. The original rate is written back even when the
 * alternate one was refused or never seen.
 */
#include "Audio/Router/StallRateRecovery.hpp"

namespace veltro {

bool StallRateRecovery::advance(double now, const ReadRate& read, const WriteRate& write) {
    switch (stage_) {
        case Stage::alternate:
            alternateOK_ = write(alternate_);
            deadline_ = now + kDeadlineSeconds;
            settleUntil_ = now + kSettleSeconds;
            stage_ = Stage::restore;
            return false;

        case Stage::restore: {
            if (now < settleUntil_) return false;
            if (alternateOK_) {
                const std::optional<double> seen = read();
                // Waits only while the alternate rate is unseen and time is left; at the deadline
                // the step falls through to the restore.
                if ((!seen || *seen != alternate_) && now < deadline_) return false;
                // A second reading decides, so alternateOK_ reflects the rate right before it is
                // changed back.
                const std::optional<double> again = read();
                alternateOK_ = again && *again == alternate_;
            }
            const bool ok = write(original_);
            deadline_ = now + kDeadlineSeconds;
            settleUntil_ = now + kSettleSeconds;
            stage_ = Stage::verify;
            // A refused write does not end the run: verify still reads the rate, and its sentence
            // replaces this one.
            if (!ok) result_ = "restore request failed";
            return false;
        }

        case Stage::verify: {
            if (now < settleUntil_) return false;
            const std::optional<double> seen = read();
            if (seen && *seen == original_) {
                result_ = alternateOK_ ? "rate restored; awaiting IO" : "alternate rate failed; original restored";
                stage_ = Stage::complete;
                return true;
            }
            if (now < deadline_) return false;
            result_ = "original rate restoration unconfirmed";
            stage_ = Stage::complete;
            return false;
        }

        case Stage::complete:
            return false;
    }
    return false;
}

}  // namespace veltro
