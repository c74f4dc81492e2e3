// Editing one output bus: the list entry first, then its running output.
#include <algorithm>
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "DSP/DspEngineWrapper.hpp"

namespace veltro {

namespace {

constexpr const char* kEnableRefused = "Stop processing before enabling an output that is not running.";
constexpr const char* kPEQRefused = "Invalid EQ settings; the saved and active filters were retained.";
constexpr double kMaxDelayMs = 100.0;
constexpr float kMinLimiterThresholdDb = -24.0f;
constexpr float kMaxLimiterThresholdDb = 0.0f;
// The last resort for checking an EQ: used when the bus has no running output and the capture has
// no tap format yet.
constexpr double kDefaultValidationRate = 48000.0;

// A solo on one bus bears on whether the others are heard, so effective mute is worked out from
// the whole list, not from one entry.
bool anySoloed(const std::vector<OutputBusConfig>& buses) {
    return std::any_of(buses.begin(), buses.end(), [](const OutputBusConfig& b) { return b.isSoloed; });
}

}  // namespace

// The position holds only until the list next changes. Code that has notified observers in between
// must look it up again or check its range.
std::optional<std::size_t> DspAppState::busIndex(const Uuid& id) const {
    const auto& buses = outputBusConfigs.get();
    const auto it = std::find_if(buses.begin(), buses.end(), [&](const OutputBusConfig& b) { return b.id == id; });
    if (it == buses.end()) return std::nullopt;
    return static_cast<std::size_t>(it - buses.begin());
}

std::shared_ptr<OutputBus> DspAppState::runningBus(const Uuid& id) const { return router_->bus(id); }

// The shared path for edits to one entry. An unknown id returns nothing and notifies nobody;
// otherwise observers are notified even if the change wrote an equal value. The index returned was
// found before the change, so an observer that edits the list can leave it out of date.
std::optional<std::size_t> DspAppState::editBus(const Uuid& id, const std::function<void(OutputBusConfig&)>& change) {
    const auto idx = busIndex(id);
    if (!idx) return std::nullopt;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) { change(buses[*idx]); });
    return idx;
}

// Sends the stored volume together with the effective mute, as the running output takes both in
// one call. Without a running output the edit stays in the list only.
void DspAppState::applyBusVolume(std::size_t idx) {
    const auto& buses = outputBusConfigs.get();
    if (idx >= buses.size()) return;  // an observer shortened the list
    const OutputBusConfig& bus = buses[idx];
    const bool muted = bus.isEffectivelyMuted(anySoloed(buses));
    if (auto running = runningBus(bus.id)) running->setVolume(bus.volumeDb, muted);
}

void DspAppState::addBus(const AudioOutputDevice& device) {
    OutputBusConfig bus(device.name, device.uid);
    bus.deviceID = device.id;
    // Taken before the entry is moved into the list, since the selection below still needs it.
    const Uuid id = bus.id;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) { buses.push_back(std::move(bus)); });
    // An existing selection is kept; the new bus is selected only when nothing was.
    if (!selectedBusId.get()) selectedBusId.set(id);
}

void DspAppState::removeBus(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    // Read while the entry still exists: the last step needs a volume to send along with the mute.
    const float volumeDb = outputBusConfigs.get()[*idx].volumeDb;
    outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& buses) {
        std::erase_if(buses, [&](const OutputBusConfig& b) { return b.id == id; });
    });
    // Removing the selected bus selects the first one left, or nothing when the list is now empty.
    // Removing another bus leaves the selection alone.
    if (selectedBusId.get() == id) {
        const auto& rest = outputBusConfigs.get();
        selectedBusId.set(rest.empty() ? std::nullopt : std::optional<Uuid>(rest.front().id));
    }
    // A removed solo must not keep the others silent, and the removed bus's
    // output, which no view shows any more, must not keep playing.
    for (std::size_t i = 0; i < outputBusConfigs.get().size(); ++i) applyBusVolume(i);
    if (auto running = runningBus(id)) running->setVolume(volumeDb, true);
}

void DspAppState::updateBusName(const Uuid& id, const std::string& name) {
    (void)editBus(id, [&](OutputBusConfig& b) { b.name = name; });
}

// While processing runs, the flag can change only on a bus that has a running output, because
// nothing here starts or stops one; updateBusEnabled just sends volume and mute again.
bool DspAppState::canUpdateBusEnabled(const Uuid& id) const { return !isProcessing.get() || runningBus(id) != nullptr; }

