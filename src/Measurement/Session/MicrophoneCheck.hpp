#pragma once

#include <filesystem>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Files/MicCalibration.hpp"
#include "Measurement/Session/SessionObservable.hpp"
#include "Platform/Async/Task.hpp"

namespace veltro {

class MeasurementSessionCore;

// The microphone calibration checks: the selection's Continuity refusal, the
// calibration file and the pink-noise flatness check, with the calibration
// state and curve they leave. Part of a MeasurementSession; main thread only.
class MicrophoneCheck {
public:
    explicit MicrophoneCheck(MeasurementSessionCore& session) : session_(session) {}
    MicrophoneCheck(const MicrophoneCheck&) = delete;
    MicrophoneCheck& operator=(const MicrophoneCheck&) = delete;

    SessionObservable<MicCalibrationState> micCalibration;

    // A Continuity microphone just selected fails the calibration and empties the curve.
    void noteInputSelectionChanged();
    // Replaces the calibration curve with the file's (a readable text file of
    // frequency/dB rows) and shows it passed; a bad file only fails the state. The
    // file is read and decoded on the worker pool.
    Task<void> loadFile(std::filesystem::path file);
    // Plays 3 s of pink noise on the selected bus and passes the microphone when
    // the recording's third-octave band powers from 100 Hz lie within 3 dB of
    // their mean; failures show in `micCalibration` and the phase.
    Task<void> runPinkSanityCheck();
    // The pink-noise check's verdict on a recording's spectrum: passed with the
    // deviation up to 3 dB, failed above it or with fewer than three bands.
    static MicCalibrationState pinkNoiseVerdict(const FrequencyResponse& spectrum);

    // The loaded calibration curve: the microphone's deviation from flat.
    MicCalibrationCurve& curve() { return micCalibrationCurve_; }
    const MicCalibrationCurve& curve() const { return micCalibrationCurve_; }

private:
    MeasurementSessionCore& session_;
    MicCalibrationCurve micCalibrationCurve_;
};

}  // namespace veltro
