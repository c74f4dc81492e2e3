#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioInput.hpp"
#include "Platform/Audio/AudioListenerTable.hpp"

namespace veltro {

class Executor;
class PipeWireAudioHardware;
class PipeWireGraph;

// Microphone input on the PipeWire connection of a PipeWireAudioHardware.
//
// Input devices are the "Audio/Source" and "Audio/Source/Virtual" nodes, in
// registry order, numbered from the hardware's own counter (a number is never
// given to another node): UID = node.name, name = node.description, one input
// stream with the node's channels, the rate the node states (none: unreadable),
// transport 0. Sink monitors and our own capture sinks are not input devices.
//
// A recording engine captures its device with a PipeWireStream of its own
// used for capture (target.object = UID, no reconnection elsewhere), 32-bit
// float planar at the device's rate, 1024 frames asked for. The real-time
// process callback only copies each block into a single-producer ring; a tap
// thread of the engine hands the blocks to the tap. Sample times count frames
// at the stream's rate from the first block delivered; the stream's lost
// cycles show as a jump.
//
// A Linux desktop outside a sandbox gates no microphone: permission reads
// authorised. Listeners run on the main executor; the hardware must outlive
// this object and its engines. Methods are for the main thread.
class PipeWireAudioInput final : public AudioInput {
public:
    PipeWireAudioInput(PipeWireAudioHardware& hardware, Executor& mainExecutor);
    ~PipeWireAudioInput() override;
    PipeWireAudioInput(const PipeWireAudioInput&) = delete;
    PipeWireAudioInput& operator=(const PipeWireAudioInput&) = delete;

    // The listed device with this node.name.
    std::optional<AudioObjectID> deviceWithUID(const std::string& uid);

    AudioResult<std::vector<AudioObjectID>> inputDevices() override;
    AudioResult<std::vector<std::uint32_t>> inputStreamChannels(AudioObjectID device) override;
    AudioResult<std::string> deviceUID(AudioObjectID device) override;
    AudioResult<std::string> deviceName(AudioObjectID device) override;
    AudioResult<double> nominalSampleRate(AudioObjectID device) override;
    AudioResult<std::uint32_t> transportType(AudioObjectID device) override;
    AudioResult<AudioListenerID> addDeviceListListener(AudioListener listener) override;
    AudioStatus removeListener(AudioListenerID id) override;
    MicrophonePermission permission() override { return MicrophonePermission::Authorized; }
    void requestPermission(std::function<void(bool granted)> answer) override;
    std::unique_ptr<AudioRecordingEngine> makeEngine() override;

private:
    class Engine;

    PipeWireGraph& graph_;
    Executor& executor_;
    AudioListenerTable listeners_;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>('\0');
};

}  // namespace veltro
