/*
 * Keeps a set of simulated microphones and lets recording engines listen to them. Device queries
 * look for an injected fault first, then for a device still present, and answer from its spec. An
 * engine is bound to a device, given a tap and started; starting attaches it to the device's
 * microphone, whose blocks then pass through microphoneBlock() to the tap. Binding has to come
 * first, since both the tap install and the start need a device. Engines read faults and devices
 * straight from the SimulatedAudioInput that made them.
 */
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "Platform/Async/Clock.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

namespace veltro {

namespace st = audiostatus;

// A recording engine on one simulated microphone.
class SimulatedAudioInput::Engine final : public AudioRecordingEngine, private SimulatedMicrophoneConsumer {
public:
    explicit Engine(SimulatedAudioInput& input) : input_(input) {}
    // Stopping here detaches a running engine, so the microphone keeps no pointer to a destroyed
    // consumer.
    ~Engine() override { stop(); }

    bool hasCaptureNode() const override { return !input_.noCaptureNode_; }

    AudioStatus bindDevice(AudioObjectID device) override {
        // device_ changes only after all three checks pass, so a refused bind leaves the earlier
        // binding in place.
        if (auto f = input_.fault(SimulatedInputFault::Bind, device)) return *f;
        if (!input_.findLive(device)) return st::kNoDevice;
        if (running_) return st::kBusy;
        device_ = device;
        return st::kOK;
    }

    void prepare() override { prepared_ = true; }

    AudioTapFormat inputFormat() override {
        const Device* d = device();
        if (!d) return {};
        // Without a deadline the unusable format holds until cleared. With one, it stops applying
        // as soon as the clock reaches the deadline; nothing resets the field, the comparison
        // alone ends it.
        if (d->unusable && (!d->unusableUntil || input_.hardware_.executor().clock().monotonicNanos() < *d->unusableUntil))
            return *d->unusable;
        return usual(*d);
    }

    AudioTapFormat outputFormat() override { return inputFormat(); }

    void installTap(std::uint32_t framesPerBuffer, const AudioTapFormat& format, AudioTapBlock block) override {
        if (input_.tapFailure_) {
            // The stored failure is copied and kept, so further installs throw it too until
            // clearFaults().
            const AudioBackendException failure = *input_.tapFailure_;
            throw failure;
        }
        if (tapInstalled_)
            throw AudioBackendException("TapAlreadyInstalled", std::string("A tap is already installed on bus 0"));
        const Device* d = device();
        // The format must match both what the engine reports now and the device's usual one. While
        // an unusable format that differs from the usual is in force, no format can pass: if the
        // usual has 1 channel and the reported one 0, either choice fails one comparison.
        if (!d || framesPerBuffer == 0 || !block || format != inputFormat() || format != usual(*d))
            throw AudioBackendException("FormatMismatch",
                                        std::string("The tap format does not match the input's hardware format"));
        // microphoneBlock() calls the tap under this same mutex, so a block never meets a
        // half-replaced tap, and removeTap() returns only once a tap call in progress has ended.
        // The tap itself must therefore not install or remove a tap on its engine.
        std::lock_guard lock(tapMutex_);
        tap_ = std::move(block);
        tapInstalled_ = true;
    }

    void removeTap() override {
        std::lock_guard lock(tapMutex_);
        tap_ = nullptr;
        tapInstalled_ = false;
    }

    std::optional<PlatformError> start() override {
        if (running_) return std::nullopt;
        if (input_.startFailure_) return input_.startFailure_;
        Device* d = device();
        // A removed device is still found by device(), so the microphone has to be asked as well.
        if (!d || d->microphone->removed())
            return PlatformError{kAudioInputErrorDomain, st::kNoDevice, "The input device is not available", {}};
        if (!prepared_) prepare();
        running_ = true;
        ++input_.running_;
        // The attached microphone is remembered so that stop() detaches from that same one. The
        // pointer outlasts removeDevice(), which keeps the device's entry.
        microphone_ = d->microphone.get();
        microphone_->attach(this);
        return std::nullopt;
    }

    void stop() override {
        if (!running_) return;
        microphone_->detach(this);
        microphone_ = nullptr;
        running_ = false;
        --input_.running_;
    }

private:
    Device* device() const {
        auto it = input_.devices_.find(device_);
        return it == input_.devices_.end() ? nullptr : it->second.get();
    }

