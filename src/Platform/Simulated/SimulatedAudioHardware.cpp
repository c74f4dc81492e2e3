/*
 * Simulates a machine with output devices, system taps and capture devices, where each running
 * device has a clock that calls its registered I/O procs. Control calls edit the device tables and
 * can be made to fail by injected faults. runCycle() is driven either by virtual-time callbacks of
 * a ManualExecutor or by one thread per device, and it meets the control side in atomics such as
 * the slot states, configGen and cycleEpoch. A proc is created, started, stopped and destroyed in
 * that order. Devices that go away stay in devices_ marked as not present, so that their procs can
 * still be torn down and their recordings read.
 */
#include "Platform/Simulated/SimulatedAudioHardware.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Platform/Clock.hpp"
#include "Platform/ManualExecutor.hpp"
#include "Platform/RealtimeThread.hpp"

namespace veltro {

namespace st = audiostatus;

// State of one device, shared by the control calls and the device's clock. The arrays are sized by
// install() before the clock can start. The record stays in devices_ behind a unique_ptr after the
// device is gone, so the reference its clock holds keeps pointing at the same object.
struct SimulatedAudioHardware::Device {
    // createIOProc() moves a slot from Free to Created, and startDevice() and stopDevice() move it
    // between Created and Running. The clock calls Running slots only.
    enum SlotState : int { Free = 0, Created = 1, Running = 2 };
    // The clock uses block and buffers without a lock while the slot is Running, so the control
    // side changes them only in the other states.
    struct Slot {
        std::atomic<int> state{Free};
        AudioIOProcID id = 0;
        AudioIOBlock block;
        // Backing store for the slot's buffers, whose data pointers lead into it; resizing it
        // means setting those pointers again.
        std::vector<float> scratch;
        std::vector<DeviceBuffer> buffers;
    };

    AudioObjectID id = 0;
    SimulatedDeviceSpec spec;
    bool isCapture = false;
    bool present = true;  // false once unplugged or destroyed
    std::atomic<bool> alive{true};
    std::vector<AudioObjectID> streams;
    std::vector<std::uint32_t> streamStart;  // 0-based first device channel of each stream
    std::uint32_t outputChannels = 0;
    std::uint32_t inputChannels = 0;
    bool planarInput = false;  // one mono buffer per channel instead of one interleaved buffer
    // Largest cycle the arrays can hold. mix, input and every slot's scratch are sized from it,
    // and effectiveFrames() never goes above it.
    std::uint32_t maxFrames = 0;

    std::atomic<double> nominalRate{48000.0};
    std::atomic<std::uint32_t> bufferFrames{512};
    std::atomic<bool> stalled{false};
    // Raised when the rate or buffer size changes and when the clock starts. It begins at 1
    // against a seenGen of 0, so the first cycle takes up the configuration.
    std::atomic<std::uint64_t> configGen{1};
    std::array<Slot, kMaxProcsPerDevice> slots;
    int runningProcs = 0;

    // Touched only by the device's clock (its thread, or virtual-time callbacks).
    std::uint64_t seenGen = 0;
    // Time and sample position at which the current configuration took effect. Later cycles are
    // computed from these two and the cycle count instead of being added up, so rounding errors do
    // not pile up.
    std::int64_t epochNanos = 0;
    double epochSample = 0;
    std::uint64_t cycle = 0;
    // Rate and frame count taken over at the epoch. The cycle works with these copies, so a change
    // from the control side takes effect at a cycle boundary.
    double runRate = 48000.0;
    std::uint32_t runFrames = 512;
    double nextSample = 0;
    std::uint64_t rng = 1;
    // Interleaved sum of what all running procs put out in one cycle; this is what gets recorded.
    std::vector<float> mix;
    std::vector<float> input;
    std::vector<DeviceBuffer> inBuffers;

    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<double> lastSampleTime{0};

    // Recording (written by the clock, read on the main thread).
    std::vector<float> rec;
    // Counted in frames; rec holds this many times the channel count in samples.
    std::size_t recCapacity = 0;
    bool recRing = false;
    std::vector<SimulatedRecordedBlock> recBlocks;
    // Total frames recorded since setRecording(). In ring mode it runs on past the capacity, and
    // the place in rec is this number modulo the capacity.
    std::atomic<std::uint64_t> recFrames{0};
    std::atomic<std::uint64_t> recBlockCount{0};
    // Frames that did not fit or, in ring mode, older frames that were overwritten.
    std::atomic<std::uint64_t> recDropped{0};

    // Clock driver.
    bool clockRunning = false;
    // Pending virtual-time callback, 0 when there is none. The thread and quit serve the real-time
    // driver instead.
    Executor::TimerId timer = 0;
    std::thread thread;
    std::atomic<bool> quit{false};
    // Odd while a cycle is calling procs and even otherwise; waitOutsideCycle() relies on this.
    std::atomic<std::uint64_t> cycleEpoch{0};

    // A granted size overrides the requested one: with 256 requested, 512 granted and a maximum of
    // 4096, cycles run with 512 frames. The lower limit of 1 keeps a cycle from having no length.
    std::uint32_t effectiveFrames() const {
        const std::uint32_t f = spec.grantedBufferFrames ? *spec.grantedBufferFrames : bufferFrames.load();
        return std::clamp<std::uint32_t>(f, 1, maxFrames);
    }
    // The state is tested as well as the id, because destroyCaptureDevice() frees slots without
    // clearing their ids.
    std::optional<std::size_t> slotIndex(AudioIOProcID proc) const {
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].state.load() != Free && slots[i].id == proc) return i;
        return std::nullopt;
    }
};

namespace {

// Steps an xorshift generator and maps its top 53 bits to u in [0, 1), then to the range from
// -amount up to amount. With u = 0.75 and an amount of 0.002 the result is 0.001. The sequence
// depends on the seed alone, so runs repeat. A zero, negative or NaN amount returns 0 without
// advancing the state.
double nextJitter(std::uint64_t& state, double amount) {
    if (!(amount > 0)) return 0.0;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double u = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    return (2.0 * u - 1.0) * amount;
}

// Both ends of a range count as inside, so a single fixed rate can be given as a range with equal
// ends.
bool rateSupported(const std::vector<AudioValueRange>& ranges, double rate) {
    for (const auto& r : ranges)
        if (r.minimum <= rate && rate <= r.maximum) return true;
    return false;
}

}  // namespace

