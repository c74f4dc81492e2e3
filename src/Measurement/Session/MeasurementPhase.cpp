/*
 * Turns the phase into the line of text shown to the user, with the sweep's progress as a
 * percentage or the error's message added.
 */
#include "Measurement/Session/MeasurementPhase.hpp"

#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

std::string MeasurementPhase::displayName() const {
    switch (case_) {
        case Case::idle: return "Ready";
        case Case::configuringDevices: return "Configuring Devices";
        case Case::calibratingLevels: return "Calibrating Levels";
        case Case::playingSweep: {
            // Cut, not rounded: 0.459 gives 45. NaN or infinity shows 0%, since casting them to an
            // integer is undefined.
            const double percent = std::trunc(progress_ * 100.0);
            return "Measuring (" + numtext::integer(std::isfinite(percent) ? static_cast<long long>(percent) : 0) + "%)";
        }
        case Case::computing: return "Computing";
        case Case::analysisReady: return "Analysis Complete";
        case Case::correctionReady: return "Correction Ready";
        case Case::error: return "Error: " + message_;
    }
    return {};
}

}  // namespace veltro
