#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Controller/MediaVolumeKey.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Routes/MasterCommands.hpp"
#include "Platform/Async/Executor.hpp"
#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

struct ControllerContext;

// The master level, mute and panic, the master ramps, the A/B comparison, and
// the reactions to the system volume and the volume keys; the control API's
// master commands. Main thread.
class MasterControl final : public MasterCommands, public MasterReadings {
public:
    static constexpr const char* kInitialKeyboardVolumeStatus = "Inactive — start processing to use keyboard volume";

    explicit MasterControl(ControllerContext& context);
    ~MasterControl() override;
    MasterControl(const MasterControl&) = delete;
    MasterControl& operator=(const MasterControl&) = delete;

    OwnedObservable<std::string, MasterControl> keyboardVolumeStatus{kInitialKeyboardVolumeStatus};
    OwnedObservable<float, MasterControl> masterVolumeDb{0.0f};
    OwnedObservable<bool, MasterControl> isMasterMuted{false};
    OwnedObservable<bool, MasterControl> isPanicActive{false};
    OwnedObservable<bool, MasterControl> isABComparing{false};

    // MasterReadings.
    ReadOnlyObservable<float>& masterLevel() override { return masterVolumeDb; }
    ReadOnlyObservable<bool>& masterMuted() override { return isMasterMuted; }
    ReadOnlyObservable<bool>& panicActive() override { return isPanicActive; }
    ReadOnlyObservable<bool>& abComparing() override { return isABComparing; }
    ReadOnlyObservable<std::string>& keyboardStatus() override { return keyboardVolumeStatus; }

    // Stores, saves and applies a finite level bounded to the API's range; anything else is ignored.
    void setMasterVolume(float db) override;
    enum class SaveLevel { no, yes };
    // Takes a kept level (a profile's, the session's saved one) as the master, bounded to the API's
    // range, one that is no finite number as 0 dB; pending ramps end. With SaveLevel::yes it is
    // saved as the session's. The router's gain follows at the next start or ramp.
    void restoreMasterVolume(float db, SaveLevel save);
    void toggleMasterMute() override;
    void triggerPanic() override;
    // Ends a panic; told to onPanicCleared when one held.
    void clearPanic() override;
    std::function<void()> onPanicCleared;
    // Pushes the master gain (0 under mute or panic) to the router, running or not.
    void updateMasterGain();
    // Saves the master level as the session's.
    void persistSessionMaster();
    // Steps the router's gain towards `target` (bounded) at 60 steps a second, then sets the
    // level. A later ramp or any other write of the level (each of the operations here cancels
    // first, even when the level stays equal) cancels what is pending.
    void rampMasterVolume(float target, double duration);
    void cancelMasterRamp();
    // Leaves the user's EQ and FIR out of every running bus, or puts them back; false when refused.
    bool toggleABCompare() override;
    // The volume monitor's four reactions.
    void handleSystemVolumeChange(float volume);
    void handleSystemMuteChange(bool muted);
    void handleKeyboardVolumeStatus(const std::string& text);
    void handleMediaKey(MediaVolumeKey key);

private:
    ControllerContext& ctx_;
    // The pending steps and end of master ramps.
    std::vector<Executor::TimerId> rampTimers_;
};

}  // namespace veltro
