/*
 * Wires controller objects into the plain structs that controls take, so the controls never name
 * the controller classes. Each builder fills its struct with values and with closures that forward
 * a user action to the controller. The closures capture the controller objects by reference, so
 * those objects must outlive every struct built here.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/Widgets/Controls/Core/BusHardwareFaces.hpp"
#include "Views/Widgets/Controls/Core/ProfileFolderImport.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

// The controller's collaborators as the plain controls take them, for every page that places them.
namespace veltro {

// The values are matched to the struct's fields by position alone, so a reordered field must be
// reordered here too. The device list closure spells out its reference return type; without it the
// lambda would return a copy of the vector on each call.
inline BusHardwareFaces busHardwareFaces(ControllerStatus& status, BusEditor& buses) {
    return {status.isProcessing,
            buses.outputBusConfigs,
            [&buses]() -> const std::vector<AudioOutputDevice>& { return buses.deviceManager().devices(); },
            [&buses] { buses.deviceManager().refresh(); },
            [&buses](const AudioOutputDevice& device) { return buses.deviceLabel(device); },
            [&buses](const Uuid& id, const std::string& uid) { return buses.updateBusDevice(id, uid); },
            [&buses](const Uuid& id, std::int64_t offset) { return buses.updateBusDeviceChannelOffset(id, offset); },
            [&buses](const Uuid& id, const OutputBusConfig& before) { return buses.restoreBusOutput(id, before); },
            [&buses](const Uuid& id) { buses.removeBus(id); },
            [&status](const std::string& text) { status.report(text); }};
}

// The completion callback is moved on to the importer, which then owns it.
inline ProfileFolderImport profileFolderImport(ProfileControl& profiles) {
    return {[&profiles](std::function<void(const std::vector<std::string>&)> done) {
                profiles.importProfilesFromUserSelectedFolder(std::move(done));
            },
            [&profiles](const std::string& name, std::string* why) { return profiles.restoreReplacedProfile(name, why); },
            ProfileControl::kDeletedProfileKept,
            [&profiles](const std::string& name) { return profiles.deletedProfileKeptFor(name).has_value(); }};
}

}  // namespace veltro
