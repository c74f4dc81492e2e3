// Tying the bus list to the devices present now.
#include <algorithm>
#include <cassert>

#include "Controller/DspAppState.hpp"

namespace veltro {

// Matches each configured bus to a present device by its stable UID and writes the device's
// current ID into the list, with 0 meaning absent. The other controller code relies on that 0, and
// updateDeviceLossReason() turns it into a set of losses, so resolution has to come first. Both
// run on the main thread.
void DspAppState::resolveDeviceIDs() {
    assert(env_.executor->isMainThread());
    deviceManager_->refresh();
    const std::size_t count = outputBusConfigs.get().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= outputBusConfigs.get().size()) break;  // an observer shortened the list
        const OutputBusConfig& config = outputBusConfigs.get()[i];
        const auto& devices = deviceManager_->devices();
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioOutputDevice& d) { return d.uid == config.deviceUID; });
        const AudioObjectID id = found != devices.end() ? found->id : 0;
        // Copied because config refers into the list, which the mutation and its observers may
        // change before the log line is built.
        const std::string name = config.name;
        const std::string uid = config.deviceUID;
        outputBusConfigs.mutate([&](std::vector<OutputBusConfig>& list) { list[i].deviceID = id; });
        if (id == 0) logger_.error("Device not found: '" + name + "' UID=" + uid);
    }
}

void DspAppState::updateDeviceLossReason(const std::set<Uuid>& previouslyRunning) {
    assert(env_.executor->isMainThread());
    std::set<Uuid> missing;
    std::set<Uuid> enabled;
    for (const auto& config : outputBusConfigs.get()) {
        if (!config.isEnabled) continue;
        enabled.insert(config.id);
        if (config.deviceID == 0) missing.insert(config.id);
    }
    // Losses add up over several changes, in three steps: add, drop what runs, drop what is
    // disabled. If A and B ran and B is unplugged, B is added; once B has an output again, the
    // next step removes it.
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        for (const auto& id : missing)
            if (previouslyRunning.count(id)) losses.insert(id);
    });
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        for (const auto& bus : router_->outputBuses()) losses.erase(bus->config().id);
    });
    unrecoveredDeviceLosses_.mutate([&](std::set<Uuid>& losses) {
        std::erase_if(losses, [&](const Uuid& id) { return !enabled.count(id); });
    });
    processingLifecycle().deviceRecovery(!unrecoveredDeviceLosses_.get().empty());
    lastStopReason.set(processingLifecycle().record().reason);
}

}  // namespace veltro
