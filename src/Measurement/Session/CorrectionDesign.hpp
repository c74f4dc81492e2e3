#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Session/SessionObservable.hpp"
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
    SessionObservable<bool> hasAppliedCorrection{false};
    SessionObservable<CorrectionType> correctionType{CorrectionType::peq};
    SessionObservable<CorrectionConfig> correctionConfig;
    SessionObservable<std::optional<std::vector<float>>> correctionFIR;
    SessionObservable<std::optional<std::vector<CorrectionBand>>> correctionPEQBands;
    SessionObservable<std::optional<FrequencyResponse>> correctedResponse;

    // The settings the user may choose, as the wizard offers them; compared as the settings' floats.
    struct SettingRange {
        float lower;
        float upper;
        bool holds(float value) const { return value >= lower && value <= upper; }
    };
    static constexpr SettingRange kMaxBands{1.0f, 16.0f};
    static constexpr SettingRange kThresholdDb{1.0f, 6.0f};
    static constexpr SettingRange kDefaultQ{0.5f, 12.0f};
    static constexpr SettingRange kRegularization{0.001f, 0.1f};
    static constexpr SettingRange kSmoothingFraction{1.0f, 12.0f};
    static constexpr std::array<int, 5> kFilterLengths{1024, 2048, 4096, 8192, 16384};

    // The user's choice of type; anything but the two types is refused (false, nothing changes).
    [[nodiscard]] bool chooseType(CorrectionType type);
    // The user's settings: refused (false, nothing changes) unless every one lies in its range
    // above and the filter length is one of kFilterLengths. Results stay until the next computing.
    [[nodiscard]] bool setConfig(const CorrectionConfig& config);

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