    static AudioTapFormat usual(const Device& d) {
        const auto& streams = d.spec.inputStreams;
        // A device with input streams of 2 and 1 channels reports 3 channels here.
        const std::uint32_t channels = std::accumulate(streams.begin(), streams.end(), std::uint32_t{0});
        return AudioTapFormat{d.microphone->spec().sampleRate, channels, AudioSampleFormat::Float32, false};
    }

    void microphoneBlock(const SimulatedMicrophoneBlock& block) override {
        std::lock_guard lock(tapMutex_);
        // An engine may run without a tap; its blocks are then dropped.
        if (!tap_) return;
        tap_(AudioTapBuffer{block.channels, block.channelCount, block.frames, block.sampleRate, block.sampleTime,
                            block.hostTime});
    }

    SimulatedAudioInput& input_;
    AudioObjectID device_ = 0;
    bool prepared_ = false;
    bool running_ = false;
    bool tapInstalled_ = false;
    SimulatedMicrophone* microphone_ = nullptr;
    std::mutex tapMutex_;
    AudioTapBlock tap_;
};

SimulatedAudioInput::SimulatedAudioInput(SimulatedAudioHardware& hardware)
    : hardware_(hardware), listeners_(hardware.executor()) {}

SimulatedAudioInput::~SimulatedAudioInput() = default;

// ---------------------------------------------------------------------------
// Building and faults

AudioObjectID SimulatedAudioInput::addDevice(SimulatedInputDeviceSpec spec) {
    auto d = std::make_unique<Device>();
    SimulatedMicrophoneSpec mic;
    mic.sampleRate = spec.nominalRate;
    // Streams of 2 and 2 channels make a 4-channel microphone; a device without streams still gets
    // one channel.
    mic.channels = std::max<std::uint32_t>(
        1, std::accumulate(spec.inputStreams.begin(), spec.inputStreams.end(), std::uint32_t{0}));
    mic.room = spec.room;
    mic.seats = spec.seats;
    mic.noiseRms = spec.noiseRms;
    mic.noiseSeed = spec.noiseSeed;
    mic.driftPpm = spec.driftPpm;
    // The spec is moved only after its fields were copied into the microphone's spec above.
    d->spec = std::move(spec);
    d->microphone = std::make_unique<SimulatedMicrophone>(hardware_, std::move(mic));
    // The id comes from the hardware's counter, so input devices and the hardware's own objects
    // never share one.
    const AudioObjectID id = hardware_.reserveObjectID();
    devices_[id] = std::move(d);
    order_.push_back(id);
    // Listeners are notified once the device is in both containers, so one that asks for the list
    // finds it there.
    listeners_.notify(AudioListenerTopic::DeviceList, 0);
    return id;
}

void SimulatedAudioInput::removeDevice(AudioObjectID device) {
    Device* d = findLive(device);
    if (!d) return;
    // The entry stays in devices_, marked absent, because engines and callers of microphone() may
    // still hold pointers into it. A second removal ends at the check above and notifies nobody.
    d->present = false;
    d->microphone->remove();
    std::erase(order_, device);
    listeners_.notify(AudioListenerTopic::DeviceList, 0);
}

SimulatedMicrophone* SimulatedAudioInput::microphone(AudioObjectID device) const {
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : it->second->microphone.get();
}

std::optional<AudioObjectID> SimulatedAudioInput::deviceWithUID(const std::string& uid) const {
    // Only listed devices are searched, in the order they were added; the first wins if a UID
    // occurs twice.
    for (AudioObjectID id : order_)
        if (devices_.at(id)->spec.uid == uid) return id;
    return std::nullopt;
}

void SimulatedAudioInput::injectFault(SimulatedInputFault f, AudioStatus status, AudioObjectID device) {
    // Injecting the same fault for the same device again replaces its status.
    faults_[{static_cast<int>(f), device}] = status;
}

void SimulatedAudioInput::clearFaults() {
    faults_.clear();
    tapFailure_.reset();
    startFailure_.reset();
    noCaptureNode_ = false;
    // unusableUntil may keep an old value, which is ignored while unusable is empty.
    for (auto& [id, d] : devices_) d->unusable.reset();
}

void SimulatedAudioInput::setUnusableFormat(AudioObjectID device, AudioTapFormat format,
                                            std::optional<std::chrono::nanoseconds> duration) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    it->second->unusable = format;
    // An earlier call's deadline must go, or a format meant to last for good would expire with it.
    it->second->unusableUntil.reset();
    if (duration) it->second->unusableUntil = hardware_.executor().clock().monotonicNanos() + duration->count();
}