// Virtual time: manual_ is set, so cycles run as timers of this executor and no threads are
// started.
SimulatedAudioHardware::SimulatedAudioHardware(ManualExecutor& executor)
    : executor_(executor), manual_(&executor), clock_(executor.clock()) {
    ownProcessObject_ = newObjectID();
}

// Real time: manual_ is not set here, so startClock() gives each running device a thread of its
// own.
SimulatedAudioHardware::SimulatedAudioHardware(Executor& mainExecutor, RealTime)
    : executor_(mainExecutor), clock_(mainExecutor.clock()) {
    ownProcessObject_ = newObjectID();
}

// Clock callbacks and threads hold this object and a Device, so they have to end before the
// members go; destroying a thread that is still joinable would also terminate the program.
SimulatedAudioHardware::~SimulatedAudioHardware() {
    for (auto& [id, d] : devices_) stopClock(*d);
}

// ---------------------------------------------------------------------------
// Building the machine

AudioObjectID SimulatedAudioHardware::install(std::unique_ptr<Device> d) {
    // The caller must already have filled in spec and, for a capture device, inputChannels and
    // planarInput, because the arrays below are sized from them.
    Device& dev = *d;
    dev.id = newObjectID();
    // Running channel offset: streams of 2 and 4 channels start at 0 and 2 and leave
    // outputChannels at 6.
    std::uint32_t start = 0;
    for (const auto& s : dev.spec.outputStreams) {
        const AudioObjectID sid = newObjectID();
        dev.streams.push_back(sid);
        dev.streamStart.push_back(start);
        streamOwner_[sid] = dev.id;
        start += s.channels;
    }
    dev.outputChannels = start;
    dev.nominalRate.store(dev.spec.nominalRate);
    dev.bufferFrames.store(dev.spec.bufferFrames);
    // Takes the largest frame count the device can be asked for. With 512 current, a range up to
    // 4096 and no granted size, this gives 4096; the clamp below caps it at 65536.
    double maxFrames = std::max<double>(dev.spec.bufferFrames, dev.spec.bufferFrameRange.maximum);
    if (dev.spec.grantedBufferFrames) maxFrames = std::max<double>(maxFrames, *dev.spec.grantedBufferFrames);
    dev.maxFrames = static_cast<std::uint32_t>(std::clamp(maxFrames, 1.0, 65536.0));
    // Counting at least one channel keeps the array from being empty on a device without channels.
    dev.mix.assign(static_cast<std::size_t>(dev.maxFrames) * std::max<std::uint32_t>(dev.outputChannels, 1), 0.0f);
    dev.input.assign(static_cast<std::size_t>(dev.maxFrames) * std::max<std::uint32_t>(dev.inputChannels, 1), 0.0f);
    if (dev.planarInput) {
        // Each channel gets a stretch of maxFrames samples, so channel 2 begins at 2 * maxFrames.
        // The pointers hold because input is not resized after this.
        for (std::uint32_t c = 0; c < dev.inputChannels; ++c)
            dev.inBuffers.push_back(DeviceBuffer{1, 0, dev.input.data() + static_cast<std::size_t>(dev.maxFrames) * c});
    } else {
        // An output device comes here too and gets one entry with 0 channels, which bufferLayout()
        // therefore has to leave out.
        dev.inBuffers.push_back(DeviceBuffer{dev.inputChannels, 0, dev.input.data()});
    }
    // Xorshift would stay at 0 forever, so the lowest bit is forced on. As a result the seeds 6
    // and 7 give the same jitter.
    dev.rng = dev.spec.jitterSeed | 1;
    const AudioObjectID id = dev.id;
    devices_[id] = std::move(d);
    // order_ lists the devices that are present, in order of arrival, while devices_ also keeps
    // those that are gone.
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

void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID device) { defaultOutput_ = device; }

void SimulatedAudioHardware::setCaptureSignal(std::shared_ptr<const SimulatedSignal> signal) {
    // The clock reads this raw pointer without a lock and may still be using the previous signal.
    // signals_ therefore keeps every signal alive, including replaced ones. A null signal makes
    // capture silent.
    captureSignal_.store(signal.get());
    if (signal) signals_.push_back(std::move(signal));
}

void SimulatedAudioHardware::setTapFormat(AudioStreamFormat format) { tapFormat_ = format; }

// Copied into a capture device when it is created, so devices that already exist keep their
// layout.
void SimulatedAudioHardware::setPlanarCapture(bool planar) { planarCapture_ = planar; }

// Index of the input buffer that capture devices created from now on present with a null data
// pointer; an index beyond their buffers has no effect.
void SimulatedAudioHardware::setCaptureBufferWithoutData(std::optional<std::uint32_t> buffer) {
    captureBufferWithoutData_ = buffer;
}

// ---------------------------------------------------------------------------
// Faults and events

void SimulatedAudioHardware::injectFault(SimulatedFault f, AudioStatus status, AudioObjectID object) {
    // Object 0 stands for all objects. Injecting again under the same kind and object replaces the
    // status.
    faults_[{static_cast<int>(f), object}] = status;
}

void SimulatedAudioHardware::clearFaults() { faults_.clear(); }

