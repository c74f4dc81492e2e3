/*
 * Decides whether the outputs need rebuilding: the configurations are reduced to a map from
 * enabled bus to device, and the rebuild callback runs only when that map differs from the
 * previous one.
 */
#include "Audio/Router/BusDeviceRecovery.hpp"

namespace veltro::BusDeviceRecovery {

DeviceMap deviceMap(const std::vector<OutputBusConfig>& configs) {
    DeviceMap current;
    for (const OutputBusConfig& config : configs) {
        // A disabled bus has no entry, so switching one on or off counts as a change.
        if (config.isEnabled) current.insert_or_assign(config.id, config.deviceID);
    }
    return current;
}

bool reconcile(const DeviceMap& previous, const std::vector<OutputBusConfig>& configs,
               const std::function<void()>& rebuild) {
    if (deviceMap(configs) == previous) return false;
    rebuild();
    return true;
}

}  // namespace veltro::BusDeviceRecovery
