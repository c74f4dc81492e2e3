#pragma once

#include "Network/Documents/APIReadings.hpp"
#include "Network/NowPlaying/MetadataReceiverDelegate.hpp"
#include "Network/Routes/BusCommands.hpp"
#include "Network/Routes/KeyboardVolumeCommands.hpp"
#include "Network/Routes/MasterCommands.hpp"
#include "Network/Routes/ProcessingCommands.hpp"
#include "Network/Routes/ProfileCommands.hpp"
#include "Network/Routes/WindowCommands.hpp"

namespace veltro {

// How the control server reaches the controller: one interface per route group,
// each implemented by the collaborator that owns its operations, and each owner's
// readings. The readings serve the documents and every route's read-back; the
// measurement routes reach the diagnostics session through them. Every call is
// made on the main thread.
struct LocalAPIGroups {
    APIReadings readings;
    BusCommands* buses = nullptr;
    ProfileCommands* profiles = nullptr;
    ProcessingCommands* processing = nullptr;
    MasterCommands* master = nullptr;
    KeyboardVolumeCommands* keyboardVolume = nullptr;
    WindowCommands* window = nullptr;
    MetadataReceiverDelegate* nowPlaying = nullptr;

    // Every group is there: a server bound to part of a controller answers as if to none.
    bool bound() const {
        return readings.bound() && buses && profiles && processing && master && keyboardVolume && window && nowPlaying;
    }
};

}  // namespace veltro
