#pragma once

namespace veltro {

// The user's correction design settings. No field is validated.
struct CorrectionConfig {
    int firLength = 4096;           // FIR taps produced
    float regularization = 0.01f;   // added to the power spectrum in the FIR inversion
    int maxPEQBands = 8;            // most bands the Auto-PEQ returns
    float peqThresholdDb = 2.0f;    // least deviation above the mean for a peak to count
    float peqDefaultQ = 4.0f;       // Q of an Auto-PEQ band whose peak's width cannot be read
    float smoothingFraction = 3.0f; // octave fraction smoothed before the peak search (3 = 1/3 octave)

    bool operator==(const CorrectionConfig&) const = default;
};

}  // namespace veltro
