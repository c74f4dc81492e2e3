#pragma once

#include <cstdint>
#include <map>

namespace veltro {

// Decides whether a new list of bus configurations needs the running buses
// rebuilt: only the map from enabled bus identifier to output device counts.
namespace BusDeviceRecovery {

// Configs: a range of bus configurations with `id`, `deviceID` and `isEnabled`.
// Calls rebuild() once and returns true when the map differs from previous.
template <class Id, class Configs, class Rebuild>
bool reconcile(const std::map<Id, std::uint32_t>& previous, const Configs& configs, Rebuild&& rebuild) {
    std::map<Id, std::uint32_t> current;
    for (const auto& config : configs) {
        if (config.isEnabled) current.insert_or_assign(config.id, config.deviceID);
    }
    if (current == previous) return false;
    rebuild();
    return true;
}

}  // namespace BusDeviceRecovery

}  // namespace veltro
