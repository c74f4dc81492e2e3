#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Audio/AudioHardware.hpp"
#include "Platform/Audio/AudioListenerTable.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Audio/Simulated/SimulatedDeviceSpec.hpp"
#include "Platform/Audio/Simulated/SimulatedOutputObserver.hpp"
#include "Platform/Audio/Simulated/SimulatedRecorder.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

namespace veltro {

class ManualExecutor;
class SimulatedDeviceClock;
struct SimulatedDevice;

enum class SimulatedFault {
    DeviceList, DefaultOutputDevice, ProcessObject, AddDeviceListListener, AddAliveListener,
    DeviceUID, DeviceName, BufferLayout, IsAlive, SafetyOffset, Latency,
    BufferFrameSize, SetBufferFrameSize, BufferFrameSizeRange,
    NominalSampleRate, SetNominalSampleRate, AvailableSampleRates,
    OutputStreams, StreamStartingChannel, StreamFormat, StreamLatency, InputStreamFormat,
    Volume, SetVolume, VolumeSettable, Mute, SetMute, MuteSettable,
    CreateIOProc, StartDevice, StopDevice, DestroyIOProc,
    CreateSystemTap, TapUID, TapFormat, CreateCaptureDevice,
};

// Virtual audio devices for tests and for running without an audio server.
//
// Virtual timing: every device's callbacks are scheduled on the ManualExecutor's
// real-time lane at the device's own drifted period, so they run in time order on
// the test thread as virtual time advances (also inside Clock::sleepFor).
// Real-time timing: one thread per running device, paced by CLOCK_MONOTONIC.
//
// All methods are for the main thread. I/O blocks and the per-cycle work allocate
// nothing and take no lock.
class SimulatedAudioHardware final : public AudioHardware {
public:
    static constexpr std::size_t kMaxProcsPerDevice = kSimulatedMaxProcsPerDevice;

    explicit SimulatedAudioHardware(ManualExecutor& executor);
    struct RealTime {};
    SimulatedAudioHardware(Executor& mainExecutor, RealTime);
    ~SimulatedAudioHardware() override;
    SimulatedAudioHardware(const SimulatedAudioHardware&) = delete;
    SimulatedAudioHardware& operator=(const SimulatedAudioHardware&) = delete;

    // --- building the machine ---
    AudioObjectID addDevice(SimulatedDeviceSpec spec);
    void setDefaultOutputDevice(AudioObjectID device);  // 0 = none
    // What the machine plays (the tap hears it); silence until set.
    void setCaptureSignal(std::shared_ptr<const SimulatedSignal> signal);
    // The format the tap reports; the capture device runs at its clock device's rate
    // with these channels.
    void setTapFormat(AudioStreamFormat format);
    // Capture devices made afterwards deliver one mono buffer per channel.
    void setPlanarCapture(bool planar);
    // Capture devices made afterwards hand this input buffer over without data
    // (a null pointer); absent = every buffer has data.
    void setCaptureBufferWithoutData(std::optional<std::uint32_t> buffer);

    // --- faults and events ---
    void injectFault(SimulatedFault fault, AudioStatus status, AudioObjectID object = 0);  // 0 = any object
    void clearFaults();
    // Callbacks stop; the device clock keeps running.
    void stall(AudioObjectID device);
    void resume(AudioObjectID device);
    // The next `cycles` cycles run without the device's callbacks, and the
    // cycle after reports them lost, as a server does when it ran its graph
    // without a late client.
    void loseCycles(AudioObjectID device, std::uint32_t cycles);
    // Alive 0, gone from the list; alive and list listeners fire.
    void unplug(AudioObjectID device);
    // The same device back under a new object id; list listeners fire.
    AudioObjectID replug(AudioObjectID unplugged);
    void setAlive(AudioObjectID device, bool alive);  // alive listeners fire
    void setRateChangeBehaviour(AudioObjectID device, SimulatedDeviceSpec::RateChange behaviour);
    // A volume or mute control changed from outside (the user, the desktop): it
    // may appear, vanish, turn read-only or take another value; volume listeners fire.
    void setVolumeControl(AudioObjectID device, std::uint32_t element, std::optional<SimulatedControl> control);
    void setMuteControl(AudioObjectID device, std::uint32_t element, std::optional<SimulatedControl> control);