// An entry for the object itself wins over the general one under 0. The optional keeps an injected
// kOK apart from no fault: the call then returns early with success but an empty result.
std::optional<AudioStatus> SimulatedAudioHardware::fault(SimulatedFault f, AudioObjectID object) const {
    auto it = faults_.find({static_cast<int>(f), object});
    if (it == faults_.end()) it = faults_.find({static_cast<int>(f), 0});
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

// The clock keeps running while stalled: cycles go by and sample time advances, but no proc is
// called.
void SimulatedAudioHardware::stall(AudioObjectID device) {
    if (Device* d = find(device)) d->stalled.store(true);
}

void SimulatedAudioHardware::resume(AudioObjectID device) {
    if (Device* d = find(device)) d->stalled.store(false);
}

// Stops the clock before marking the device as gone, so no proc runs on an absent device. The
// slots are left alone, and the client can still stop and destroy its procs.
void SimulatedAudioHardware::unplug(AudioObjectID device) {
    Device* d = find(device);
    if (!d || !d->present) return;
    stopClock(*d);
    d->present = false;
    d->alive.store(false);
    std::erase(order_, device);
    // The default moves to the earliest added output device that remains. With none left it
    // becomes 0, which defaultOutputDevice() reports as kNoDevice.
    if (defaultOutput_ == device) {
        defaultOutput_ = 0;
        for (AudioObjectID other : order_)
            if (!find(other)->isCapture) {
                defaultOutput_ = other;
                break;
            }
    }
    notifyAlive(device);
    notifyDeviceList();
}

// Brings the device back under a new id with the rate, buffer size and volume and mute values it
// had last. Its procs, recording and role as default do not come along. An unknown, present or
// capture device gives 0.
AudioObjectID SimulatedAudioHardware::replug(AudioObjectID unplugged) {
    Device* old = find(unplugged);
    if (!old || old->present || old->isCapture) return 0;
    auto d = std::make_unique<Device>();
    d->spec = old->spec;
    // spec keeps the initial rate and buffer size while the atomics carry the current ones, so
    // these two are copied separately.
    d->spec.nominalRate = old->nominalRate.load();
    d->spec.bufferFrames = old->bufferFrames.load();
    const AudioObjectID id = install(std::move(d));
    notifyDeviceList();
    return id;
}

// The device stays listed and answers property calls, but while it is not alive its procs are not
// called and startDevice() returns kIO.
void SimulatedAudioHardware::setAlive(AudioObjectID device, bool alive) {
    Device* d = find(device);
    if (!d || !d->present) return;
    d->alive.store(alive);
    notifyAlive(device);
}

void SimulatedAudioHardware::setRateChangeBehaviour(AudioObjectID device, SimulatedDeviceSpec::RateChange b) {
    if (Device* d = find(device)) d->spec.rateChange = b;
}

// Posts one task per listener instead of calling it here, so callbacks do not run in the middle of
// the change that caused them. The task looks its listener up again, which skips one removed in
// the meantime, and the weak pointer covers the hardware being gone by then.
void SimulatedAudioHardware::notifyDeviceList() {
    std::weak_ptr<ListenerTable> weak = listeners_;
    for (const auto& [id, l] : listeners_->entries) {
        if (l.device != 0) continue;
        executor_.post([weak, id = id] {
            auto table = weak.lock();
            if (!table) return;
            auto it = table->entries.find(id);
            if (it == table->entries.end()) return;
            // Called through a copy, because a callback that removes its own listener would
            // otherwise destroy the function while it runs.
            auto callback = it->second.callback;
            callback();
        });
    }
}

// Works like notifyDeviceList() for the listeners of one device; entries stored under device 0 are
// those of the device list.
void SimulatedAudioHardware::notifyAlive(AudioObjectID device) {
    std::weak_ptr<ListenerTable> weak = listeners_;
    for (const auto& [id, l] : listeners_->entries) {
        if (l.device != device) continue;
        executor_.post([weak, id = id] {
            auto table = weak.lock();
            if (!table) return;
            auto it = table->entries.find(id);
            if (it == table->entries.end()) return;
            auto callback = it->second.callback;
            callback();
        });
    }
}

// ---------------------------------------------------------------------------
// Observation

void SimulatedAudioHardware::setRecording(AudioObjectID device, std::size_t capacityFrames, bool ring) {
    // The lines below replace arrays that a running cycle writes to without a lock, so a recording
    // has to be set up before the device is started.
    Device* d = find(device);
    if (!d) return;
    const std::size_t channels = std::max<std::uint32_t>(d->outputChannels, 1);
    d->rec.assign(capacityFrames * channels, 0.0f);
    d->recCapacity = capacityFrames;
    d->recRing = ring;
    // The smallest possible block decides how many block entries are needed. For 48000 frames and
    // a smallest block of 64 that is 750, plus 2 for blocks that lie only partly in the kept
    // range.
    const double minBlock = std::max(1.0, std::min<double>(d->spec.bufferFrameRange.minimum, d->effectiveFrames()));
    d->recBlocks.assign(static_cast<std::size_t>(static_cast<double>(capacityFrames) / minBlock) + 2, {});
    d->recFrames.store(0);
    d->recBlockCount.store(0);
    d->recDropped.store(0);
}

// Copies the recording out in time order with frames renumbered from 0, whichever way it lies in
// the ring. A device that is unplugged can still be read; an unknown one gives an empty result.
SimulatedRecording SimulatedAudioHardware::recording(AudioObjectID device) const {
    SimulatedRecording r;
    Device* d = find(device);
    if (!d) return r;
    r.channels = d->outputChannels;
    r.nominalRate = d->nominalRate.load();
    // One entry per output channel: the latency of the device plus that of the stream the channel
    // belongs to.
    for (std::size_t s = 0; s < d->spec.outputStreams.size(); ++s)
        for (std::uint32_t c = 0; c < d->spec.outputStreams[s].channels; ++c)
            r.channelLatencyFrames.push_back(d->spec.latencyFrames + d->spec.outputStreams[s].latencyFrames);
    // These loads pair with the release stores in runCycle(), so the samples and block entries
    // counted here are visible. Reading the frame count first means that the block count read next
    // covers at least those frames.
    const std::uint64_t written = d->recFrames.load(std::memory_order_acquire);
    const std::uint64_t blocks = d->recBlockCount.load(std::memory_order_acquire);
    r.droppedFrames = d->recDropped.load();
    if (d->recCapacity == 0 || r.channels == 0) return r;
    const std::size_t ch = r.channels;
    std::uint64_t first = 0;
    std::uint64_t count = written;
    // With a capacity of 1000 and 2500 frames written, the kept range starts at frame 1500, and
    // the oldest sample lies at 1500 % 1000 = 500.
    if (d->recRing && written > d->recCapacity) {
        first = written - d->recCapacity;
        count = d->recCapacity;
    }
    r.samples.resize(static_cast<std::size_t>(count) * ch);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t src = static_cast<std::size_t>((first + i) % d->recCapacity) * ch;
        std::memcpy(&r.samples[static_cast<std::size_t>(i) * ch], &d->rec[src], ch * sizeof(float));
    }
    const std::uint64_t blockCap = d->recBlocks.size();
    const std::uint64_t firstBlock = blocks > blockCap ? blocks - blockCap : 0;
    for (std::uint64_t b = firstBlock; b < blocks; ++b) {
        SimulatedRecordedBlock blk = d->recBlocks[static_cast<std::size_t>(b % blockCap)];
        // Skips blocks whose samples have all been overwritten.
        if (blk.frame + blk.frames <= first) continue;
        if (blk.frame < first) {  // partly overwritten
            // Shortens the block to its surviving part. A block of 200 frames from 1400 with first
            // = 1500 loses 100 frames, and its sample time and host time move on by the same 100
            // frames.
            const std::uint64_t cut = first - blk.frame;
            blk.frames -= static_cast<std::uint32_t>(cut);
            blk.sampleTime += static_cast<double>(cut);
            blk.outputHostTime += static_cast<std::uint64_t>(std::llround(static_cast<double>(cut) * blk.secondsPerFrame * 1e9));
            blk.frame = first;
        }
        blk.frame -= first;
        r.blocks.push_back(blk);
    }
    return r;
}

