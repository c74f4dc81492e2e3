#pragma once

namespace veltro {

// The route that asks again for the volume keys; the volume monitor implements it. Main thread.
class KeyboardVolumeCommands {
public:
    virtual ~KeyboardVolumeCommands() = default;

    virtual void refreshKeyboardControl() = 0;
};

}  // namespace veltro