    // Observers see every block an output device plays, on its clock (false when
    // all slots are taken). When removeOutputObserver() returns, no device calls it.
    bool addOutputObserver(SimulatedOutputObserver* observer);
    void removeOutputObserver(SimulatedOutputObserver* observer);
    // The names of the device's callbacks (setIOProcName; empty where none was given), in slot order.
    std::vector<std::string> streamNames(AudioObjectID device) const;
    // A fresh object id from the machine's counter (for objects made beside it).
    AudioObjectID reserveObjectID();
    Executor& executor() const { return executor_; }
    // Null in real-time timing.
    ManualExecutor* manualExecutor() const { return manual_; }

    // --- observation ---
    // Recording of what the device played: `capacityFrames` frames kept, either the
    // latest ones (ring) or the first ones (whole). Set before the device starts.
    void setRecording(AudioObjectID device, std::size_t capacityFrames, bool ring);
    SimulatedRecording recording(AudioObjectID device) const;
    std::uint64_t callbackCount(AudioObjectID device) const;  // cycles in which callbacks ran
    double lastSampleTime(AudioObjectID device) const;       // sample time of the last such cycle
    double actualRate(AudioObjectID device) const;
    bool isDeviceRunning(AudioObjectID device) const;
    bool isNormalOutputMuted() const { return mutedTaps_ > 0; }
    std::size_t liveTapCount() const { return taps_.size(); }
    std::size_t liveCaptureDeviceCount() const;
    std::size_t liveIOProcCount() const;
    std::size_t listenerCount() const { return listeners_.size(); }
    std::optional<SystemTapDescription> lastTapDescription() const { return lastTap_; }
    std::optional<CaptureDeviceDescription> lastCaptureDeviceDescription() const { return lastCaptureDevice_; }
    AudioObjectID ownProcessObject() const { return ownProcessObject_; }
    std::optional<AudioObjectID> deviceWithUID(std::string_view uid) const;  // listed devices only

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

private:
    using Device = SimulatedDevice;
    struct Tap {
        std::string uid;
        bool muted = false;
    };

    Device* find(AudioObjectID id) const;           // any device, dead or alive
    Device* findLive(AudioObjectID id) const;       // listed and alive
    Device* streamDevice(AudioObjectID stream, std::size_t* index) const;  // live owner, stream's place on it
    std::optional<AudioStatus> fault(SimulatedFault f, AudioObjectID object) const;
    AudioObjectID newObjectID() { return nextObjectID_++; }
    AudioObjectID install(std::unique_ptr<Device> device);
    void notifyDeviceList();
    void notifyAlive(AudioObjectID device);
    void notifyDefaultDevice();
    void notifyVolume(AudioObjectID device);
    void applyRate(AudioObjectID device, double rate);

    Executor& executor_;
    ManualExecutor* manual_ = nullptr;
    std::atomic<const SimulatedSignal*> captureSignal_{nullptr};
    SimulatedOutputObservers observers_{};
    std::unique_ptr<SimulatedDeviceClock> deviceClock_;
    AudioListenerTable listeners_;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>('\0');  // delayed work holds it weakly
    std::map<AudioObjectID, std::unique_ptr<Device>> devices_;
    std::vector<AudioObjectID> order_;  // listed devices, stable order
    std::map<AudioObjectID, AudioObjectID> streamOwner_;
    std::map<AudioObjectID, Tap> taps_;
    std::map<std::pair<int, AudioObjectID>, AudioStatus> faults_;
    std::vector<std::shared_ptr<const SimulatedSignal>> signals_;  // every signal ever set stays alive
    AudioStreamFormat tapFormat_{48000.0, 2};
    bool planarCapture_ = false;
    std::optional<std::uint32_t> captureBufferWithoutData_;
    AudioObjectID defaultOutput_ = 0;
    AudioObjectID ownProcessObject_ = 0;
    AudioObjectID nextObjectID_ = 2;
    AudioIOProcID nextProcID_ = 1;
    int mutedTaps_ = 0;
    std::uint64_t tapCounter_ = 0;
    std::optional<SystemTapDescription> lastTap_;
    std::optional<CaptureDeviceDescription> lastCaptureDevice_;
};

}  // namespace veltro