// Tells when a recorded frame leaves the given channel. In a block that starts at frame 512 with
// host time 2 s, frame 560 comes 48 frames later, which is 1 ms at 48000 Hz; 96 frames of latency
// add 2 ms, giving 2.003 s.
std::optional<double> SimulatedRecording::presentationSeconds(std::uint64_t frame, std::uint32_t channel) const {
    if (channel >= channelLatencyFrames.size() || !(nominalRate > 0)) return std::nullopt;
    // Finds the first block after the frame, so the one before it is the only candidate. This
    // needs blocks in ascending frame order, as recording() delivers them.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), frame,
                               [](std::uint64_t f, const SimulatedRecordedBlock& b) { return f < b.frame; });
    if (it == blocks.begin()) return std::nullopt;
    --it;
    // The frame lies past the end of its candidate block, so there is no time for it.
    if (frame >= it->frame + it->frames) return std::nullopt;
    return static_cast<double>(it->outputHostTime) * 1e-9 +
           static_cast<double>(frame - it->frame) * it->secondsPerFrame +
           static_cast<double>(channelLatencyFrames[channel]) / nominalRate;
}

std::uint64_t SimulatedAudioHardware::callbackCount(AudioObjectID device) const {
    Device* d = find(device);
    return d ? d->callbacks.load() : 0;
}

double SimulatedAudioHardware::lastSampleTime(AudioObjectID device) const {
    Device* d = find(device);
    return d ? d->lastSampleTime.load() : 0.0;
}

// Nominal rate with the drift applied: 48000 Hz at 100 ppm gives 48004.8 Hz.
double SimulatedAudioHardware::actualRate(AudioObjectID device) const {
    Device* d = find(device);
    return d ? d->nominalRate.load() * (1.0 + d->spec.driftPpm * 1e-6) : 0.0;
}

// True from the first started proc until the last one stops, and so also during a stall.
bool SimulatedAudioHardware::isDeviceRunning(AudioObjectID device) const {
    Device* d = find(device);
    return d && d->clockRunning;
}

// Destroyed capture devices remain in devices_, hence the test for present.
std::size_t SimulatedAudioHardware::liveCaptureDeviceCount() const {
    std::size_t n = 0;
    for (const auto& [id, d] : devices_) n += (d->isCapture && d->present) ? 1 : 0;
    return n;
}

// Counts created as well as running procs, also on unplugged devices, so a proc that was never
// destroyed still shows.
std::size_t SimulatedAudioHardware::liveIOProcCount() const {
    std::size_t n = 0;
    for (const auto& [id, d] : devices_)
        for (const auto& s : d->slots) n += s.state.load() != Device::Free ? 1 : 0;
    return n;
}

