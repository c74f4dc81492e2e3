#pragma once

#include <optional>
#include <string>

#include "Platform/Audio/AudioInput.hpp"
#include "Controller/Core/OwnedObservable.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class ControllerSettings;
class MasterControl;
class Meters;
class OperatorWindow;
class ProcessingControl;
class ProcessingTick;
class ProfileControl;
class ProfileManager;
class StallMonitor;
class VolumeMonitor;
class WorkingSetKeeper;

// Start-up steps (review mode with its simulated meters, the restored session,
// the lifecycle record read at launch, the input devices followed, the tick),
// and the application's activation and termination notices. Main thread.
class LaunchSequence {
public:
    static constexpr const char* kLaunchSafetyWarning =
        "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have played "
        "unprocessed — louder — while the app was down. Processing will resume with the previous profile and "
        "master volume.";
    // The warning when nothing will start processing again (no bus came back).
    static constexpr const char* kLaunchSafetyWarningNoResume =
        "Veltro DSP stopped unexpectedly last time (crash or force-quit). The system path may have played "
        "unprocessed — louder — while the app was down. Processing did not resume: no output bus is configured.";
    // What errorMessage says when the last-used profile cannot be loaded at start.
    static std::string profileNotLoadedText(const std::string& name, const std::string& why);
    static constexpr const char* kReviewModeStatus = "Review mode • audio disabled • simulated meters";
    static constexpr const char* kReviewProfileFile = "Ravore Davo v2.json";
    static constexpr const char* kReviewModeVariable = "VELTRO_OPERATOR_PREVIEW_DIR";
    // What the report of settings the start could not take begins with.
    static constexpr const char* kUnreadableSettingsPrefix = "Some settings could not be read: ";
    static constexpr double kAutomaticStartDelaySeconds = 0.5;
    static constexpr double kShowWindowDelaySeconds = 0.5;
    static constexpr const char* kShowWindowArgument = "--show-window";

    struct Parts {
        ControllerSettings& settings;
        MasterControl& master;
        BusEditor& buses;
        StallMonitor& stalls;
        Meters& meters;
        ProcessingControl& processing;
        ProcessingTick& tick;
        ProfileControl& profiles;
        OperatorWindow& window;
        VolumeMonitor& volumeMonitor;
        ProfileManager& store;
        WorkingSetKeeper& workingSet;
    };
    LaunchSequence(ControllerContext& context, Parts parts) : ctx_(context), parts_(parts) {}
    ~LaunchSequence();
    LaunchSequence(const LaunchSequence&) = delete;
    LaunchSequence& operator=(const LaunchSequence&) = delete;

    OwnedObservable<std::optional<std::string>, LaunchSequence> launchSafetyWarning;

    // Review mode: the preview variable is present, whatever its value.
    bool isReviewMode() const;
    // The application became active: re-checks the keyboard-volume takeover.
    void handleAppActivation();
    // The application is about to quit: puts back device rates that stall
    // recovery changed, records a clean stop, saves the master level and writes
    // a working set still waiting for its delay. Processing keeps running.
    void handleWillTerminate();
    void dismissLaunchSafetyWarning();

    // Start-up steps.
    // Review mode: the store's review profile applied as a load applies it, unsaved
    // (silently nothing when it cannot be read), the review status and the
    // simulated meters in the tick's timer.
    void enterReviewMode();
    // The four volume-monitor reactions, each doing nothing once the controller is gone.
    void installVolumeMonitorHandlers();
    // The working set's buses, the last-used profile (not persisted; its buses
    // only when no working set was kept) and then the saved master level as
    // stored. A last-used profile that cannot be loaded is said in errorMessage.
    // From here on the working set follows every change of the buses.
    void restorePreviousSession();
    void reportUnreadableSettings();
    // The launch warning after an interrupted run: it promises the resume only
    // when the automatic start follows.
    static const char* launchSafetyWarningText(bool resumes);
    // Reads the lifecycle record into lastStopReason, the resume flag and the
    // launch warning, logs it, and schedules the automatic start when the
    // record says running or "autoStartOnLaunch" is on, and buses exist.
    void restoreLifecycleAtLaunch();
    // Refreshes the diagnostics session's input devices on every change of the
    // microphone list (reported apart from the output devices); nothing without an input.
    void followInputDevices();
    // The Operator window 0.5 s after start when an argument is exactly "--show-window".
    void scheduleShowWindowIfAsked();
    // The repeating tick in the tick's timer.
    void startTick();

private:
    ControllerContext& ctx_;
    Parts parts_;
    AudioListenerID inputDeviceListener_ = 0;
};

}  // namespace veltro
