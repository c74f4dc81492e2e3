#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Core/PlatformError.hpp"

namespace veltro {

// The sample format of a tap format.
enum class AudioSampleFormat { Float32, Float64, Int16, Int32, Other };

// A format of a recording engine's bus 0: its rate, channels, sample format and
// whether the channels share one interleaved buffer.
struct AudioTapFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::Float32;
    bool interleaved = false;

    bool operator==(const AudioTapFormat&) const = default;
};

// One buffer handed to a tap: one pointer per channel (deinterleaved 32-bit
// float), a frame count that is never 0, the buffer's rate, its sample time
// when valid and, when the backend knows it, the host time (the Clock's
// nanoseconds) at which its first frame was heard. Valid only during the call.
struct AudioTapBuffer {
    const float* const* channels = nullptr;
    std::uint32_t channelCount = 0;
    std::uint32_t frames = 0;
    double sampleRate = 0;
    std::optional<std::int64_t> sampleTime;
    std::optional<std::uint64_t> hostTime;
};

// Runs on a tap thread of the backend, never on a real-time audio thread: it may lock.
using AudioTapBlock = std::function<void(const AudioTapBuffer&)>;

// What the audio backend throws where an operation reports failure by an
// exception (a tap it cannot install): a name and, when known, a reason.
class AudioBackendException : public std::exception {
public:
    explicit AudioBackendException(std::string name, std::optional<std::string> reason = std::nullopt)
        : name_(std::move(name)), reason_(std::move(reason)) {}

    const std::string& name() const noexcept { return name_; }
    const std::optional<std::string>& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return reason_ ? reason_->c_str() : name_.c_str(); }

private:
    std::string name_;
    std::optional<std::string> reason_;
};

// Domain of the error records a recording engine's start() returns.
inline constexpr const char* kAudioInputErrorDomain = "ai.brindlecrest.veltro.dsp.audioinput";

enum class MicrophonePermission { Authorized, NotDetermined, Denied, Restricted };

// A private recording engine: bound to one input device, it delivers that
// device's audio to one tap. Several engines may record one device at once.
// Everything except the tap block is called on one (non-real-time) thread.
class AudioRecordingEngine {
public:
    virtual ~AudioRecordingEngine() = default;

    // False when the engine has no capture node to bind (it can record nothing).
    virtual bool hasCaptureNode() const = 0;
    // Makes the engine record from `device`; kOK or the failure status.
    virtual AudioStatus bindDevice(AudioObjectID device) = 0;
    virtual void prepare() = 0;

    // Bus 0: the format the device delivers (hardware side) and the format the
    // engine hands on (output side). Unknown reads as an unusable (empty) format.
    virtual AudioTapFormat inputFormat() = 0;
    virtual AudioTapFormat outputFormat() = 0;

    // Installs the one tap on bus 0; throws AudioBackendException when the tap
    // cannot be installed (a format the device cannot deliver, a second tap).
    virtual void installTap(std::uint32_t framesPerBuffer, const AudioTapFormat& format, AudioTapBlock block) = 0;
    virtual void removeTap() = 0;

    // Starts delivery; the error record when the engine cannot start.
    virtual std::optional<PlatformError> start() = 0;
    // Synchronous: when it returns, the tap is not running and will not run again.
    virtual void stop() = 0;
};

// Microphone input: the input devices with their properties and list listener,
// the microphone permission and private recording engines. For the main thread.
class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Input devices in the system's order.
    virtual AudioResult<std::vector<AudioObjectID>> inputDevices() = 0;
    // Channel counts of the device's input streams, one entry per stream.
    virtual AudioResult<std::vector<std::uint32_t>> inputStreamChannels(AudioObjectID device) = 0;
    virtual AudioResult<std::string> deviceUID(AudioObjectID device) = 0;
    virtual AudioResult<std::string> deviceName(AudioObjectID device) = 0;
    virtual AudioResult<double> nominalSampleRate(AudioObjectID device) = 0;
    virtual AudioResult<std::uint32_t> transportType(AudioObjectID device) = 0;

    // Fires on the main executor when the list of input devices may have changed.
    virtual AudioResult<AudioListenerID> addDeviceListListener(AudioListener listener) = 0;
    virtual AudioStatus removeListener(AudioListenerID id) = 0;

    virtual MicrophonePermission permission() = 0;
    // Asks for permission; `answer` runs on the main executor with the outcome.
    virtual void requestPermission(std::function<void(bool granted)> answer) = 0;

    virtual std::unique_ptr<AudioRecordingEngine> makeEngine() = 0;
};

}  // namespace veltro