// Searches present devices only, in order of arrival, so the earliest added one wins if two share
// a UID.
std::optional<AudioObjectID> SimulatedAudioHardware::deviceWithUID(std::string_view uid) const {
    for (AudioObjectID id : order_)
        if (find(id)->spec.uid == uid) return id;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Lookup

SimulatedAudioHardware::Device* SimulatedAudioHardware::find(AudioObjectID id) const {
    // Finds devices that are gone as well; callers that need a present one use findLive().
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : it->second.get();
}

SimulatedAudioHardware::Device* SimulatedAudioHardware::findLive(AudioObjectID id) const {
    // Tests present and not alive, so a device that setAlive() turned off is still found.
    Device* d = find(id);
    return (d && d->present) ? d : nullptr;
}

SimulatedAudioHardware::Device* SimulatedAudioHardware::streamDevice(AudioObjectID stream, std::size_t* index) const {
    // The owner table keeps the streams of devices that are gone; findLive() sorts those out. The
    // index is written only when a device is returned.
    auto it = streamOwner_.find(stream);
    Device* d = it == streamOwner_.end() ? nullptr : findLive(it->second);
    if (d) *index = static_cast<std::size_t>(std::find(d->streams.begin(), d->streams.end(), stream) - d->streams.begin());
    return d;
}

// ---------------------------------------------------------------------------
// System

AudioResult<std::vector<AudioObjectID>> SimulatedAudioHardware::devices() {
    // The injected fault comes before any other check, here and in the property calls below, so it
    // is reported even for an id that does not exist.
    if (auto f = fault(SimulatedFault::DeviceList, 0)) return {*f, {}};
    return {st::kOK, order_};
}

AudioResult<AudioObjectID> SimulatedAudioHardware::defaultOutputDevice() {
    if (auto f = fault(SimulatedFault::DefaultOutputDevice, 0)) return {*f, 0};
    // Covers a default that was never set, has gone away or names no device.
    if (!findLive(defaultOutput_)) return {st::kNoDevice, 0};
    return {st::kOK, defaultOutput_};
}

AudioResult<AudioObjectID> SimulatedAudioHardware::processObject(std::int32_t pid) {
    if (auto f = fault(SimulatedFault::ProcessObject, 0)) return {*f, 0};
    // Only this process has an object. Any other pid gives kOK with id 0, so the caller has to
    // look at the id and not just the status.
    return {st::kOK, pid == static_cast<std::int32_t>(::getpid()) ? ownProcessObject_ : 0};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addDeviceListListener(AudioListener listener) {
    if (auto f = fault(SimulatedFault::AddDeviceListListener, 0)) return {*f, 0};
    const AudioListenerID id = nextListenerID_++;
    // Device 0 marks a listener for the device list.
    listeners_->entries[id] = Listener{0, std::move(listener)};
    return {st::kOK, id};
}

AudioResult<AudioListenerID> SimulatedAudioHardware::addAliveListener(AudioObjectID device, AudioListener listener) {
    if (auto f = fault(SimulatedFault::AddAliveListener, device)) return {*f, 0};
    if (!findLive(device)) return {st::kNoDevice, 0};
    const AudioListenerID id = nextListenerID_++;
    listeners_->entries[id] = Listener{device, std::move(listener)};
    return {st::kOK, id};
}

AudioStatus SimulatedAudioHardware::removeListener(AudioListenerID id) {
    // Also silences notifications already posted, since their tasks look the listener up before
    // calling it.
    return listeners_->entries.erase(id) ? st::kOK : st::kInvalid;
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
    if (scope == AudioScope::Input) {
        // An output device gives an empty input layout, although inBuffers holds its one entry
        // with 0 channels.
        if (d->isCapture)
            for (const auto& b : d->inBuffers) layout.push_back(b.numberChannels);
    } else {
        for (const auto& s : d->spec.outputStreams) layout.push_back(s.channels);
    }
    return {st::kOK, layout};
}

AudioResult<std::uint32_t> SimulatedAudioHardware::readUInt(AudioObjectID device, AudioUIntProperty property,
                                                            AudioScope) {
    // Uses find() so that IsAlive can answer 0 for an unplugged device; the other properties check
    // present themselves and return kNoDevice.
    Device* d = find(device);
    switch (property) {
        case AudioUIntProperty::IsAlive:
            if (auto f = fault(SimulatedFault::IsAlive, device)) return {*f, 0};
            if (!d) return {st::kNoDevice, 0};
            return {st::kOK, (d->present && d->alive.load()) ? 1u : 0u};
        case AudioUIntProperty::BufferFrameSize:
            if (auto f = fault(SimulatedFault::BufferFrameSize, device)) return {*f, 0};
            if (!d || !d->present) return {st::kNoDevice, 0};
            // Reports the size the cycles will really use, which differs from the last accepted
            // request when the spec grants a fixed size.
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
    // maxFrames is checked too, because the arrays were sized from it at install and do not grow.
    if (frames < r.minimum || frames > r.maximum || frames > d->maxFrames) return st::kInvalid;
    // The value is stored before the generation is raised, so a cycle that sees the new generation
    // also reads the new size.
    d->bufferFrames.store(frames);
    d->configGen.fetch_add(1);
    return st::kOK;
}

AudioResult<double> SimulatedAudioHardware::nominalSampleRate(AudioObjectID device, AudioScope) {
    if (auto f = fault(SimulatedFault::NominalSampleRate, device)) return {*f, 0.0};
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0.0};
    return {st::kOK, d->nominalRate.load()};
}

// kOK means that the request was accepted, not that the rate has changed: AcceptIgnore leaves it
// as it was, and a delay applies it later. Refuse fails whatever the rate.
AudioStatus SimulatedAudioHardware::setNominalSampleRate(AudioObjectID device, double rate) {
    if (auto f = fault(SimulatedFault::SetNominalSampleRate, device)) return *f;
    Device* d = findLive(device);
    if (!d) return st::kNoDevice;
    using RC = SimulatedDeviceSpec::RateChange;
    if (d->spec.rateChange == RC::Refuse) return st::kUnsupported;
    if (!std::isfinite(rate) || !rateSupported(d->spec.availableRates, rate)) return st::kInvalid;
    if (d->spec.rateChange == RC::AcceptIgnore) return st::kOK;
    if (d->spec.rateChangeDelayNanos <= 0) {
        applyRate(device, rate);
    } else {
        // The weak pointer serves as a sign of life: the delayed task touches this object only
        // while the listener table still exists.
        std::weak_ptr<ListenerTable> token = listeners_;
        executor_.postAfter(std::chrono::nanoseconds(d->spec.rateChangeDelayNanos), [this, token, device, rate] {
            if (token.lock()) applyRate(device, rate);
        });
    }
    return st::kOK;
}

void SimulatedAudioHardware::applyRate(AudioObjectID device, double rate) {
    // Looked up again because the device may have been unplugged during the delay.
    Device* d = findLive(device);
    if (!d) return;
    d->nominalRate.store(rate);
    d->configGen.fetch_add(1);
    // With this option a rate change also ends a stall.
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
    // Faults of the stream calls are looked up by stream id, so one injected for the device's id
    // does not match here.
    if (auto f = fault(SimulatedFault::StreamStartingChannel, stream)) return {*f, 0};
    std::size_t idx = 0;
    Device* d = streamDevice(stream, &idx);
    if (!d) return {st::kNoDevice, 0};
    // Callers count channels from 1 while streamStart counts from 0: starts of 0 and 2 are
    // reported as 1 and 3.
    return {st::kOK, d->streamStart[idx] + 1};
}

AudioResult<AudioStreamFormat> SimulatedAudioHardware::streamFormat(AudioObjectID stream) {
    if (auto f = fault(SimulatedFault::StreamFormat, stream)) return {*f, {}};
    std::size_t idx = 0;
    Device* d = streamDevice(stream, &idx);
    if (!d) return {st::kNoDevice, {}};
    // The rate belongs to the device, so a change shows in all its streams at once.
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
    // An existing output device gets kUnsupported, which keeps it apart from an absent one.
    if (!d->isCapture) return {st::kUnsupported, {}};
    return {st::kOK, AudioStreamFormat{d->nominalRate.load(), d->inputChannels}};
}

bool SimulatedAudioHardware::hasVolume(AudioObjectID device, std::uint32_t element) {
    Device* d = findLive(device);
    // Elements 0 to 2 have a place in the spec, and an empty optional there means that the element
    // has no such control.
    return d && element < 3 && d->spec.volume[element].has_value();
}

AudioResult<bool> SimulatedAudioHardware::isVolumeSettable(AudioObjectID device, std::uint32_t element) {
    if (auto f = fault(SimulatedFault::VolumeSettable, device)) return {*f, false};
    if (!hasVolume(device, element)) return {st::kUnsupported, false};
    // hasVolume() has established that the device exists and the control is filled, so both are
    // used here without another test.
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
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(value >= 0.0f && value <= 1.0f)) return st::kInvalid;
    control.value = value;
    return st::kOK;
}

bool SimulatedAudioHardware::hasMute(AudioObjectID device, std::uint32_t element) {
    Device* d = findLive(device);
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
    // The value is stored as a float, and anything other than 0 reads as muted.
    return {st::kOK, find(device)->spec.mute[element]->value != 0.0f ? 1u : 0u};
}

AudioStatus SimulatedAudioHardware::setMute(AudioObjectID device, std::uint32_t element, std::uint32_t value) {
    if (auto f = fault(SimulatedFault::SetMute, device)) return *f;
    if (!hasMute(device, element)) return st::kUnsupported;
    auto& control = *find(device)->spec.mute[element];
    if (!control.settable) return st::kUnsupported;
    // Any nonzero value is stored as 1, so mute() gives back 1 after a 5 was set.
    control.value = value != 0 ? 1.0f : 0.0f;
    return st::kOK;
}

// ---------------------------------------------------------------------------
// I/O

AudioResult<AudioIOProcID> SimulatedAudioHardware::createIOProc(AudioObjectID device, AudioIOBlock block) {
    if (auto f = fault(SimulatedFault::CreateIOProc, device)) return {*f, 0};  // kOK: accepted, but no id
    Device* d = findLive(device);
    if (!d) return {st::kNoDevice, 0};
    // An empty block is refused here because runCycle() calls the block without testing it.
    if (!block) return {st::kInvalid, 0};
    for (auto& slot : d->slots) {
        if (slot.state.load() != Device::Free) continue;
        slot.id = nextProcID_++;
        slot.block = std::move(block);
        // Allocated now for the largest possible cycle, so the cycle itself only has to fill it.
        slot.scratch.assign(static_cast<std::size_t>(d->maxFrames) * std::max<std::uint32_t>(d->outputChannels, 1), 0.0f);
        slot.buffers.assign(d->spec.outputStreams.size(), DeviceBuffer{});
        for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
            slot.buffers[s].numberChannels = d->spec.outputStreams[s].channels;
            // Streams lie one after another, each interleaved with room for maxFrames frames. With
            // a maximum of 4096, a stream starting at channel 2 begins at sample 8192.
            slot.buffers[s].data = slot.scratch.data() + static_cast<std::size_t>(d->maxFrames) * d->streamStart[s];
        }
        // Set last, when the slot is complete. The clock may be running for another proc, but it
        // passes this one over until startDevice().
        slot.state.store(Device::Created);
        return {st::kOK, slot.id};
    }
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
    // Starting a running proc again succeeds without raising runningProcs, so one stop is enough
    // to balance it.
    if (slot.state.load() == Device::Running) return st::kOK;
    slot.state.store(Device::Running);
    ++d->runningProcs;
    // The first proc starts the clock; later ones join the running clock at a cycle of their own
    // device.
    if (!d->clockRunning) startClock(*d);
    return st::kOK;
}

