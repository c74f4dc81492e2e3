#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Audio/AudioTimeStamp.hpp"
#include "Platform/Audio/DeviceBuffer.hpp"

namespace veltro {

class Executor;

// Identifies a device, stream, tap or capture device of one AudioHardware; 0 is never valid.
using AudioObjectID = std::uint32_t;
// 0 = success; failures are negative errno values (PipeWire reports the same).
using AudioStatus = std::int32_t;
// An installed I/O callback; 0 = none.
using AudioIOProcID = std::uint64_t;
// An installed listener; 0 = none.
using AudioListenerID = std::uint64_t;

namespace audiostatus {
inline constexpr AudioStatus kOK = 0;
inline constexpr AudioStatus kIO = -5;            // the device did not answer
inline constexpr AudioStatus kBusy = -16;
inline constexpr AudioStatus kNoDevice = -19;     // unknown or vanished object
inline constexpr AudioStatus kInvalid = -22;      // bad argument or value out of range
inline constexpr AudioStatus kNoData = -61;       // property exists but holds no value
inline constexpr AudioStatus kUnsupported = -95;  // the object has no such property or operation
}  // namespace audiostatus

// A value read from the hardware together with the status of the read.
template <typename T>
struct [[nodiscard]] AudioResult {
    AudioStatus status = audiostatus::kOK;
    T value{};

    bool ok() const { return status == audiostatus::kOK; }
    static AudioResult failure(AudioStatus s) { return AudioResult{s, T{}}; }
};

enum class AudioScope { Global, Input, Output };

// 32-bit device properties read as plain numbers.
enum class AudioUIntProperty {
    BufferFrameSize,  // frames per I/O cycle
    SafetyOffset,     // frames the device keeps ahead of the output time stamp
    IsAlive,          // non-zero while the device exists and works
    Latency,          // frames between the output time stamp and the sound at the device's output
};

struct AudioValueRange {
    double minimum = 0;
    double maximum = 0;
};

// Samples are always 32-bit float; several channels in one buffer are interleaved.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelsPerFrame = 0;
};

// What one I/O callback receives. Output buffers arrive zeroed and the callback
// fills them; a direction the device does not have is empty, its time null. Time
// stamps give the first frame of each block: the output time is when that frame
// enters the device (its latency comes on top), the input time when it was captured.
struct AudioIOCycle {
    const AudioTimeStamp* now = nullptr;
    std::span<const DeviceBuffer> input;
    const AudioTimeStamp* inputTime = nullptr;
    std::span<DeviceBuffer> output;
    const AudioTimeStamp* outputTime = nullptr;
    // Cycles the audio server reports lost for this stream since the previous
    // callback (an overrun or underrun the server saw).
    std::uint32_t xruns = 0;
};

// Runs on the device's real-time thread: no allocation, lock, log or wait.
using AudioIOBlock = std::function<void(const AudioIOCycle&)>;

// Runs on the main executor.
using AudioListener = std::function<void()>;

// A system-wide capture of everything the machine plays, mixed to stereo.
struct SystemTapDescription {
    std::vector<AudioObjectID> excludedProcesses;  // process objects whose audio is left out
    bool muted = true;  // the normal output path is silent while the tap exists
};

// The private device that clocks and delivers a tap.
struct CaptureDeviceDescription {
    struct Tap {
        std::string uid;
        bool driftCompensation = false;
    };
    std::string uid;
    std::string name;
    bool isPrivate = true;
    bool stacked = false;
    std::string clockDeviceUID;  // the device whose clock runs the capture
    bool tapAutoStart = true;
    std::vector<std::string> subDeviceUIDs;
    std::vector<Tap> taps;
};

