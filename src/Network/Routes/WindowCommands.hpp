#pragma once

namespace veltro {

// The route that shows the Operator window; the Operator window's owner implements it. Main thread.
class WindowCommands {
public:
    virtual ~WindowCommands() = default;

    // True when a window is shown; a run without windows answers false.
    virtual bool showWindow() = 0;
};

}  // namespace veltro
