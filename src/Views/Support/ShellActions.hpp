#pragma once

namespace veltro {

// What views ask of the application shell.
class ShellActions {
public:
    virtual ~ShellActions() = default;
    // Opens the mixer window, or brings it to the front.
    virtual void showMixerWindow() = 0;
    virtual void quitApplication() = 0;
};

}  // namespace veltro