void DspAppState::updateBusEnabled(const Uuid& id, bool enabled) {
    if (!busIndex(id)) return;
    if (!canUpdateBusEnabled(id)) {
        errorMessage.set(std::string(kEnableRefused));
        return;
    }
    if (const auto idx = editBus(id, [&](OutputBusConfig& b) { b.isEnabled = enabled; })) applyBusVolume(*idx);
}

void DspAppState::updateBusVolume(const Uuid& id, float db) {
    // NaN and infinity are dropped before they can reach the saved list or the output.
    if (!std::isfinite(db)) return;
    if (const auto idx = editBus(id, [&](OutputBusConfig& b) { b.volumeDb = db; })) applyBusVolume(*idx);
}

void DspAppState::toggleBusMute(const Uuid& id) {
    if (const auto idx = editBus(id, [](OutputBusConfig& b) { b.isMuted = !b.isMuted; })) applyBusVolume(*idx);
}

void DspAppState::updateBusSolo(const Uuid& id, bool soloed) {
    outputBusConfigs.mutate(
        [&](std::vector<OutputBusConfig>& buses) { OutputBusConfig::setSolo(buses, id, soloed); });
    // One solo can change the effective mute of the other buses, so each gets its volume again,
    // not just the one edited.
    for (std::size_t i = 0; i < outputBusConfigs.get().size(); ++i) applyBusVolume(i);
}

void DspAppState::toggleBusSolo(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    updateBusSolo(id, !outputBusConfigs.get()[*idx].isSoloed);
}

void DspAppState::updateBusDelay(const Uuid& id, double ms) {
    // Checked before the clamp, which would let NaN through and turn infinity into the maximum.
    // Finite values are limited: 250 becomes 100 and -5 becomes 0.
    if (!std::isfinite(ms)) return;
    const double delay = std::clamp(ms, 0.0, kMaxDelayMs);
    if (!editBus(id, [&](OutputBusConfig& b) { b.delayMs = delay; })) return;
    if (auto running = runningBus(id)) running->setDelay(delay);
}

// A crossover has no setter of its own on the output, so the whole configuration is applied again.
// At most one of the two calls at the end acts: the first needs a running output, the second needs
// there to be none.
void DspAppState::updateBusCrossover(const Uuid& id, const std::optional<CrossoverConfig>& crossover) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.crossover = crossover; })) return;
    reapplyBusDSP(id);
    retryRefusedBus(id);
}

// The text is checked before anything is stored, so a refusal leaves both the list and the output
// as they were and sets the error message. An unknown id also returns false, but without a
// message.
bool DspAppState::updateBusPEQ(const Uuid& id, const std::string& json) {
    const auto idx = busIndex(id);
    if (!idx) return false;
    const auto running = runningBus(id);
    const auto& tapFormat = router_->capture().tapStreamFormat();
    // Filters are checked at the rate they would run at: an output running at 96000 decides over a
    // tap at 44100, the tap decides when no output runs, and 48000 serves when there is neither.
    const double rate = running ? running->sampleRate() : tapFormat ? tapFormat->sampleRate : kDefaultValidationRate;
    const PEQText text(json);
    if (!outputBusConfigs.get()[*idx].acceptsUserPEQ(text, rate)) {
        errorMessage.set(std::string(kPEQRefused));
        return false;
    }
    (void)editBus(id, [&](OutputBusConfig& b) { b.peqJSON = text; });
    reapplyBusDSP(id);
    retryRefusedBus(id);
    return true;
}

void DspAppState::updateBusPolarity(const Uuid& id, bool inverted) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.polarityInverted = inverted; })) return;
    if (auto running = runningBus(id)) running->setPolarityInverted(inverted);
}

void DspAppState::updateBusLimiter(const Uuid& id, bool enabled, std::optional<float> thresholdDb) {
    const auto idx = busIndex(id);
    if (!idx) return;
    // The stored threshold stands when none is given or the given one is not finite, so the
    // limiter can be switched without losing it. A given value is clamped: 3 becomes 0 and -40
    // becomes -24.
    float threshold = outputBusConfigs.get()[*idx].limiterThresholdDb;
    if (thresholdDb && std::isfinite(*thresholdDb))
        threshold = std::clamp(*thresholdDb, kMinLimiterThresholdDb, kMaxLimiterThresholdDb);
    (void)editBus(id, [&](OutputBusConfig& b) {
        b.limiterEnabled = enabled;
        b.limiterThresholdDb = threshold;
    });
    if (auto running = runningBus(id)) running->setLimiter(enabled, threshold);
}

