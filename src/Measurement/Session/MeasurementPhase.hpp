#pragma once

#include <string>

namespace veltro {

// What a measurement session is doing, as the wizard shows it.
class MeasurementPhase {
public:
    enum class Case { idle, configuringDevices, calibratingLevels, playingSweep, computing, analysisReady,
                      correctionReady, error };

    MeasurementPhase() = default;  // idle
    static MeasurementPhase idle() { return MeasurementPhase(Case::idle); }
    static MeasurementPhase configuringDevices() { return MeasurementPhase(Case::configuringDevices); }
    static MeasurementPhase calibratingLevels() { return MeasurementPhase(Case::calibratingLevels); }
    static MeasurementPhase playingSweep(double progress) {
        MeasurementPhase p(Case::playingSweep);
        p.progress_ = progress;
        return p;
    }
    static MeasurementPhase computing() { return MeasurementPhase(Case::computing); }
    static MeasurementPhase analysisReady() { return MeasurementPhase(Case::analysisReady); }
    static MeasurementPhase correctionReady() { return MeasurementPhase(Case::correctionReady); }
    static MeasurementPhase error(std::string message) {
        MeasurementPhase p(Case::error);
        p.message_ = std::move(message);
        return p;
    }

    Case phaseCase() const { return case_; }
    double progress() const { return progress_; }        // playingSweep only
    const std::string& message() const { return message_; }  // error only

    // "Ready", "Measuring (45%)", "Error: …" and so on.
    std::string displayName() const;
    // True while a signal plays or a result is computed.
    bool isActive() const { return case_ == Case::playingSweep || case_ == Case::computing; }

    bool operator==(const MeasurementPhase&) const = default;

private:
    explicit MeasurementPhase(Case c) : case_(c) {}

    Case case_ = Case::idle;
    double progress_ = 0.0;
    std::string message_;
};

}  // namespace veltro
