#pragma once

// Reaches the internal state the session's operations share, and writes its published fields, for tests only.
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Measurement/Session/MeasurementSession.hpp"

namespace veltro {

struct MeasurementSessionTestAccess {
    using Session = MeasurementSession;
    // Writes a published field as the session would, to set a test's scene up or to check how it notifies.
    template <typename T>
    static bool set(SessionObservable<T>& field, std::type_identity_t<T> value) {
        return field.set(std::move(value));
    }
    template <typename T>
    static void setAlways(SessionObservable<T>& field, std::type_identity_t<T> value) {
        field.setAlways(std::move(value));
    }
    template <typename T, typename Fn>
    static void mutate(SessionObservable<T>& field, Fn&& fn) {
        field.mutate(std::forward<Fn>(fn));
    }

    static std::optional<std::string>& measurementConfiguration(Session& s) { return s.position_.measurementConfiguration(); }
    static std::optional<Uuid>& activeSignalID(Session& s) { return s.activeSignalID_; }
    static AudioRouter*& activeRouter(Session& s) { return s.activeRouter_; }
    static std::weak_ptr<MeasurementControllerDelegate>& activeRouterOwner(Session& s) { return s.activeRouterOwner_; }
    static std::shared_ptr<AudioRecordingEngine>& measurementAudioEngine(Session& s) { return s.measurementAudioEngine_; }
    // The level monitor's engine.
    static const std::unique_ptr<AudioRecordingEngine>& audioEngine(Session& s) { return s.level_.engine(); }
    static MicCalibrationCurve& micCalibrationCurve(Session& s) { return s.microphone_.curve(); }
    static std::optional<std::vector<OutputBusConfig>>& proposalBaselineBuses(Session& s) { return s.sweep_.baselineBuses(); }
    static std::optional<float>& proposalBaselineMaster(Session& s) { return s.sweep_.baselineMaster(); }
    static bool& diagnosticMode(Session& s) { return s.diagnostic_.captureMode(); }
    static std::vector<float>& diagnosticDigital(Session& s) { return s.diagnostic_.digital(); }
    static double& diagnosticRate(Session& s) { return s.diagnostic_.digitalRate(); }
};

// `text` as the session says it of the bus `bus`: "text (bus “Left”)".
inline std::string saidOf(const std::string& bus, const std::string& text) { return text + " (bus \u201c" + bus + "\u201d)"; }

// A phase as a failed expectation shows it: "Error: …" and so on.
inline void PrintTo(const MeasurementPhase& phase, std::ostream* os) { *os << phase.displayName(); }

}  // namespace veltro