// Devices, their properties and listeners, I/O callbacks and the system capture.
// Everything except the I/O blocks is called on the main thread; failures come
// back as statuses, never as exceptions.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // --- system ---
    // Every device in a stable order (outputs, inputs and capture devices alike).
    virtual AudioResult<std::vector<AudioObjectID>> devices() = 0;
    virtual AudioResult<AudioObjectID> defaultOutputDevice() = 0;
    // The output device whose volume and mute the desktop's own controls change.
    virtual AudioResult<AudioObjectID> defaultVolumeDevice() = 0;
    // The process object of a process id (for the tap's exclusion list); value 0 when there is none.
    virtual AudioResult<AudioObjectID> processObject(std::int32_t pid) = 0;

    // Listeners fire on the main executor, never on an audio thread. Removing a
    // listener guarantees it is not called afterwards, not even for a change
    // that happened before the removal.
    virtual AudioResult<AudioListenerID> addDeviceListListener(AudioListener listener) = 0;
    virtual AudioResult<AudioListenerID> addAliveListener(AudioObjectID device, AudioListener listener) = 0;
    // Fires when defaultOutputDevice() or defaultVolumeDevice() may have changed.
    virtual AudioResult<AudioListenerID> addDefaultDeviceListener(AudioListener listener) = 0;
    // Fires when the volume scalar or the mute of the device's element 0 changed.
    virtual AudioResult<AudioListenerID> addVolumeListener(AudioObjectID device, AudioListener listener) = 0;
    virtual AudioStatus removeListener(AudioListenerID id) = 0;

    // --- device properties ---
    virtual AudioResult<std::string> deviceUID(AudioObjectID device) = 0;
    virtual AudioResult<std::string> deviceName(AudioObjectID device) = 0;
    // Channels per buffer of the buffer list a callback receives for this direction.
    virtual AudioResult<std::vector<std::uint32_t>> bufferLayout(AudioObjectID device, AudioScope scope) = 0;
    virtual AudioResult<std::uint32_t> readUInt(AudioObjectID device, AudioUIntProperty property,
                                                AudioScope scope) = 0;

    virtual AudioResult<AudioValueRange> bufferFrameSizeRange(AudioObjectID device, AudioScope scope) = 0;
    virtual AudioStatus setBufferFrameSize(AudioObjectID device, std::uint32_t frames, AudioScope scope) = 0;

    virtual AudioResult<double> nominalSampleRate(AudioObjectID device, AudioScope scope = AudioScope::Global) = 0;
    virtual AudioStatus setNominalSampleRate(AudioObjectID device, double rate) = 0;
    virtual AudioResult<std::vector<AudioValueRange>> availableSampleRates(AudioObjectID device) = 0;

    // Output streams in device order; each serves a run of device channels.
    virtual AudioResult<std::vector<AudioObjectID>> outputStreams(AudioObjectID device) = 0;
    virtual AudioResult<std::uint32_t> streamStartingChannel(AudioObjectID stream) = 0;  // 1-based
    virtual AudioResult<AudioStreamFormat> streamFormat(AudioObjectID stream) = 0;
    virtual AudioResult<std::uint32_t> streamLatency(AudioObjectID stream) = 0;  // frames
    // The format a capture device delivers.
    virtual AudioResult<AudioStreamFormat> inputStreamFormat(AudioObjectID device) = 0;

    // Output volume (0…1) and mute; element 0 is the main control, 1… the channels.
    virtual bool hasVolume(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioResult<bool> isVolumeSettable(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioResult<float> volume(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioStatus setVolume(AudioObjectID device, std::uint32_t element, float value) = 0;
    virtual bool hasMute(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioResult<bool> isMuteSettable(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioResult<std::uint32_t> mute(AudioObjectID device, std::uint32_t element) = 0;
    virtual AudioStatus setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) = 0;

    // --- I/O ---
    // A created callback does nothing until started. stopDevice() is synchronous:
    // when it returns, the callback is not running and will not run again.
    virtual AudioResult<AudioIOProcID> createIOProc(AudioObjectID device, AudioIOBlock block) = 0;
    virtual AudioStatus startDevice(AudioObjectID device, AudioIOProcID proc) = 0;
    virtual AudioStatus stopDevice(AudioObjectID device, AudioIOProcID proc) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) = 0;
    // The name the desktop lists the callback's stream by (an output bus's name), beside the
    // program's: it applies to a running stream at once and to every later start.
    virtual AudioStatus setIOProcName(AudioObjectID device, AudioIOProcID proc, const std::string& name) = 0;

    // --- system capture ---
    virtual AudioResult<AudioObjectID> createSystemTap(const SystemTapDescription& description) = 0;
    virtual AudioResult<std::string> tapUID(AudioObjectID tap) = 0;
    virtual AudioResult<AudioStreamFormat> tapFormat(AudioObjectID tap) = 0;
    virtual AudioStatus destroySystemTap(AudioObjectID tap) = 0;
    // A capture device lists among devices() with the given UID and has input only.
    virtual AudioResult<AudioObjectID> createCaptureDevice(const CaptureDeviceDescription& description) = 0;
    virtual AudioStatus destroyCaptureDevice(AudioObjectID device) = 0;
};

}  // namespace veltro
