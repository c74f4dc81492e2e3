#pragma once

namespace veltro {

// The master routes' commands (level, mute, panic, A/B comparison); the master
// control implements them. Main thread. The outcome is read through MasterReadings.
class MasterCommands {
public:
    virtual ~MasterCommands() = default;

    virtual void setMasterVolume(float db) = 0;
    virtual void toggleMasterMute() = 0;
    virtual void triggerPanic() = 0;
    virtual void clearPanic() = 0;
    // False when refused.
    virtual bool toggleABCompare() = 0;
};

}  // namespace veltro