AudioStatus SimulatedAudioHardware::stopDevice(AudioObjectID device, AudioIOProcID proc) {
    // Uses find() so that a proc can also be stopped on an unplugged device; the call does its
    // work and then returns kNoDevice.
    Device* d = find(device);
    if (!d) return st::kNoDevice;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    auto& slot = d->slots[*idx];
    if (slot.state.load() == Device::Running) {
        // The state changes first and the wait follows: a cycle in progress may still be calling
        // the block, while later cycles skip the slot. When the wait ends, the block is no longer
        // in use.
        slot.state.store(Device::Created);
        --d->runningProcs;
        waitOutsideCycle(*d);
        if (d->runningProcs == 0) stopClock(*d);
    }
    // Checked only after the stop has been carried out, so an injected failure does not leave the
    // proc running.
    if (auto f = fault(SimulatedFault::StopDevice, device)) return *f;
    return d->present ? st::kOK : st::kNoDevice;
}

AudioStatus SimulatedAudioHardware::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
    Device* d = find(device);
    if (!d) return st::kNoDevice;
    const auto idx = d->slotIndex(proc);
    if (!idx) return st::kInvalid;
    auto& slot = d->slots[*idx];
    // Waits for a cycle in progress, which is what allows the block to be cleared below. The
    // status is ignored, since the slot is stopped even when an injected fault is returned.
    if (slot.state.load() == Device::Running) stopDevice(device, proc);
    slot.block = nullptr;
    slot.id = 0;
    slot.state.store(Device::Free);
    // The proc is already gone at this point; the fault changes only the status that is returned.
    if (auto f = fault(SimulatedFault::DestroyIOProc, device)) return *f;
    return st::kOK;
}

// ---------------------------------------------------------------------------
// System capture

AudioResult<AudioObjectID> SimulatedAudioHardware::createSystemTap(const SystemTapDescription& description) {
    // Recorded before the fault check, so the description of a refused request can be seen too.
    lastTap_ = description;
    if (auto f = fault(SimulatedFault::CreateSystemTap, 0)) return {*f, 0};
    const AudioObjectID id = newObjectID();
    ++tapCounter_;
    std::string uid = "sim-tap-" + std::to_string(tapCounter_);
    taps_[id] = Tap{std::move(uid), description.muted};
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
    // Keeps the count in step with createSystemTap(), which raised it for muted taps only.
    if (it->second.muted) --mutedTaps_;
    taps_.erase(it);
    return st::kOK;
}

