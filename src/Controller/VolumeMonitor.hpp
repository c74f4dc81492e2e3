#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Controller/MediaVolumeKey.hpp"
#include "Network/Routes/KeyboardVolumeCommands.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/MediaKeys.hpp"

namespace veltro {

// Follows the desktop's default output device, reporting its volume and mute
// whenever either changes, and takes the volume keys over while processing
// runs, the keys can be taken and that device has no settable volume of its
// own. One status sentence says which case holds.
//
// Main thread only. Nothing is delivered while it is being built; the owner
// sets the four callbacks afterwards.
class VolumeMonitor final : public KeyboardVolumeCommands {
public:
    static constexpr std::chrono::seconds kPermissionInterval{5};

    VolumeMonitor(AudioHardware& hardware, MediaKeys& mediaKeys, Executor& executor);
    ~VolumeMonitor() override;
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // Records the state, restarts the re-evaluation timer (only while processing) and refreshes.
    void setProcessing(bool processing);
    // Takes or gives back the keys and publishes the status.
    void refreshKeyboardControl() override;
    // Refreshes only when the take-over should change; otherwise publishes.
    void refreshKeyboardControlIfNeeded();
    // Asks for access where the platform prompts, then refreshes.
    void requestKeyboardControl();
    // Opens the platform's settings for the volume keys (on the main thread).
    void openAccessibilitySettings();
    bool hasAccessibilitySettings() const { return mediaKeys_.hasSettingsPage(); }
    // Whether asking for keyboard control shows the user anything (requestKeyboardControl).
    bool asksForKeyboardAccess() const { return mediaKeys_.hasAccessPrompt(); }

    // The followed device's volume (element 0, else 1); 1.0 without a device or a readable value.
    float currentVolume();
    // The followed device's mute; false without a device or a readable value.
    bool isMuted();
    AudioObjectID currentDeviceID() const { return currentDeviceID_; }
    bool isTapArmed() const { return tapArmed_; }

    std::function<void(MediaVolumeKey)> onMediaKey;
    std::function<void(const std::string&)> onKeyboardStatusChanged;
    std::function<void(float)> onVolumeChanged;
    std::function<void(bool)> onMuteChanged;

private:
    void bindDefaultDevice();
    void addDeviceListener(AudioObjectID device);
    void deliverVolumeAndMute(AudioObjectID device);
    bool hasWritableVolume(AudioObjectID device);
    void publish(bool trusted, bool writable);
    void removeTap();
    bool handleKeyEvent(const MediaKeyEvent& event);
    void startPermissionTimer();
    void stopPermissionTimer();

    template <typename Fn>
    auto whileAlive(Fn fn) {
        return [token = std::weak_ptr<int>(alive_), fn = std::move(fn)](auto&&... args) mutable {
            using Result = decltype(fn(args...));
            if (!token.lock()) return Result();
            return fn(std::forward<decltype(args)>(args)...);
        };
    }

    AudioHardware& hardware_;
    MediaKeys& mediaKeys_;
    Executor& executor_;
    Logger logger_{"VolumeMonitor"};
    AudioListenerID defaultDeviceListener_ = 0;
    bool tapArmed_ = false;
    bool processing_ = false;
    Executor::TimerId permissionTimer_ = 0;
    AudioListenerID listenerBlock_ = 0;
    AudioObjectID currentDeviceID_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace veltro