void DspAppState::updateBusOutputCap(const Uuid& id, std::optional<float> capDb) {
    // An empty cap is a valid value and goes on to the list and the output; only a cap that is
    // present but not finite is dropped.
    if (capDb && !std::isfinite(*capDb)) return;
    if (!editBus(id, [&](OutputBusConfig& b) { b.outputCapDb = capDb; })) return;
    if (auto running = runningBus(id)) running->setOutputCap(capDb);
}

void DspAppState::updateBusChannelRouting(const Uuid& id, ChannelRouting routing) {
    if (!editBus(id, [&](OutputBusConfig& b) { b.channelRouting = routing; })) return;
    if (auto running = runningBus(id)) running->setChannelRouting(routing);
}

// Accepted only while processing is stopped and for a device now in the manager's list. The
// channel offset returns to 0, because the old one was checked against the previous device's
// channels.
bool DspAppState::updateBusDevice(const Uuid& id, const std::string& uid) {
    if (isProcessing.get() || !busIndex(id)) return false;
    const auto& devices = deviceManager_->devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
    if (device == devices.end()) return false;
    // Copied out before the edits notify observers, so the later edits do not depend on an
    // iterator into the manager's list.
    const AudioObjectID deviceID = device->id;
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceUID = uid; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceID = deviceID; });
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceChannelOffset = 0; });
    return true;
}

bool DspAppState::updateBusDeviceChannelOffset(const Uuid& id, std::int64_t offset) {
    if (isProcessing.get() || offset < 0) return false;
    const auto idx = busIndex(id);
    if (!idx) return false;
    const std::string& uid = outputBusConfigs.get()[*idx].deviceUID;
    const auto& devices = deviceManager_->devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
    if (device == devices.end()) return false;
    const auto channels = static_cast<std::int64_t>(device->channelCount);
    // A device that reports no channels is refused even for offset 0.
    if (channels == 0) return false;
    // The offset must leave two channels from its position on: with 8 channels 6 passes and 7 is
    // refused. Offset 0 skips this test, so a device with one channel can still use it.
    if (offset != 0 && offset > channels - 2) return false;
    (void)editBus(id, [&](OutputBusConfig& b) { b.deviceChannelOffset = offset; });
    return true;
}

void DspAppState::reapplyBusDSP(const Uuid& id) {
    const auto idx = busIndex(id);
    if (!idx) return;
    auto running = runningBus(id);
    if (!running) return;
    // A copy, so that what is applied does not change if the list does.
    const OutputBusConfig config = outputBusConfigs.get()[*idx];
    running->applyConfig(config);
    if (const auto& refusal = running->dsp().configurationError()) errorMessage.set(*refusal);
    // Setting the error message may have notified an observer that changed the list, so the index
    // is looked up afresh.
    if (const auto now = busIndex(id)) applyBusVolume(*now);
}

// Only a bus the router refused for its configuration is retried here: it is
// recorded with its device, while one that failed for a passing reason is
// recorded with device 0 and waits for the reconnection.
void DspAppState::retryRefusedBus(const Uuid& id) {
    if (!isProcessing.get() || runningBus(id)) return;
    const auto idx = busIndex(id);
    if (!idx) return;
    const OutputBusConfig config = outputBusConfigs.get()[*idx];
    if (!config.isEnabled) return;
    const auto& resolved = router_->resolvedDevices();
    const auto device = resolved.find(id);
    if (device == resolved.end() || device->second == 0) return;
    const bool started = router_->retryBus(config, isABComparing.get(), anySoloed(outputBusConfigs.get()));
    if (started) {
        // Looked up with find, so a bus without a stall detector does not gain one here.
        if (auto detector = stallDetectors_.find(id); detector != stallDetectors_.end())
            detector->second.restarted(0, env_.clock->uptimeSeconds());
    }
    // Published after a failed retry as well as a successful one, so the shown errors match the
    // router's latest attempt.
    busErrors.set(router_->busStartErrors());
    if (!started) return;
    if (const auto now = busIndex(id)) applyBusVolume(*now);
}

// The coefficients go to the running output only and are not written to the bus's list entry, so
// without a running output the call has no effect.
void DspAppState::loadBusFIR(const Uuid& id, const std::vector<float>& coefficients, std::uint32_t channel) {
    if (!busIndex(id)) return;
    if (auto running = runningBus(id)) (void)running->dsp().loadFIR(coefficients, channel);
}

std::string DspAppState::deviceLabel(const AudioOutputDevice& device) const {
    return device.label(deviceManager_->devices());
}

}  // namespace veltro
