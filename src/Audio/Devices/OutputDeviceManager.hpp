#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Core/Logger.hpp"

namespace veltro {

// One output device as listed by the device manager. Two values are equal when
// their UIDs are.
struct AudioOutputDevice {
    AudioObjectID id = 0;
    std::string uid;
    std::string name;  // cleaned for display, or "Unknown Device"
    std::uint32_t channelCount = 0;
    double sampleRate = 0.0;

    // The name, with "…" and the serial suffix added when another device in
    // `among` (with another UID) has the same name.
    std::string label(const std::vector<AudioOutputDevice>& among) const;
    // Up to the last 4 characters of the UID's second-to-last ":" part (of the
    // whole UID when it has fewer than 4 non-empty parts).
    std::string serialSuffix() const;

    bool operator==(const AudioOutputDevice& other) const { return uid == other.uid; }
};

struct AudioOutputDeviceHash {
    std::size_t operator()(const AudioOutputDevice& d) const noexcept { return std::hash<std::string>{}(d.uid); }
};

// The devices that can play sound, in the system's order, without this
// program's own capture devices. Tells its owner when the device set changes.
// Main thread only.
class OutputDeviceManager {
public:
    // UIDs containing this are this program's own devices and never listed.
    static constexpr const char* kOwnDeviceMarker = kApplicationIdentifier;

    explicit OutputDeviceManager(AudioHardware& hardware);
    ~OutputDeviceManager();
    OutputDeviceManager(const OutputDeviceManager&) = delete;
    OutputDeviceManager& operator=(const OutputDeviceManager&) = delete;

    // Re-enumerates the devices and updates the per-device listeners.
    void refresh();
    const std::vector<AudioOutputDevice>& devices() const { return devices_; }
    // The audio server answered the last enumeration (false while it is gone: the list is then empty).
    bool serverReachable() const { return serverReachable_; }
    // The listed entry of the current default output device, if any.
    std::optional<AudioOutputDevice> defaultDevice() const;

    // Called on a device change instead of refreshing; the owner then decides
    // when to call refresh().
    std::function<void()> onDevicesChanged;

private:
    std::vector<AudioOutputDevice> enumerate();
    void updateAliveListeners();
    void deviceSetChanged();

    AudioHardware& hardware_;
    Logger logger_{"OutputDeviceManager"};
    std::vector<AudioOutputDevice> devices_;
    bool serverReachable_ = true;
    std::map<AudioObjectID, AudioListenerID> aliveListeners_;
    AudioListenerID listListener_ = 0;
};

}  // namespace veltro
