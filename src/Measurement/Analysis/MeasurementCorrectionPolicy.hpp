#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Models/PEQBandText.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// Guards applying a measured correction to a bus and appends measured cuts to
// its bands. Pure functions, no state.
struct MeasurementCorrectionPolicy {
    MeasurementCorrectionPolicy() = delete;

    static constexpr std::string_view kAlreadyApplied = "This correction has already been applied";
    static constexpr std::string_view kMeasureAgain =
        "The measured output or its settings changed; measure again before applying";
    static constexpr std::string_view kInvalidCorrection = "Correction must contain valid cut-only PEQ";

    // The band a designed correction works on. Below the lower limit a sweep that
    // starts at 20 Hz leaves too few periods for a reliable reading; above the
    // upper one a listening seat's treble falls off axis and is not the room's doing.
    static constexpr float lowerLimitHz = 25.0f;
    static constexpr float upperLimitHz = 16000.0f;
    // The most an inverse FIR may lift any frequency above the level it keeps.
    static constexpr float maxBoostDb = 6.0f;

    // Throws MeasurementFailure unless the correction was not yet applied, every
    // measured position came from `target`, and the snapshot taken at measurement
    // time equals `current` byte for byte.
    static void validate(const std::vector<std::optional<Uuid>>& measuredBusIDs, const Uuid& target,
                         const std::optional<std::string>& expected, std::string_view current, bool alreadyApplied);

    // The base bands (none when absent) followed by the cuts, written with sorted
    // keys. Throws MeasurementFailure when a cut's gain is above 0 or no number, or
    // the base holds no bands; nothing when a cut's type is no band type (an EQ
    // the controller refuses).
    static std::optional<PEQBandText> appendCuts(const std::optional<PEQBandText>& base,
                                             const std::vector<CorrectionBand>& cuts);
};

}  // namespace veltro
