#pragma once

#include <memory>

namespace veltro {

class BusSweep;
class CorrectionApplication;
class CorrectionDesign;
class LevelMonitor;
class MeasurementSession;
class MeasurementSessionCore;
class MicrophoneCheck;
class PositionMeasurement;

// What a page does to a whole session: stop whatever runs, forget every result.
class MeasurementLifecycle {
public:
    // Stops whatever runs (muting the bus under test while a signal plays) and shows idle. Never fails.
    virtual void cancel() = 0;
    // cancel(), then forgets every result; selections, settings, calibration and diagnostics stay.
    virtual void reset() = 0;

protected:
    ~MeasurementLifecycle() = default;
};

// A session's workflows, for a page that drives some of them without the session's header. Each
// reference lives as long as `session`, which an operation still running holds too.
struct MeasurementWorkflows {
    std::shared_ptr<MeasurementSession> session;
    MeasurementSessionCore& core;  // the selection, the phase and the operation guard
    MeasurementLifecycle& lifecycle;
    LevelMonitor& level;
    PositionMeasurement& positions;
    CorrectionDesign& correction;
    CorrectionApplication& application;
    MicrophoneCheck& microphone;
    BusSweep& sweep;
};

// The workflows of `session`, which is not null.
MeasurementWorkflows workflowsOf(std::shared_ptr<MeasurementSession> session);

}  // namespace veltro
