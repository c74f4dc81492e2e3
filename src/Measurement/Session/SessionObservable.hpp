#pragma once

#include <utility>

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

class BusSweep;
class CorrectionApplication;
class CorrectionDesign;
class DiagnosticRun;
class LevelMonitor;
class MeasurementSession;
class MeasurementSessionCore;
class MicrophoneCheck;
class PositionMeasurement;
struct MeasurementSessionTestAccess;

// A published field of a measurement session: everyone reads it and subscribes to it; only the
// session's own types write it, so that a page changes it through the session's named operations,
// which check what they are given. The tests' access writes it to set a scene up.
template <typename T>
class SessionObservable : public ReadOnlyObservable<T> {
public:
    SessionObservable() = default;
    explicit SessionObservable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

private:
    friend class BusSweep;
    friend class CorrectionApplication;
    friend class CorrectionDesign;
    friend class DiagnosticRun;
    friend class LevelMonitor;
    friend class MeasurementSession;
    friend class MeasurementSessionCore;
    friend class MicrophoneCheck;
    friend class PositionMeasurement;
    friend struct MeasurementSessionTestAccess;

    using ReadOnlyObservable<T>::set;
    using ReadOnlyObservable<T>::setAlways;
    using ReadOnlyObservable<T>::mutate;
};

}  // namespace veltro