AudioResult<AudioObjectID> SimulatedAudioHardware::createCaptureDevice(const CaptureDeviceDescription& description) {
    lastCaptureDevice_ = description;
    if (auto f = fault(SimulatedFault::CreateCaptureDevice, 0)) return {*f, 0};
    // At least one tap is needed, and each one listed must match the UID of a tap that exists now.
    if (description.taps.empty()) return {st::kInvalid, 0};
    for (const auto& t : description.taps) {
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
    // Starts from a copy of the clock device's spec, so the capture device has the same drift,
    // jitter and buffer limits. The current rate and buffer size come from the atomics, since the
    // spec holds only the initial ones.
    d->spec = clockDevice->spec;
    d->spec.uid = description.uid;
    d->spec.name = description.name;
    d->spec.nominalRate = clockDevice->nominalRate.load();
    d->spec.bufferFrames = clockDevice->bufferFrames.load();
    // Replaces the copied streams by a single two-channel stream without latency of its own.
    // Volume and mute controls are dropped, and rate changes are refused.
    d->spec.outputStreams = {SimulatedStreamSpec{2, 0}};
    d->spec.volume = {};
    d->spec.mute = {};
    d->spec.rateChange = SimulatedDeviceSpec::RateChange::Refuse;
    d->isCapture = true;
    // Set before install(), which sizes the input array and lays out its buffers from these two
    // fields.
    d->inputChannels = tapFormat_.channelsPerFrame;
    d->planarInput = planarCapture_;
    const AudioObjectID id = install(std::move(d));
    Device& installed = *find(id);
    // Only the pointer is removed: the buffer keeps its channel count, and the cycle still reports
    // a byte size for it. With interleaved capture there is one buffer, so only index 0 has an
    // effect.
    if (captureBufferWithoutData_ && *captureBufferWithoutData_ < installed.inBuffers.size())
        installed.inBuffers[*captureBufferWithoutData_].data = nullptr;
    notifyDeviceList();
    return {st::kOK, id};
}

AudioStatus SimulatedAudioHardware::destroyCaptureDevice(AudioObjectID device) {
    Device* d = find(device);
    if (!d || !d->isCapture || !d->present) return st::kNoDevice;
    // The clock has to end before the blocks are cleared, because a cycle could be calling one of
    // them.
    stopClock(*d);
    // Frees every slot, whether or not the client destroyed its procs; stopping or destroying one
    // of them afterwards returns kInvalid.
    for (auto& slot : d->slots) {
        slot.state.store(Device::Free);
        slot.block = nullptr;
    }
    d->runningProcs = 0;
    d->present = false;
    d->alive.store(false);
    std::erase(order_, device);
    notifyDeviceList();
    return st::kOK;
}

// ---------------------------------------------------------------------------
// Device clocks

void SimulatedAudioHardware::startClock(Device& d) {
    d.clockRunning = true;
    d.configGen.fetch_add(1);  // the first cycle re-bases the clock at its own time
    if (manual_) {
        scheduleVirtual(d, clock_.monotonicNanos());
    } else {
        // An earlier stopClock() leaves quit set, and a new thread would end at once without this.
        d.quit.store(false);
        d.thread = std::thread([this, &d] { threadLoop(d); });
    }
}

void SimulatedAudioHardware::stopClock(Device& d) {
    if (!d.clockRunning) return;
    // Cleared first: when a proc stops its device inside a virtual cycle, the timer has already
    // fired, and this flag is what keeps scheduleVirtual() from planning another cycle.
    d.clockRunning = false;
    if (manual_) {
        if (d.timer) manual_->cancel(d.timer);
        d.timer = 0;
    } else {
        d.quit.store(true);
        // The thread looks at quit only between cycles, so the join can take until the next cycle
        // is due.
        if (d.thread.joinable()) d.thread.join();
    }
}

// Returns once the cycle that was in progress is over. An odd count such as 7 means one is
// running, and any other value means it has ended. Slot states and the count use sequentially
// consistent order: either this call sees the cycle, or the cycle sees the changed state. In real
// time a proc must not get here from inside its own cycle, as it would wait for itself.
void SimulatedAudioHardware::waitOutsideCycle(Device& d) {
    if (manual_ || !d.thread.joinable()) return;
    const std::uint64_t e = d.cycleEpoch.load();
    if ((e & 1u) == 0) return;
    while (d.cycleEpoch.load() == e) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void SimulatedAudioHardware::scheduleVirtual(Device& d, std::int64_t at) {
    d.timer = manual_->scheduleAt(
        at,
        [this, &d, at] {
            // This timer has fired, so stopClock() must not try to cancel it.
            d.timer = 0;
            // Passes on the planned time instead of reading the clock, so each cycle starts from
            // its exact due time.
            const std::int64_t next = runCycle(d, at);
            if (d.clockRunning) scheduleVirtual(d, next);
        },
        ManualExecutor::Lane::Realtime);
}

void SimulatedAudioHardware::threadLoop(Device& d) {
    // From here on t is the planned time of a cycle, not the time of waking. A late wake-up
    // therefore does not shift later cycles, and overdue ones follow each other without sleeping.
    std::int64_t t = clock_.monotonicNanos();
    while (!d.quit.load(std::memory_order_acquire)) {
        const std::int64_t next = runCycle(d, t);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(next / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(next % 1'000'000'000);
        // A signal can end the sleep early. The deadline is absolute, so sleeping again with the
        // same value does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        t = next;
    }
}

// One I/O cycle at the device's ideal time `now`; returns the time of the next one.
std::int64_t SimulatedAudioHardware::runCycle(Device& d, std::int64_t now) {
    const std::uint64_t gen = d.configGen.load();
    // Something changed, so a new epoch starts at this cycle. Sample time goes on from nextSample,
    // which keeps it continuous when the rate or buffer size changes.
    if (gen != d.seenGen) {
        d.seenGen = gen;
        d.runRate = d.nominalRate.load() * (1.0 + d.spec.driftPpm * 1e-6);
        d.runFrames = d.effectiveFrames();
        d.epochNanos = now;
        d.epochSample = d.nextSample;
        d.cycle = 0;
    }
    const std::uint32_t frames = d.runFrames;
    const double period = 1.0 / d.runRate;
    // With an epoch at sample 0 and 512 frames per cycle, cycle 3 starts at sample 1536.
    const double sampleTime = d.epochSample + static_cast<double>(d.cycle) * frames;

    // A stalled or dead device skips the procs but still counts the cycle below, so after a resume
    // the sample time has moved on by the cycles missed.
    if (d.alive.load(std::memory_order_relaxed) && !d.stalled.load(std::memory_order_relaxed)) {
        realtime::RealtimeScope realtimeScope;
        d.cycleEpoch.fetch_add(1);  // odd: inside a cycle
        const double nominal = d.nominalRate.load(std::memory_order_relaxed);
        std::uint32_t flags = AudioTimeStamp::kSampleTimeValid | AudioTimeStamp::kHostTimeValid;
        if (d.spec.rateScalarValid) flags |= AudioTimeStamp::kRateScalarValid;
        // The ratio of real to nominal rate, 1.0001 at 100 ppm.
        const double scalar = d.runRate / nominal;
        // A time before the clock's origin has no host time.
        const auto stamp = [&](double offsetSeconds) {
            // Each stamp draws its own jitter. It alters only the host time that is reported; the
            // schedule and the sample time stay exact.
            const double j = nextJitter(d.rng, d.spec.jitterSeconds);
            const std::int64_t t = now + std::llround((offsetSeconds + j) * 1e9);
            return t > 0 && d.spec.hostTimeValid ? AudioTimeStamp{sampleTime, static_cast<std::uint64_t>(t), scalar, flags}
                         : AudioTimeStamp{sampleTime, 0, scalar, flags & ~AudioTimeStamp::kHostTimeValid};
        };
        const AudioTimeStamp nowTs{sampleTime, static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)), scalar,
                                   flags};
        // Output plays one buffer and the safety offset after now: 512 + 48 frames at 48000 Hz are
        // about 11.67 ms.
        const AudioTimeStamp outTs = stamp((frames + d.spec.safetyOffsetFrames) * period);
        // The input was captured one buffer earlier, about 10.67 ms for 512 frames at 48000 Hz.
        const AudioTimeStamp inTs = stamp(-static_cast<double>(frames) * period);

        AudioIOCycle cycle;
        cycle.now = &nowTs;
        if (d.isCapture) {
            const SimulatedSignal* signal = captureSignal_.load(std::memory_order_acquire);
            if (d.planarInput) {
                for (std::uint32_t c = 0; c < d.inputChannels; ++c) {
                    DeviceBuffer& b = d.inBuffers[c];
                    // The size is reported for a buffer without data too, so a proc has to test
                    // the pointer and not only the size.
                    b.dataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
                    if (b.data == nullptr) continue;
                    for (std::uint32_t i = 0; i < frames; ++i)
                        b.data[i] = signal ? signal->sample(static_cast<std::int64_t>(sampleTime) + i, c, nominal) : 0.0f;
                }
            } else {
                const std::size_t n = static_cast<std::size_t>(frames) * d.inputChannels;
                if (d.inBuffers[0].data != nullptr) {
                    if (signal) {
                        // Renders into input, which is the memory that inBuffers[0] points to.
                        signal->render(static_cast<std::int64_t>(sampleTime), d.input.data(), frames,
                                       d.inputChannels, nominal);
                    } else {
                        std::fill_n(d.input.data(), n, 0.0f);
                    }
                }
                d.inBuffers[0].dataByteSize = static_cast<std::uint32_t>(n * sizeof(float));
            }
            cycle.input = std::span<const DeviceBuffer>(d.inBuffers);
            cycle.inputTime = &inTs;
        }
        cycle.outputTime = &outTs;

        const std::size_t ch = d.outputChannels;
        // Cleared in each cycle because the procs' output is added to it.
        std::fill_n(d.mix.data(), static_cast<std::size_t>(frames) * ch, 0.0f);
        bool ran = false;
        for (auto& slot : d.slots) {
            // Read after cycleEpoch has become odd, an order that waitOutsideCycle() depends on.
            if (slot.state.load() != Device::Running) continue;
            for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
                auto& b = slot.buffers[s];
                // Set in each cycle because the frame count can change. The samples are cleared
                // too, so a proc that writes nothing is silent instead of repeating its last
                // buffer.
                b.dataByteSize = static_cast<std::uint32_t>(frames * b.numberChannels * sizeof(float));
                std::fill_n(b.data, static_cast<std::size_t>(frames) * b.numberChannels, 0.0f);
            }
            cycle.output = std::span<DeviceBuffer>(slot.buffers);
            slot.block(cycle);
            ran = true;
            // Adds each stream at its place in the interleaved mix, without limiting the sum. With
            // two stereo streams, frame 1 of the second stream's first channel goes from b.data[2]
            // to mix[1 * 4 + 2 + 0] = mix[6].
            for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
                const auto& b = slot.buffers[s];
                const std::size_t start = d.streamStart[s];
                for (std::uint32_t i = 0; i < frames; ++i)
                    for (std::uint32_t c = 0; c < b.numberChannels; ++c)
                        d.mix[i * ch + start + c] += b.data[static_cast<std::size_t>(i) * b.numberChannels + c];
            }
        }
        // Without a running proc the cycle counts as no callback and records nothing.
        if (ran) {
            d.callbacks.fetch_add(1, std::memory_order_relaxed);
            d.lastSampleTime.store(sampleTime, std::memory_order_relaxed);
            if (d.recCapacity > 0 && ch > 0) {
                const std::uint64_t written = d.recFrames.load(std::memory_order_relaxed);
                std::uint32_t keep = frames;
                if (!d.recRing) {
                    // A linear recording stops when full: with room for 1000 frames and 900
                    // written, a cycle of 512 keeps 100 and counts 412 as dropped.
                    const std::uint64_t room = d.recCapacity > written ? d.recCapacity - written : 0;
                    keep = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, room));
                    if (keep < frames) d.recDropped.fetch_add(frames - keep, std::memory_order_relaxed);
                } else if (written + frames > d.recCapacity) {
                    // A ring keeps the new frames and counts the old ones they replace. At 900 of
                    // 1000 a cycle of 512 overwrites 412; at 1412 the excess is 924, and the
                    // minimum limits it to the 512 of this cycle.
                    const std::uint64_t over = written + frames - d.recCapacity;
                    d.recDropped.fetch_add(std::min<std::uint64_t>(over, frames), std::memory_order_relaxed);
                }
                for (std::uint32_t i = 0; i < keep; ++i) {
                    const std::size_t dst = static_cast<std::size_t>((written + i) % d.recCapacity) * ch;
                    std::memcpy(&d.rec[dst], &d.mix[static_cast<std::size_t>(i) * ch], ch * sizeof(float));
                }
                if (keep > 0) {
                    const std::uint64_t b = d.recBlockCount.load(std::memory_order_relaxed);
                    // A linear recording stops adding entries when the table is full, while a ring
                    // reuses the oldest entry.
                    if (d.recRing || b < d.recBlocks.size()) {
                        d.recBlocks[static_cast<std::size_t>(b % d.recBlocks.size())] =
                            SimulatedRecordedBlock{written, keep, sampleTime, outTs.mHostTime, period};
                        // Published after the entry is filled and before the frame count, so
                        // whoever sees the new frames also sees the block they belong to.
                        d.recBlockCount.store(b + 1, std::memory_order_release);
                    }
                    // Stored last with release order, which makes the samples copied above visible
                    // to recording().
                    d.recFrames.store(written + keep, std::memory_order_release);
                }
            }
        }
        d.cycleEpoch.fetch_add(1);  // even: outside
    }

    // Counted for skipped cycles too, which keeps a stalled device on its time grid.
    ++d.cycle;
    d.nextSample = d.epochSample + static_cast<double>(d.cycle) * frames;
    // Computed from the epoch with a single rounding. At 48000 Hz and 512 frames, cycle 3 is due
    // 32,000,000 ns after the epoch; adding up three rounded periods of 10,666,667 ns would
    // already be 1 ns late.
    return d.epochNanos + std::llround(static_cast<double>(d.cycle) * frames * period * 1e9);
}

}  // namespace veltro
