/*
 * Plays the part of the audio hardware with devices that exist only in memory and can be stalled,
 * unplugged or made to fail on demand. Devices enter through install, which hands out object IDs
 * and sizes buffers. An I/O block then goes through createIOProc, startDevice, stopDevice and
 * destroyIOProc, while the device clock is started with the first running block and stopped with
 * the last. An unplugged device leaves order_ but stays in devices_, so find still reaches it and
 * findLive does not. Injected faults replace the status a call returns; stopDevice and
 * destroyIOProc apply them only after doing their work.
 */
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/Simulated/SimulatedDevice.hpp"
#include "Platform/Audio/Simulated/SimulatedDeviceClock.hpp"

namespace veltro {

namespace st = audiostatus;

namespace {

// Both ends of a range count as supported, so a fixed rate is given as a range with equal ends,
// such as 48000 to 48000. An empty list supports no rate.
bool rateSupported(const std::vector<AudioValueRange>& ranges, double rate) {
    for (const auto& r : ranges)
        if (r.minimum <= rate && rate <= r.maximum) return true;
    return false;
}

}  // namespace

// Passes the manual executor to the device clock as well as to the listeners, so device time here
// is tied to the executor that the caller steps.
SimulatedAudioHardware::SimulatedAudioHardware(ManualExecutor& executor)
    : executor_(executor),
      manual_(&executor),
      deviceClock_(std::make_unique<SimulatedDeviceClock>(&executor, executor.clock(), captureSignal_, observers_)),
      listeners_(executor) {
    ownProcessObject_ = newObjectID();
}

// The RealTime tag selects this constructor. The clock gets a null manual executor, and manual_
// keeps its default.
SimulatedAudioHardware::SimulatedAudioHardware(Executor& mainExecutor, RealTime)
    : executor_(mainExecutor),
      deviceClock_(std::make_unique<SimulatedDeviceClock>(nullptr, mainExecutor.clock(), captureSignal_, observers_)),
      listeners_(mainExecutor) {
    ownProcessObject_ = newObjectID();
}

// The clock is stopped on each device, unplugged ones included, while the devices, observers and
// capture signal it was given still exist.
SimulatedAudioHardware::~SimulatedAudioHardware() {
    for (auto& [id, d] : devices_) deviceClock_->stop(*d);
}

// ---------------------------------------------------------------------------
// Building the machine

AudioObjectID SimulatedAudioHardware::install(std::unique_ptr<Device> d) {
    // The spec, isCapture, inputChannels and planarInput must be set before this call, because the
    // buffer layout below is worked out from them. No listener is notified here: the caller does
    // that once the device is complete.
    Device& dev = *d;
    dev.id = newObjectID();
    std::uint32_t start = 0;
    for (const auto& s : dev.spec.outputStreams) {
        const AudioObjectID sid = newObjectID();
        dev.streams.push_back(sid);
        // Start channels count from 0 across the whole device: streams of 2 and 6 channels start
        // at 0 and 2, and outputChannels ends up as 8.
        dev.streamStart.push_back(start);
        streamOwner_[sid] = dev.id;
        start += s.channels;
        // One entry for each channel, holding device latency plus stream latency: 30 frames for
        // the device and 10 for a two-channel stream add 40, 40.
        dev.channelLatency.insert(dev.channelLatency.end(), s.channels, dev.spec.latencyFrames + s.latencyFrames);
    }
    dev.outputChannels = start;
    // From here on the atomics hold the current rate and buffer size. The spec keeps the values
    // the device was installed with, which is why copies of a device must read the atomics.
    dev.nominalRate.store(dev.spec.nominalRate);
    dev.bufferFrames.store(dev.spec.bufferFrames);
    // Buffers are sized once, for the largest cycle the device may be asked for. With a buffer of
    // 512, a range up to 4096 and a granted size of 6000, maxFrames is 6000. setBufferFrameSize
    // refuses anything larger.
    double maxFrames = std::max<double>(dev.spec.bufferFrames, dev.spec.bufferFrameRange.maximum);
    if (dev.spec.grantedBufferFrames) maxFrames = std::max<double>(maxFrames, *dev.spec.grantedBufferFrames);
    dev.maxFrames = static_cast<std::uint32_t>(std::clamp(maxFrames, 1.0, 65536.0));
    // At least one channel is allocated, so a device without outputs or inputs still has a buffer
    // with a valid address.
    dev.mix.assign(static_cast<std::size_t>(dev.maxFrames) * std::max<std::uint32_t>(dev.outputChannels, 1), 0.0f);
    dev.input.assign(static_cast<std::size_t>(dev.maxFrames) * std::max<std::uint32_t>(dev.inputChannels, 1), 0.0f);
    // Planar input gives each channel its own one-channel buffer, maxFrames samples after the
    // previous one; otherwise one buffer holds all channels interleaved. The pointers go into
    // dev.input, which must not be resized afterwards.
    if (dev.planarInput) {
        for (std::uint32_t c = 0; c < dev.inputChannels; ++c)
            dev.inBuffers.push_back(DeviceBuffer{1, 0, dev.input.data() + static_cast<std::size_t>(dev.maxFrames) * c});
    } else {
        dev.inBuffers.push_back(DeviceBuffer{dev.inputChannels, 0, dev.input.data()});
    }
    // Setting the lowest bit keeps the generator state from being zero. It also makes neighbouring
    // seeds equal: 4 and 5 both give 5.
    dev.rng = dev.spec.jitterSeed | 1;
    const AudioObjectID id = dev.id;
    // The map owns the device through a pointer, so a Device* stays valid while other devices are
    // added or removed. order_ keeps the order of installation for listings and for choosing a new
    // default.
    devices_[id] = std::move(d);
    order_.push_back(id);
    return id;
}

AudioObjectID SimulatedAudioHardware::addDevice(SimulatedDeviceSpec spec) {
    auto d = std::make_unique<Device>();
    d->spec = std::move(spec);
    const AudioObjectID id = install(std::move(d));
    notifyDeviceList();
    return id;
}

// The ID is stored as given; whether it names a live device is checked when defaultOutputDevice is
// asked.
void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID device) {
    defaultOutput_ = device;
    notifyDefaultDevice();
}

