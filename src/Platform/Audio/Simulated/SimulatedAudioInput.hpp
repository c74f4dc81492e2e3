#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Audio/AudioListenerTable.hpp"
#include "Platform/Audio/Simulated/SimulatedMicrophone.hpp"

namespace veltro {

class SimulatedAudioHardware;

// One simulated input device: a microphone in the simulated room.
struct SimulatedInputDeviceSpec {
    std::string uid;
    std::string name;
    std::vector<std::uint32_t> inputStreams{1};  // channels of each input stream
    double nominalRate = 48000.0;
    std::uint32_t transport = 0;
    std::vector<SimulatedRoomPath> room;
    std::vector<std::vector<SimulatedRoomPath>> seats;  // as SimulatedMicrophoneSpec::seats
    double noiseRms = 0.0;
    std::uint64_t noiseSeed = 1;
    double driftPpm = 0.0;  // as SimulatedMicrophoneSpec::driftPpm
};

enum class SimulatedInputFault {
    DeviceList, InputStreams, DeviceUID, DeviceName, NominalRate, Transport, AddDeviceListListener, Bind,
};

// Microphone input on simulated devices: every input device is a
// SimulatedMicrophone hearing the output devices of `hardware`, delivering on
// its clock (virtual or real time, as the hardware runs). The permission has
// all four states; a request is answered on the main executor and settles a
// "not determined" state to the answer set with setPermissionAnswer().
class SimulatedAudioInput final : public AudioInput {
public:
    explicit SimulatedAudioInput(SimulatedAudioHardware& hardware);
    ~SimulatedAudioInput() override;
    SimulatedAudioInput(const SimulatedAudioInput&) = delete;
    SimulatedAudioInput& operator=(const SimulatedAudioInput&) = delete;

    // --- building ---
    AudioObjectID addDevice(SimulatedInputDeviceSpec spec);
    // The device vanishes: gone from the list (listeners fire), its engines stop receiving.
    void removeDevice(AudioObjectID device);
    SimulatedMicrophone* microphone(AudioObjectID device) const;
    std::optional<AudioObjectID> deviceWithUID(const std::string& uid) const;

    // --- permission ---
    void setPermission(MicrophonePermission permission) { permission_ = permission; }
    void setPermissionAnswer(bool granted) { answer_ = granted; }
    int permissionPrompts() const { return prompts_; }

    // --- faults ---
    void injectFault(SimulatedInputFault fault, AudioStatus status, AudioObjectID device = 0);  // 0 = any
    void clearFaults();
    void setNoCaptureNode(bool none) { noCaptureNode_ = none; }
    // Engines of the device read `format` on both sides of bus 0 for `duration`
    // from now, or for good when absent.
    void setUnusableFormat(AudioObjectID device, AudioTapFormat format,
                           std::optional<std::chrono::nanoseconds> duration = std::nullopt);
    // The next tap installs throw with this name and reason.
    void failTapInstall(std::string name, std::optional<std::string> reason);
    // The next engine starts fail with this error.
    void failStart(PlatformError error);
    std::size_t runningEngineCount() const { return running_; }
    // Device-list listeners added and not yet removed.
    std::size_t listenerCount() const { return listeners_.size(); }

    // --- AudioInput ---
    AudioResult<std::vector<AudioObjectID>> inputDevices() override;
    AudioResult<std::vector<std::uint32_t>> inputStreamChannels(AudioObjectID device) override;
    AudioResult<std::string> deviceUID(AudioObjectID device) override;
    AudioResult<std::string> deviceName(AudioObjectID device) override;
    AudioResult<double> nominalSampleRate(AudioObjectID device) override;
    AudioResult<std::uint32_t> transportType(AudioObjectID device) override;
    AudioResult<AudioListenerID> addDeviceListListener(AudioListener listener) override;
    AudioStatus removeListener(AudioListenerID id) override;
    MicrophonePermission permission() override { return permission_; }
    void requestPermission(std::function<void(bool granted)> answer) override;
    std::unique_ptr<AudioRecordingEngine> makeEngine() override;

private:
    class Engine;
    friend class Engine;
    struct Device {
        SimulatedInputDeviceSpec spec;
        std::unique_ptr<SimulatedMicrophone> microphone;
        bool present = true;
        std::optional<AudioTapFormat> unusable;
        std::optional<std::int64_t> unusableUntil;
    };

    Device* findLive(AudioObjectID device) const;
    std::optional<AudioStatus> fault(SimulatedInputFault f, AudioObjectID device) const;

    SimulatedAudioHardware& hardware_;
    AudioListenerTable listeners_;
    std::map<AudioObjectID, std::unique_ptr<Device>> devices_;
    std::vector<AudioObjectID> order_;
    std::map<std::pair<int, AudioObjectID>, AudioStatus> faults_;
    MicrophonePermission permission_ = MicrophonePermission::Authorized;
    bool answer_ = true;
    int prompts_ = 0;
    bool noCaptureNode_ = false;
    std::optional<AudioBackendException> tapFailure_;
    std::optional<PlatformError> startFailure_;
    std::size_t running_ = 0;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>('\0');
};

}  // namespace veltro
