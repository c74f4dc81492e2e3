#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veltro {

class CorrectionDesign;
struct OutputBusConfig;
class MeasurementSessionCore;
class PositionMeasurement;

// Sends the computed correction to the session's selected bus, one of three ways: appended to
// the bus's EQ through the correction design when any position was measured live, else the
// bands as the bus's EQ for the PEQ type, else the FIR taps as the bus's correction filter, in
// place of an earlier one. Reaches the controller through the session's delegate. Part of a
// MeasurementSession; main thread only.
class CorrectionApplication {
public:
    // What an apply did.
    struct Outcome {
        enum class Kind {
            appliedBands,   // the cuts went into the bus's EQ
            appliedFilter,  // the taps became the bus's correction filter
            targetGone,     // the selected bus, or a bus a position was measured on, is not configured
            notRunning,     // a filter for a bus without a running output
            refused,        // nothing to apply, or refused: said in the phase or the controller's message
        };
        Kind kind = Kind::refused;
        std::size_t count = 0;  // bands or taps applied
        std::string busName;    // the bus's name when applied
    };

    CorrectionApplication(MeasurementSessionCore& session, PositionMeasurement& positions,
                          CorrectionDesign& correction)
        : session_(session), positions_(positions), correction_(correction) {}
    CorrectionApplication(const CorrectionApplication&) = delete;
    CorrectionApplication& operator=(const CorrectionApplication&) = delete;

    // The selected bus exists and so does every bus a position was measured on.
    bool targetExists() const;
    // The selected bus when an apply would put the computed filter in place of the correction filter
    // it has; null when it would not (no bus, bands, no filter computed, none on the bus).
    const OutputBusConfig* filterReplaced() const;
    // The selected bus when an apply would put the computed bands in place of the EQ bands it has;
    // null when it would not (no bus, a filter, bands added to live measurements, none on the bus).
    const OutputBusConfig* bandsReplaced() const;
    // Applies to the selected bus; nothing without a selected bus. `filterSource` names the
    // filter where the bus shows it.
    std::optional<Outcome> apply(const std::string& filterSource);

private:
    // The selected bus when the correction goes to it whole (no position measured through another bus).
    const OutputBusConfig* wholeBusTarget() const;

    MeasurementSessionCore& session_;
    PositionMeasurement& positions_;
    CorrectionDesign& correction_;
};

}  // namespace veltro
