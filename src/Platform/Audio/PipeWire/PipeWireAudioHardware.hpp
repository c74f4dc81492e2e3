#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireCrashRecord.hpp"

namespace veltro {

class Executor;
class PipeWireGraph;
class Settings;

// The audio hardware of a Linux desktop, on the PipeWire daemon.
//
// Devices are the "Audio/Sink" nodes: UID = node.name, name = node.description,
// alive while the node exists. The default output device comes from the
// "default" metadata. Every I/O callback is a pw_stream of its own targeting its
// node explicitly (no reconnection elsewhere), 32-bit float interleaved in the
// node's channel layout, processed on PipeWire's real-time data thread.
//
// Time stamps are CLOCK_MONOTONIC nanoseconds (the Clock's ticks), taken from
// pw_stream_get_time_n. An output time stamp is the moment the block's first
// frame is presented by the device: the graph delay PipeWire reports down to
// the device is already inside it, so Latency, stream latency and the safety
// offset read 0 and nothing is counted twice. An input time stamp is the moment
// the block's first frame was presented at the captured node.
//
// System capture: a capture device is our own virtual sink named with the
// description's UID. When a muted tap feeds it, it becomes the default sink
// (the configured default before it is remembered, also in the crash record
// written before the switch, and put back when the device is destroyed), so
// every other application plays into it; its monitor is what the capture
// device's I/O callback receives, taken before the sink's own volume and mute.
// It starts with the volume and mute of the default it replaces. Our own
// streams target hardware sinks and are never captured. While our sink is the
// default, defaultOutputDevice() reports the remembered one and
// defaultVolumeDevice() our sink (the one the desktop's volume controls act on).
//
// Volumes are on the desktop's scale, the cube root of the linear gain: element
// 0 is the node (loudest channel volume times the node's own volume), elements
// 1… the channels. Settable when the node's Props param is writable and has
// channel volumes.
//
// Not offered by PipeWire: a per-device nominal rate change (refused with
// kUnsupported), a safety offset (0), hardware latencies separate from the
// graph delay (0, see above).
//
// Listeners run on the main executor. All methods are for the main thread.
class PipeWireAudioHardware final : public AudioHardware {
public:
    struct Options {
        // Where the crash record (our sink and the default it replaced) is kept
        // while our sink is the default: Settings, and a file in the session's
        // runtime folder. Either may be null or empty; with neither, a crashed
        // run cannot be repaired. When neither can be written, our sink does not
        // become the default (capture fails).
        Settings* settings = nullptr;
        std::filesystem::path crashRecordFile;
        // How long a call waits for the daemon to confirm a change.
        std::chrono::milliseconds timeout{3000};
        // Client name shown by the daemon.
        std::string applicationName = kApplicationName;
    };

    // Settings keys of the crash record.
    static constexpr const char* kCaptureSinkKey = PipeWireCrashRecord::kSinkKey;
    static constexpr const char* kPreviousDefaultKey = PipeWireCrashRecord::kPreviousDefaultKey;
    // Prefix of every virtual sink this program makes.
    static constexpr const char* kOwnSinkPrefix = kOwnCaptureDeviceUIDPrefix.data();

    // Connects to the daemon of this session; null when none answers. Repairs
    // what a crashed run left behind (its sink, the default it replaced).
    static std::unique_ptr<PipeWireAudioHardware> connect(Executor& mainExecutor, Options options);
    static std::unique_ptr<PipeWireAudioHardware> connect(Executor& mainExecutor) {
        return connect(mainExecutor, Options{});
    }
    // True when a daemon accepts a connection.
    static bool daemonReachable();

    ~PipeWireAudioHardware() override;
    PipeWireAudioHardware(const PipeWireAudioHardware&) = delete;
    PipeWireAudioHardware& operator=(const PipeWireAudioHardware&) = delete;