void SimulatedAudioHardware::setCaptureSignal(std::shared_ptr<const SimulatedSignal> signal) {
    // The clock works with a raw pointer, so each signal is also kept in signals_ and not released
    // when another replaces it. A cycle still reading the previous signal therefore keeps valid
    // memory. Null clears the current signal.
    captureSignal_.store(signal.get());
    if (signal) signals_.push_back(std::move(signal));
}

// One format serves all taps, including those already created. A capture device takes its channel
// count from it at creation and does not follow later changes.
void SimulatedAudioHardware::setTapFormat(AudioStreamFormat format) { tapFormat_ = format; }

void SimulatedAudioHardware::setPlanarCapture(bool planar) { planarCapture_ = planar; }

// Picks the capture buffer whose data pointer will be null on devices created from now on. An
// index past the last buffer has no effect, and nullopt turns this off.
void SimulatedAudioHardware::setCaptureBufferWithoutData(std::optional<std::uint32_t> buffer) {
    captureBufferWithoutData_ = buffer;
}

// ---------------------------------------------------------------------------
// Faults and events

void SimulatedAudioHardware::injectFault(SimulatedFault f, AudioStatus status, AudioObjectID object) {
    // One status is kept for each pair of fault and object, so a second injection replaces the
    // first. Object 0 makes the fault apply to every object.
    faults_[{static_cast<int>(f), object}] = status;
}

void SimulatedAudioHardware::clearFaults() { faults_.clear(); }