void SimulatedAudioInput::failTapInstall(std::string name, std::optional<std::string> reason) {
    tapFailure_.emplace(std::move(name), std::move(reason));
}

void SimulatedAudioInput::failStart(PlatformError error) { startFailure_ = std::move(error); }

std::optional<AudioStatus> SimulatedAudioInput::fault(SimulatedInputFault f, AudioObjectID device) const {
    auto it = faults_.find({static_cast<int>(f), device});
    // A fault set for the device itself wins over one set for 0. With Bind faults on 0 and 7,
    // device 7 gets its own status and device 9 gets that of 0.
    if (it == faults_.end()) it = faults_.find({static_cast<int>(f), 0});
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

SimulatedAudioInput::Device* SimulatedAudioInput::findLive(AudioObjectID device) const {
    auto it = devices_.find(device);
    return (it != devices_.end() && it->second->present) ? it->second.get() : nullptr;
}

// ---------------------------------------------------------------------------
// AudioInput

AudioResult<std::vector<AudioObjectID>> SimulatedAudioInput::inputDevices() {
    // The list belongs to no single device, so only a fault injected for 0 applies.
    if (auto f = fault(SimulatedInputFault::DeviceList, 0)) return {*f, {}};
    return {st::kOK, order_};
}

AudioResult<std::vector<std::uint32_t>> SimulatedAudioInput::inputStreamChannels(AudioObjectID device) {
    // The fault comes before the lookup, so it is returned even for an unknown or removed device.
    if (auto f = fault(SimulatedInputFault::InputStreams, device)) return {*f, {}};
    const Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.inputStreams};
}

AudioResult<std::string> SimulatedAudioInput::deviceUID(AudioObjectID device) {
    if (auto f = fault(SimulatedInputFault::DeviceUID, device)) return {*f, {}};
    const Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.uid};
}

AudioResult<std::string> SimulatedAudioInput::deviceName(AudioObjectID device) {
    if (auto f = fault(SimulatedInputFault::DeviceName, device)) return {*f, {}};
    const Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.name};
}

AudioResult<double> SimulatedAudioInput::nominalSampleRate(AudioObjectID device) {
    if (auto f = fault(SimulatedInputFault::NominalRate, device)) return {*f, 0.0};
    const Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0.0};
    return {st::kOK, d->spec.nominalRate};
}

AudioResult<std::uint32_t> SimulatedAudioInput::transportType(AudioObjectID device) {
    if (auto f = fault(SimulatedInputFault::Transport, device)) return {*f, 0};
    const Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0};
    return {st::kOK, d->spec.transport};
}

AudioResult<AudioListenerID> SimulatedAudioInput::addDeviceListListener(AudioListener listener) {
    if (auto f = fault(SimulatedInputFault::AddDeviceListListener, 0)) return {*f, 0};
    if (!listener) return {st::kInvalid, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::DeviceList, 0, std::move(listener))};
}

AudioStatus SimulatedAudioInput::removeListener(AudioListenerID id) {
    return listeners_.remove(id) ? st::kOK : st::kInvalid;
}

void SimulatedAudioInput::requestPermission(std::function<void(bool granted)> answer) {
    // The answer is fixed at the time of the request, while the permission changes only in the
    // posted task. Two requests made before that task runs thus count two prompts.
    bool granted = permission_ == MicrophonePermission::Authorized;
    if (permission_ == MicrophonePermission::NotDetermined) {
        ++prompts_;
        granted = answer_;
    }
    // The task captures a raw this; the weak pointer tells it whether the object still exists. If
    // not, answer is never called.
    std::weak_ptr<const char> alive = lifetime_;
    hardware_.executor().post([this, alive, granted, answer = std::move(answer)] {
        if (alive.expired()) return;
        // The state is checked again because setPermission() may have settled it in the meantime,
        // and that choice is kept.
        if (permission_ == MicrophonePermission::NotDetermined)
            permission_ = granted ? MicrophonePermission::Authorized : MicrophonePermission::Denied;
        if (answer) answer(granted);
    });
}

// The engine holds a reference to this object, which must outlive it.
std::unique_ptr<AudioRecordingEngine> SimulatedAudioInput::makeEngine() { return std::make_unique<Engine>(*this); }

}  // namespace veltro
