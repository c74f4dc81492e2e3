#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Models/OutputBusConfig.hpp"

namespace veltro {

// Decides whether a new list of bus configurations needs the running buses
// rebuilt: only the map from enabled bus to output device counts.
namespace BusDeviceRecovery {

using DeviceMap = std::map<Uuid, std::uint32_t>;

// The map of the enabled configurations, in list order.
DeviceMap deviceMap(const std::vector<OutputBusConfig>& configs);

// Calls rebuild() once and returns true when the configurations' map differs from previous.
bool reconcile(const DeviceMap& previous, const std::vector<OutputBusConfig>& configs,
               const std::function<void()>& rebuild);

}  // namespace BusDeviceRecovery

}  // namespace veltro