std::optional<AudioStatus> SimulatedAudioHardware::fault(SimulatedFault f, AudioObjectID object) const {
    auto it = faults_.find({static_cast<int>(f), object});
    // A fault set for this very object wins over one set for object 0. With kIO on device 7 and
    // kBusy on 0, device 7 gets kIO and device 8 gets kBusy.
    if (it == faults_.end()) it = faults_.find({static_cast<int>(f), 0});
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

void SimulatedAudioHardware::stall(AudioObjectID device) {
    if (Device* d = find(device)) d->stalled.store(true);
}

void SimulatedAudioHardware::resume(AudioObjectID device) {
    if (Device* d = find(device)) d->stalled.store(false);
}

void SimulatedAudioHardware::loseCycles(AudioObjectID device, std::uint32_t cycles) {
    // Adds to what is still outstanding, so two calls with 2 and 3 leave 5 cycles to lose.
    if (Device* d = find(device)) d->cyclesToLose.fetch_add(cycles);
}

void SimulatedAudioHardware::unplug(AudioObjectID device) {
    Device* d = find(device);
    // A second unplug does nothing and sends no further notifications.
    if (!d || !d->present) return;
    // The clock stops before the device is marked as gone, so its cycles have ended by the time
    // listeners hear about it. The I/O slots are left as they are for their owners to stop and
    // destroy.
    deviceClock_->stop(*d);
    d->present = false;
    d->alive.store(false);
    // Must come before the search for a new default, or the device being removed could be chosen
    // again.
    std::erase(order_, device);
    if (defaultOutput_ == device) {
        defaultOutput_ = 0;
        for (AudioObjectID other : order_)
            if (!find(other)->isCapture) {
                // The earliest installed device that is not a capture device takes over. If there
                // is none, the default stays 0 and defaultOutputDevice reports kNoDevice.
                defaultOutput_ = other;
                break;
            }
        notifyDefaultDevice();
    }
    notifyAlive(device);
    notifyDeviceList();
}

AudioObjectID SimulatedAudioHardware::replug(AudioObjectID unplugged) {
    Device* old = find(unplugged);
    // Only an unplugged output device can come back; an unknown ID, a device still present or a
    // capture device gives 0.
    if (!old || old->present || old->isCapture) return 0;
    auto d = std::make_unique<Device>();
    d->spec = old->spec;
    // Carries over the rate and buffer size in force at the time of unplugging. The device gets
    // new object IDs for itself and its streams, and none of its old I/O blocks, so clients have
    // to set it up again.
    d->spec.nominalRate = old->nominalRate.load();
    d->spec.bufferFrames = old->bufferFrames.load();
    const AudioObjectID id = install(std::move(d));
    notifyDeviceList();
    return id;
}

void SimulatedAudioHardware::setAlive(AudioObjectID device, bool alive) {
    Device* d = find(device);
    if (!d || !d->present) return;
    // Unlike unplug, this leaves the device in the list with its clock untouched: it merely
    // reports itself as not alive, and startDevice answers kIO.
    d->alive.store(alive);
    notifyAlive(device);
}

void SimulatedAudioHardware::setRateChangeBehaviour(AudioObjectID device, SimulatedDeviceSpec::RateChange b) {
    if (Device* d = find(device)) d->spec.rateChange = b;
}

void SimulatedAudioHardware::notifyDeviceList() { listeners_.notify(AudioListenerTopic::DeviceList, 0); }

void SimulatedAudioHardware::notifyAlive(AudioObjectID device) { listeners_.notify(AudioListenerTopic::Alive, device); }

void SimulatedAudioHardware::notifyDefaultDevice() { listeners_.notify(AudioListenerTopic::DefaultDevice, 0); }

void SimulatedAudioHardware::notifyVolume(AudioObjectID device) { listeners_.notify(AudioListenerTopic::Volume, device); }

bool SimulatedAudioHardware::addOutputObserver(SimulatedOutputObserver* observer) {
    // The number of observers is fixed by the slot array, and false means it is full. Adding the
    // same observer twice takes two slots.
    for (auto& slot : observers_) {
        if (slot.load() == nullptr) {
            slot.store(observer, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void SimulatedAudioHardware::removeOutputObserver(SimulatedOutputObserver* observer) {
    // Clears every slot that holds the observer, so one call undoes repeated additions.
    for (auto& slot : observers_)
        if (slot.load() == observer) slot.store(nullptr, std::memory_order_release);
    // A cycle may have loaded the pointer just before the slot was cleared. Waiting on each device
    // after clearing lets the caller destroy the observer once this returns; waiting first would
    // leave that gap open.
    for (auto& [id, d] : devices_) deviceClock_->waitOutsideCycle(*d);
}

AudioObjectID SimulatedAudioHardware::reserveObjectID() { return newObjectID(); }

// ---------------------------------------------------------------------------
// Observation

void SimulatedAudioHardware::setRecording(AudioObjectID device, std::size_t capacityFrames, bool ring) {
    Device* d = find(device);
    if (!d) return;
    // The smallest block to allow for is the range minimum or the current cycle size, whichever is
    // less, but never below 1: a minimum of 0 with cycles of 512 gives 1.
    const double minBlock = std::max(1.0, std::min<double>(d->spec.bufferFrameRange.minimum, d->effectiveFrames()));
    d->recorder.configure(capacityFrames, ring, d->outputChannels, minBlock);
}

SimulatedRecording SimulatedAudioHardware::recording(AudioObjectID device) const {
    SimulatedRecording r;
    // Uses find, so what an unplugged device recorded can still be read.
    Device* d = find(device);
    if (!d) return r;
    r.channels = d->outputChannels;
    r.nominalRate = d->nominalRate.load();
    for (std::size_t s = 0; s < d->spec.outputStreams.size(); ++s)
        for (std::uint32_t c = 0; c < d->spec.outputStreams[s].channels; ++c)
            r.channelLatencyFrames.push_back(d->spec.latencyFrames + d->spec.outputStreams[s].latencyFrames);
    d->recorder.read(r);
    return r;
}

std::uint64_t SimulatedAudioHardware::callbackCount(AudioObjectID device) const {
    Device* d = find(device);
    return d ? d->callbacks.load() : 0;
}

double SimulatedAudioHardware::lastSampleTime(AudioObjectID device) const {
    Device* d = find(device);
    return d ? d->lastSampleTime.load() : 0.0;
}

double SimulatedAudioHardware::actualRate(AudioObjectID device) const {
    Device* d = find(device);
    // The rate the device really runs at, as opposed to the nominal one it reports: 48000 with a
    // drift of 100 ppm gives 48004.8.
    return d ? d->nominalRate.load() * (1.0 + d->spec.driftPpm * 1e-6) : 0.0;
}

bool SimulatedAudioHardware::isDeviceRunning(AudioObjectID device) const {
    Device* d = find(device);
    return d && d->clockRunning;
}

std::size_t SimulatedAudioHardware::liveCaptureDeviceCount() const {
    std::size_t n = 0;
    for (const auto& [id, d] : devices_) n += (d->isCapture && d->present) ? 1 : 0;
    return n;
}

std::size_t SimulatedAudioHardware::liveIOProcCount() const {
    std::size_t n = 0;
    for (const auto& [id, d] : devices_)
        for (const auto& s : d->slots) n += s.state.load() != Device::Free ? 1 : 0;
    return n;
}

// Searches only devices still plugged in. After a replug the old and new device share a UID, and
// this finds the new one.
std::optional<AudioObjectID> SimulatedAudioHardware::deviceWithUID(std::string_view uid) const {
    for (AudioObjectID id : order_)
        if (find(id)->spec.uid == uid) return id;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Lookup

SimulatedAudioHardware::Device* SimulatedAudioHardware::find(AudioObjectID id) const {
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

SimulatedAudioHardware::Device* SimulatedAudioHardware::findLive(AudioObjectID id) const {
    Device* d = find(id);
    return (d && d->present) ? d : nullptr;
}

// Finds the live device that owns a stream and the stream's position in it. *index is written only
// when a device is returned; the streams of an unplugged device give null.
SimulatedAudioHardware::Device* SimulatedAudioHardware::streamDevice(AudioObjectID stream, std::size_t* index) const {
    auto it = streamOwner_.find(stream);
    Device* d = it == streamOwner_.end() ? nullptr : findLive(it->second);
    if (d) *index = static_cast<std::size_t>(std::find(d->streams.begin(), d->streams.end(), stream) - d->streams.begin());
    return d;
}

// ---------------------------------------------------------------------------
// System

AudioResult<std::vector<AudioObjectID>> SimulatedAudioHardware::devices() {
    if (auto f = fault(SimulatedFault::DeviceList, 0)) return {*f, {}};
    return {st::kOK, order_};
}

AudioResult<AudioObjectID> SimulatedAudioHardware::defaultOutputDevice() {
    if (auto f = fault(SimulatedFault::DefaultOutputDevice, 0)) return {*f, 0};
    if (!findLive(defaultOutput_)) return {st::kNoDevice, 0};
    return {st::kOK, defaultOutput_};
}

// The desktop's volume controls act on the default output device.
AudioResult<AudioObjectID> SimulatedAudioHardware::defaultVolumeDevice() { return defaultOutputDevice(); }

AudioResult<AudioObjectID> SimulatedAudioHardware::processObject(std::int32_t pid) {
    if (auto f = fault(SimulatedFault::ProcessObject, 0)) return {*f, 0};
    // Another process is not an error: the answer is kOK with object 0.
    return {st::kOK, pid == static_cast<std::int32_t>(::getpid()) ? ownProcessObject_ : 0};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addDeviceListListener(AudioListener listener) {
    if (auto f = fault(SimulatedFault::AddDeviceListListener, 0)) return {*f, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::DeviceList, 0, std::move(listener))};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addAliveListener(AudioObjectID device, AudioListener listener) {
    if (auto f = fault(SimulatedFault::AddAliveListener, device)) return {*f, 0};
    // The device must be live when the listener is added, but the listener is not removed on
    // unplug, which is how it hears of that event.
    if (!findLive(device)) return {st::kNoDevice, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::Alive, device, std::move(listener))};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addDefaultDeviceListener(AudioListener listener) {
    if (!listener) return {st::kInvalid, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::DefaultDevice, 0, std::move(listener))};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addVolumeListener(AudioObjectID device, AudioListener listener) {
    if (!listener) return {st::kInvalid, 0};
    if (!findLive(device)) return {st::kNoDevice, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::Volume, device, std::move(listener))};
}

AudioStatus SimulatedAudioHardware::removeListener(AudioListenerID id) {
    // An ID that is unknown or already removed gives kInvalid.
    return listeners_.remove(id) ? st::kOK : st::kInvalid;
}

// ---------------------------------------------------------------------------
// Device properties

AudioResult<std::string> SimulatedAudioHardware::deviceUID(AudioObjectID device) {
    if (auto f = fault(SimulatedFault::DeviceUID, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.uid};
}

AudioResult<std::string> SimulatedAudioHardware::deviceName(AudioObjectID device) {
    if (auto f = fault(SimulatedFault::DeviceName, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.name};
}

AudioResult<std::vector<std::uint32_t>> SimulatedAudioHardware::bufferLayout(AudioObjectID device, AudioScope scope) {
    if (auto f = fault(SimulatedFault::BufferLayout, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    std::vector<std::uint32_t> layout;
    // Only capture devices have inputs; other devices answer the input scope with kOK and an empty
    // layout. Planar capture of two channels gives 1, 1 and interleaved capture gives 2. The
    // output side has one entry for each stream.
    if (scope == AudioScope::Input) {
        if (d->isCapture)
            for (const auto& b : d->inBuffers) layout.push_back(b.numberChannels);
    } else {
        for (const auto& s : d->spec.outputStreams) layout.push_back(s.channels);
    }
    return {st::kOK, layout};
}

AudioResult<std::uint32_t> SimulatedAudioHardware::readUInt(AudioObjectID device, AudioUIntProperty property,
                                                            AudioScope) {
    // Uses find because IsAlive has to answer kOK with 0 for an unplugged device. The other
    // properties check present themselves and give kNoDevice.
    Device* d = find(device);
    switch (property) {
        case AudioUIntProperty::IsAlive:
            if (auto f = fault(SimulatedFault::IsAlive, device)) return {*f, 0};
            if (!d) return {st::kNoDevice, 0};
            return {st::kOK, (d->present && d->alive.load()) ? 1u : 0u};
        case AudioUIntProperty::BufferFrameSize:
            if (auto f = fault(SimulatedFault::BufferFrameSize, device)) return {*f, 0};
            if (!d || !d->present) return {st::kNoDevice, 0};
            return {st::kOK, d->effectiveFrames()};
        case AudioUIntProperty::SafetyOffset:
            if (auto f = fault(SimulatedFault::SafetyOffset, device)) return {*f, 0};
            if (!d || !d->present) return {st::kNoDevice, 0};
            return {st::kOK, d->spec.safetyOffsetFrames};
        case AudioUIntProperty::Latency:
            if (auto f = fault(SimulatedFault::Latency, device)) return {*f, 0};
            if (!d || !d->present) return {st::kNoDevice, 0};
            return {st::kOK, d->spec.latencyFrames};
    }
    return {st::kUnsupported, 0};
}

AudioResult<AudioValueRange> SimulatedAudioHardware::bufferFrameSizeRange(AudioObjectID device, AudioScope) {
    if (auto f = fault(SimulatedFault::BufferFrameSizeRange, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.bufferFrameRange};
}

AudioStatus SimulatedAudioHardware::setBufferFrameSize(AudioObjectID device, std::uint32_t frames, AudioScope) {
    if (auto f = fault(SimulatedFault::SetBufferFrameSize, device)) return *f;
    Device* d = findLive(device);
    if (!d) return st::kNoDevice;
    const auto& r = d->spec.bufferFrameRange;
    // maxFrames is checked as well as the range because the buffers were sized at install and do
    // not grow.
    if (frames < r.minimum || frames > r.maximum || frames > d->maxFrames) return st::kInvalid;
    d->bufferFrames.store(frames);
    // The generation is raised after the new size is stored, so code that sees the new count also
    // sees the new size.
    d->configGen.fetch_add(1);
    return st::kOK;
}

AudioResult<double> SimulatedAudioHardware::nominalSampleRate(AudioObjectID device, AudioScope) {
    if (auto f = fault(SimulatedFault::NominalSampleRate, device)) return {*f, 0.0};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0.0};
    return {st::kOK, d->nominalRate.load()};
}

AudioStatus SimulatedAudioHardware::setNominalSampleRate(AudioObjectID device, double rate) {
    if (auto f = fault(SimulatedFault::SetNominalSampleRate, device)) return *f;
    Device* d = findLive(device);
    if (!d) return st::kNoDevice;
    using RC = SimulatedDeviceSpec::RateChange;
    // A device that refuses says kUnsupported for any rate, even an invalid one. One that accepts
    // and ignores still rejects invalid rates, then reports kOK and keeps its old rate.
    if (d->spec.rateChange == RC::Refuse) return st::kUnsupported;
    if (!std::isfinite(rate) || !rateSupported(d->spec.availableRates, rate)) return st::kInvalid;
    if (d->spec.rateChange == RC::AcceptIgnore) return st::kOK;
    // With a delay, kOK means only that the change was accepted: nominalSampleRate returns the old
    // value until the executor runs the task.
    if (d->spec.rateChangeDelayNanos <= 0) {
        applyRate(device, rate);
    } else {
        // The task may run after this object has been destroyed, so it holds a weak token and
        // touches this only if the token is still alive.
        std::weak_ptr<const char> token = lifetime_;
        executor_.postAfter(std::chrono::nanoseconds(d->spec.rateChangeDelayNanos), [this, token, device, rate] {
            if (token.lock()) applyRate(device, rate);
        });
    }
    return st::kOK;
}

void SimulatedAudioHardware::applyRate(AudioObjectID device, double rate) {
    // Looked up again by ID because the device may have been unplugged or destroyed during the
    // delay.
    Device* d = findLive(device);
    if (!d) return;
    d->nominalRate.store(rate);
    d->configGen.fetch_add(1);
    // Some devices are set to come out of a stall when their rate changes.
    if (d->spec.resumeOnRateChange) d->stalled.store(false);
}

AudioResult<std::vector<AudioValueRange>> SimulatedAudioHardware::availableSampleRates(AudioObjectID device) {
    if (auto f = fault(SimulatedFault::AvailableSampleRates, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->spec.availableRates};
}

AudioResult<std::vector<AudioObjectID>> SimulatedAudioHardware::outputStreams(AudioObjectID device) {
    if (auto f = fault(SimulatedFault::OutputStreams, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    return {st::kOK, d->streams};
}

AudioResult<std::uint32_t> SimulatedAudioHardware::streamStartingChannel(AudioObjectID stream) {
    if (auto f = fault(SimulatedFault::StreamStartingChannel, stream)) return {*f, 0};
    std::size_t idx = 0;
    Device* d = streamDevice(stream, &idx);
    if (!d) return {st::kNoDevice, 0};
    // Answers count channels from 1 while streamStart counts from 0: for streams of 2 and 6
    // channels the results are 1 and 3.
    return {st::kOK, d->streamStart[idx] + 1};
}

AudioResult<AudioStreamFormat> SimulatedAudioHardware::streamFormat(AudioObjectID stream) {
    if (auto f = fault(SimulatedFault::StreamFormat, stream)) return {*f, {}};
    std::size_t idx = 0;
    Device* d = streamDevice(stream, &idx);
    if (!d) return {st::kNoDevice, {}};
    // The rate belongs to the device, so all its streams report the same one, and only the channel
    // count is the stream's own.
    return {st::kOK, AudioStreamFormat{d->nominalRate.load(), d->spec.outputStreams[idx].channels}};
}

AudioResult<std::uint32_t> SimulatedAudioHardware::streamLatency(AudioObjectID stream) {
    if (auto f = fault(SimulatedFault::StreamLatency, stream)) return {*f, 0};
    std::size_t idx = 0;
    Device* d = streamDevice(stream, &idx);
    if (!d) return {st::kNoDevice, 0};
    return {st::kOK, d->spec.outputStreams[idx].latencyFrames};
}

AudioResult<AudioStreamFormat> SimulatedAudioHardware::inputStreamFormat(AudioObjectID device) {
    if (auto f = fault(SimulatedFault::InputStreamFormat, device)) return {*f, {}};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, {}};
    if (!d->isCapture) return {st::kUnsupported, {}};
    return {st::kOK, AudioStreamFormat{d->nominalRate.load(), d->inputChannels}};
}

bool SimulatedAudioHardware::hasVolume(AudioObjectID device, std::uint32_t element) {
    Device* d = findLive(device);
    // There are three elements, 0 to 2, and an empty optional means the element has no control. A
    // true result means the device is live and the control exists, which the volume calls rely on
    // when they use find without checking.
    return d && element < 3 && d->spec.volume[element].has_value();
}

AudioResult<bool> SimulatedAudioHardware::isVolumeSettable(AudioObjectID device, std::uint32_t element) {
    if (auto f = fault(SimulatedFault::VolumeSettable, device)) return {*f, false};
    if (!hasVolume(device, element)) return {st::kUnsupported, false};
    return {st::kOK, find(device)->spec.volume[element]->settable};
}

AudioResult<float> SimulatedAudioHardware::volume(AudioObjectID device, std::uint32_t element) {
    if (auto f = fault(SimulatedFault::Volume, device)) return {*f, 0.0f};
    if (!hasVolume(device, element)) return {st::kUnsupported, 0.0f};
    return {st::kOK, find(device)->spec.volume[element]->value};
}

AudioStatus SimulatedAudioHardware::setVolume(AudioObjectID device, std::uint32_t element, float value) {
    if (auto f = fault(SimulatedFault::SetVolume, device)) return *f;
    if (!hasVolume(device, element)) return st::kUnsupported;
    auto& control = *find(device)->spec.volume[element];
    if (!control.settable) return st::kUnsupported;
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(value >= 0.0f && value <= 1.0f)) return st::kInvalid;
    control.value = value;
    notifyVolume(device);
    return st::kOK;
}

void SimulatedAudioHardware::setVolumeControl(AudioObjectID device, std::uint32_t element,
                                              std::optional<SimulatedControl> control) {
    Device* d = find(device);
    if (!d || element >= 3) return;
    // Replaces the whole control, settable flag included, or removes it with nullopt. It skips the
    // checks of setVolume, so it can act as a change made outside the program.
    d->spec.volume[element] = control;
    notifyVolume(device);
}

void SimulatedAudioHardware::setMuteControl(AudioObjectID device, std::uint32_t element,
                                            std::optional<SimulatedControl> control) {
    Device* d = find(device);
    if (!d || element >= 3) return;
    d->spec.mute[element] = control;
    // Mute changes go out under the volume topic, so a volume listener has to read both values
    // again.
    notifyVolume(device);
}

bool SimulatedAudioHardware::hasMute(AudioObjectID device, std::uint32_t element) {
    Device* d = findLive(device);
    // Follows the same rule as hasVolume: true guarantees that the unchecked find and optional
    // access in the mute calls are valid.
    return d && element < 3 && d->spec.mute[element].has_value();
}

AudioResult<bool> SimulatedAudioHardware::isMuteSettable(AudioObjectID device, std::uint32_t element) {
    if (auto f = fault(SimulatedFault::MuteSettable, device)) return {*f, false};
    if (!hasMute(device, element)) return {st::kUnsupported, false};
    return {st::kOK, find(device)->spec.mute[element]->settable};
}

AudioResult<std::uint32_t> SimulatedAudioHardware::mute(AudioObjectID device, std::uint32_t element) {
    if (auto f = fault(SimulatedFault::Mute, device)) return {*f, 0};
    if (!hasMute(device, element)) return {st::kUnsupported, 0};
    return {st::kOK, find(device)->spec.mute[element]->value != 0.0f ? 1u : 0u};
}

AudioStatus SimulatedAudioHardware::setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) {
    if (auto f = fault(SimulatedFault::SetMute, device)) return *f;
    if (!hasMute(device, element)) return st::kUnsupported;
    auto& control = *find(device)->spec.mute[element];
    if (!control.settable) return st::kUnsupported;
    // The control stores a float, so any non-zero value is reduced to 1.
    control.value = value != 0 ? 1.0f : 0.0f;
    notifyVolume(device);
    return st::kOK;
}

// ---------------------------------------------------------------------------
// I/O

AudioResult<AudioIOProcID> SimulatedAudioHardware::createIOProc(AudioObjectID device, AudioIOBlock block) {
    if (auto f = fault(SimulatedFault::CreateIOProc, device)) return {*f, 0};  // kOK: accepted, but no id
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0};
    if (!block) return {st::kInvalid, 0};
    for (auto& slot : d->slots) {
        if (slot.state.load() != Device::Free) continue;
        slot.id = nextProcID_++;
        slot.block = std::move(block);
        // Allocated before the buffers below take pointers into it, and sized for the largest
        // cycle, so it need not be allocated again when the buffer size changes.
        slot.scratch.assign(static_cast<std::size_t>(d->maxFrames) * std::max<std::uint32_t>(d->outputChannels, 1), 0.0f);
        slot.buffers.assign(d->spec.outputStreams.size(), DeviceBuffer{});
        for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
            slot.buffers[s].numberChannels = d->spec.outputStreams[s].channels;
            // Each stream gets its own region of the scratch memory. With maxFrames 512 and
            // streams of 2 and 6 channels, the second starts at sample 512 * 2 = 1024.
            slot.buffers[s].data = slot.scratch.data() + static_cast<std::size_t>(d->maxFrames) * d->streamStart[s];
        }
        // The state is stored last, so the slot does not leave Free until its block and buffers
        // are ready.
        slot.state.store(Device::Created);
        return {st::kOK, slot.id};
    }
    // The slots are a fixed number for each device, and kBusy means all are taken.
    return {st::kBusy, 0};
}

AudioStatus SimulatedAudioHardware::startDevice(AudioObjectID device, AudioIOProcID proc) {
    if (auto f = fault(SimulatedFault::StartDevice, device)) return *f;
    Device* d = findLive(device);
    if (!d) return st::kNoDevice;
    if (!d->alive.load()) return st::kIO;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    auto& slot = d->slots[*idx];
    // Starting a running block again must not raise runningProcs, or one stop would no longer
    // bring it back to 0.
    if (slot.state.load() == Device::Running) return st::kOK;
    slot.state.store(Device::Running);
    ++d->runningProcs;
    // One clock serves all blocks of the device, so only the first start needs to set it going.
    // The slot is already marked Running by then and can take part in the first cycle.
    if (!d->clockRunning) deviceClock_->start(*d);
    return st::kOK;
}

AudioStatus SimulatedAudioHardware::stopDevice(AudioObjectID device, AudioIOProcID proc) {
    // Uses find, so a block on an unplugged device can still be stopped; the work is done and the
    // final status is then kNoDevice.
    Device* d = find(device);
    if (!d) return st::kNoDevice;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    auto& slot = d->slots[*idx];
    if (slot.state.load() == Device::Running) {
        slot.state.store(Device::Created);
        --d->runningProcs;
        // The slot leaves Running first, so later cycles pass it by, and the wait covers a cycle
        // that had already picked it up. In the other order a new cycle could begin between the
        // two steps.
        deviceClock_->waitOutsideCycle(*d);
        if (d->runningProcs == 0) deviceClock_->stop(*d);
    }
    // Checked after the work, so an injected failure changes only the returned status and the
    // block is stopped all the same.
    if (auto f = fault(SimulatedFault::StopDevice, device)) return *f;
    return d->present ? st::kOK : st::kNoDevice;
}

AudioStatus SimulatedAudioHardware::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
    Device* d = find(device);
    if (!d) return st::kNoDevice;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    auto& slot = d->slots[*idx];
    // The block must be out of the cycle before it is released below. The status is ignored
    // because stopDevice stops the block even when it reports an error.
    if (slot.state.load() == Device::Running) stopDevice(device, proc);
    slot.block = nullptr;
    slot.name.clear();
    slot.id = 0;
    // Freed last, since createIOProc may reuse the slot as soon as it reads Free.
    slot.state.store(Device::Free);
    if (auto f = fault(SimulatedFault::DestroyIOProc, device)) return *f;
    return st::kOK;
}

AudioStatus SimulatedAudioHardware::setIOProcName(AudioObjectID device, AudioIOProcID proc, const std::string& name) {
    Device* d = find(device);
    if (!d) return st::kNoDevice;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    d->slots[*idx].name = name;
    return st::kOK;
}

std::vector<std::string> SimulatedAudioHardware::streamNames(AudioObjectID device) const {
    std::vector<std::string> names;
    if (const Device* d = find(device)) {
        for (const auto& slot : d->slots)
            if (slot.state.load() != Device::Free) names.push_back(slot.name);
    }
    return names;
}

// ---------------------------------------------------------------------------
// System capture

AudioResult<AudioObjectID> SimulatedAudioHardware::createSystemTap(const SystemTapDescription& description) {
    // Recorded before the fault check, so the description of a failed request can be inspected as
    // well.
    lastTap_ = description;
    if (auto f = fault(SimulatedFault::CreateSystemTap, 0)) return {*f, 0};
    const AudioObjectID id = newObjectID();
    // The counter is separate from the object IDs and is not lowered when a tap is destroyed, so a
    // UID is not handed out again. A count of 3 gives sim-tap-3.
    ++tapCounter_;
    std::string uid = "sim-tap-" + numtext::integer(tapCounter_);
    taps_[id] = Tap{std::move(uid), description.muted};
    // Kept in step with destroySystemTap, which lowers the count only for taps that were created
    // muted.
    if (description.muted) ++mutedTaps_;
    return {st::kOK, id};
}

AudioResult<std::string> SimulatedAudioHardware::tapUID(AudioObjectID tap) {
    if (auto f = fault(SimulatedFault::TapUID, tap)) return {*f, {}};
    auto it = taps_.find(tap);
    if (it == taps_.end()) return {st::kNoDevice, {}};
    return {st::kOK, it->second.uid};
}

AudioResult<AudioStreamFormat> SimulatedAudioHardware::tapFormat(AudioObjectID tap) {
    if (auto f = fault(SimulatedFault::TapFormat, tap)) return {*f, {}};
    if (!taps_.count(tap)) return {st::kNoDevice, {}};
    return {st::kOK, tapFormat_};
}

AudioStatus SimulatedAudioHardware::destroySystemTap(AudioObjectID tap) {
    auto it = taps_.find(tap);
    if (it == taps_.end()) return st::kNoDevice;
    if (it->second.muted) --mutedTaps_;
    taps_.erase(it);
    return st::kOK;
}

AudioResult<AudioObjectID> SimulatedAudioHardware::createCaptureDevice(const CaptureDeviceDescription& description) {
    lastCaptureDevice_ = description;
    if (auto f = fault(SimulatedFault::CreateCaptureDevice, 0)) return {*f, 0};
    if (description.taps.empty()) return {st::kInvalid, 0};
    for (const auto& t : description.taps) {
        // Taps are named by UID here, not by object ID, and one unknown UID rejects the whole
        // request.
        const bool known = std::any_of(taps_.begin(), taps_.end(), [&](const auto& e) { return e.second.uid == t.uid; });
        if (!known) return {st::kInvalid, 0};
    }
    Device* clockDevice = nullptr;
    for (AudioObjectID id : order_) {
        Device* d = find(id);
        // Capture devices are passed over, so one cannot serve as the clock of another.
        if (!d->isCapture && d->spec.uid == description.clockDeviceUID) clockDevice = d;
    }
    if (!clockDevice || !clockDevice->alive.load()) return {st::kNoDevice, 0};

    auto d = std::make_unique<Device>();
    // Starting from the clock device's spec gives the capture device the same timing, such as
    // drift and jitter seed. What must differ is replaced below.
    d->spec = clockDevice->spec;
    d->spec.uid = description.uid;
    d->spec.name = description.name;
    // The copied spec holds the values from installation, so the rate and buffer size in force now
    // are taken from the atomics.
    d->spec.nominalRate = clockDevice->nominalRate.load();
    d->spec.bufferFrames = clockDevice->bufferFrames.load();
    d->spec.outputStreams = {SimulatedStreamSpec{2, 0}};
    d->spec.volume = {};
    d->spec.mute = {};
    // The capture device refuses rate changes of its own and keeps the rate it took from its clock
    // device here.
    d->spec.rateChange = SimulatedDeviceSpec::RateChange::Refuse;
    d->isCapture = true;
    d->inputChannels = tapFormat_.channelsPerFrame;
    d->planarInput = planarCapture_;
    const AudioObjectID id = install(std::move(d));
    Device& installed = *find(id);
    // Done after install, which builds inBuffers, and before the notification, so listeners find
    // the device in its final shape.
    if (captureBufferWithoutData_ && *captureBufferWithoutData_ < installed.inBuffers.size())
        installed.inBuffers[*captureBufferWithoutData_].data = nullptr;
    notifyDeviceList();
    return {st::kOK, id};
}

AudioStatus SimulatedAudioHardware::destroyCaptureDevice(AudioObjectID device) {
    Device* d = find(device);
    if (!d || !d->isCapture || !d->present) return st::kNoDevice;
    // The clock must have stopped before the blocks are released and the device is deleted, since
    // its cycles use both.
    deviceClock_->stop(*d);
    for (auto& slot : d->slots) {
        slot.state.store(Device::Free);
        slot.block = nullptr;
    }
    d->runningProcs = 0;
    d->present = false;
    d->alive.store(false);
    std::erase(order_, device);
    // A capture device is never plugged in again: its clock has ended, so it goes
    // with its buffers (each start makes a new one).
    for (const AudioObjectID stream : d->streams) streamOwner_.erase(stream);
    devices_.erase(device);
    notifyDeviceList();
    return st::kOK;
}

}  // namespace veltro
