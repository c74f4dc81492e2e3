#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Task.hpp"

namespace veltro {

class MeasurementSessionCore;
class MicrophoneCheck;
class PositionMeasurement;

// The correction: designed from the averaged response (cut-only bands) or from
// loaded impulse responses (inverse FIR), previewed, and appended to the
// measured bus's EQ. Part of a MeasurementSession; main thread only, the FIR
// design runs on the worker pool.
class CorrectionDesign {
public:
    // Designs from the positions and their averages.
    CorrectionDesign(MeasurementSessionCore& session, PositionMeasurement& positions, MicrophoneCheck& microphone)
        : session_(session), positions_(positions), microphone_(microphone) {}
    CorrectionDesign(const CorrectionDesign&) = delete;
    CorrectionDesign& operator=(const CorrectionDesign&) = delete;

    // True once the measured correction was appended to the bus EQ; blocks a second one.
    Observable<bool> hasAppliedCorrection{false};
    Observable<CorrectionType> correctionType{CorrectionType::peq};
    Observable<CorrectionConfig> correctionConfig;
    Observable<std::optional<std::vector<float>>> correctionFIR;
    Observable<std::optional<std::vector<CorrectionBand>>> correctionPEQBands;
    Observable<std::optional<FrequencyResponse>> correctedResponse;

    // Designs the correction from the averaged response (cut-only PEQ) or, for
    // positions loaded from files, an inverse FIR; ends in `correctionReady` or an error.
    Task<void> compute();
    // Appends the computed cuts to the measured bus's EQ; false with the reason in the phase.
    bool apply();
    // Writes `correctedResponse`: the averaged response plus the computed
    // correction's curve (a drawing aid); unchanged without either.
    void computePreview();
    // The computed bands as PEQ band text; absent without bands.
    std::optional<std::string> bandText() const;

private:
    MeasurementSessionCore& session_;
    PositionMeasurement& positions_;
    MicrophoneCheck& microphone_;  // whether a calibration file is loaded
};

}  // namespace veltro