    // node.name of the default sink as the daemon reports it (our own sink included).
    std::optional<std::string> currentDefaultSinkName();
    // The device with this node.name, listed or not; absent when unknown.
    std::optional<AudioObjectID> deviceWithUID(const std::string& uid);
    // The connection, for the microphone input that shares it.
    PipeWireGraph& graph();

    // --- AudioHardware ---
    AudioResult<std::vector<AudioObjectID>> devices() override;
    AudioResult<AudioObjectID> defaultOutputDevice() override;
    AudioResult<AudioObjectID> defaultVolumeDevice() override;
    AudioResult<AudioObjectID> processObject(std::int32_t pid) override;
    AudioResult<AudioListenerID> addDeviceListListener(AudioListener listener) override;
    AudioResult<AudioListenerID> addAliveListener(AudioObjectID device, AudioListener listener) override;
    AudioResult<AudioListenerID> addDefaultDeviceListener(AudioListener listener) override;
    AudioResult<AudioListenerID> addVolumeListener(AudioObjectID device, AudioListener listener) override;
    AudioStatus removeListener(AudioListenerID id) override;
    AudioResult<std::string> deviceUID(AudioObjectID device) override;
    AudioResult<std::string> deviceName(AudioObjectID device) override;
    AudioResult<std::vector<std::uint32_t>> bufferLayout(AudioObjectID device, AudioScope scope) override;
    AudioResult<std::uint32_t> readUInt(AudioObjectID device, AudioUIntProperty property, AudioScope scope) override;
    AudioResult<AudioValueRange> bufferFrameSizeRange(AudioObjectID device, AudioScope scope) override;
    AudioStatus setBufferFrameSize(AudioObjectID device, std::uint32_t frames, AudioScope scope) override;
    AudioResult<double> nominalSampleRate(AudioObjectID device, AudioScope scope = AudioScope::Global) override;
    AudioStatus setNominalSampleRate(AudioObjectID device, double rate) override;
    AudioResult<std::vector<AudioValueRange>> availableSampleRates(AudioObjectID device) override;
    AudioResult<std::vector<AudioObjectID>> outputStreams(AudioObjectID device) override;
    AudioResult<std::uint32_t> streamStartingChannel(AudioObjectID stream) override;
    AudioResult<AudioStreamFormat> streamFormat(AudioObjectID stream) override;
    AudioResult<std::uint32_t> streamLatency(AudioObjectID stream) override;
    AudioResult<AudioStreamFormat> inputStreamFormat(AudioObjectID device) override;
    bool hasVolume(AudioObjectID device, std::uint32_t element) override;
    AudioResult<bool> isVolumeSettable(AudioObjectID device, std::uint32_t element) override;
    AudioResult<float> volume(AudioObjectID device, std::uint32_t element) override;
    AudioStatus setVolume(AudioObjectID device, std::uint32_t element, float value) override;
    bool hasMute(AudioObjectID device, std::uint32_t element) override;
    AudioResult<bool> isMuteSettable(AudioObjectID device, std::uint32_t element) override;
    AudioResult<std::uint32_t> mute(AudioObjectID device, std::uint32_t element) override;
    AudioStatus setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) override;
    AudioResult<AudioIOProcID> createIOProc(AudioObjectID device, AudioIOBlock block) override;
    AudioStatus startDevice(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus stopDevice(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus setIOProcName(AudioObjectID device, AudioIOProcID proc, const std::string& name) override;
    AudioResult<AudioObjectID> createSystemTap(const SystemTapDescription& description) override;
    AudioResult<std::string> tapUID(AudioObjectID tap) override;
    AudioResult<AudioStreamFormat> tapFormat(AudioObjectID tap) override;
    AudioStatus destroySystemTap(AudioObjectID tap) override;
    AudioResult<AudioObjectID> createCaptureDevice(const CaptureDeviceDescription& description) override;
    AudioStatus destroyCaptureDevice(AudioObjectID device) override;

    struct Impl;

private:
    explicit PipeWireAudioHardware(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace veltro
