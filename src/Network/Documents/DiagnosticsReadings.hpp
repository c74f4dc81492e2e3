#pragma once

namespace veltro {

class DiagnosticsSessionPort;

// Where the measurement routes and documents find the diagnostics session: the one bound at
// start-up, or none while none is. The controller's context, which keeps the binding, implements
// it. Main thread.
class DiagnosticsReadings {
public:
    virtual ~DiagnosticsReadings() = default;

    virtual DiagnosticsSessionPort* diagnosticsSession() const = 0;
};

}  // namespace veltro
