#pragma once

namespace veltro {

// What the controller calls on its diagnostics measurement session. Start-up
// binds it to the real session; until then the controller has none.
class DiagnosticsSessionHandle {
public:
    virtual ~DiagnosticsSessionHandle() = default;
    // Re-enumerates the input devices (main thread).
    virtual void refreshInputDevices() = 0;
};

}  // namespace veltro
