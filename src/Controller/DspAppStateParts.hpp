/*
 * Holds the controller's collaborators as plain members and wires them together in one
 * constructor. The shared context goes to each of them, and later ones also receive the earlier
 * ones they work with. The volume monitor and the profile store are passed in by reference and are
 * not owned here.
 */
#pragma once

// The controller's collaborators, for DspAppState.cpp and the tests' access
// (DspAppStateTestAccess); nothing else includes it.
#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Core/ControllerSettings.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Controller/Profiles/WorkingSetKeeper.hpp"

namespace veltro {

// Made in this order, each from those before it; gone in the reverse order.
struct DspAppState::Parts {
    // Members are initialised in the order of their declarations, whatever the order of this list.
    // A new collaborator must therefore be declared below everything it is given.
    Parts(ControllerContext& ctx, VolumeMonitor& volumeMonitor, ProfileManager& store)
        : settings(ctx),
          master(ctx),
          buses(ctx, master),
          stalls(ctx, settings),
          meters(ctx),
          processing(ctx, {settings, master, buses, stalls, meters, volumeMonitor}),
          tick(ctx, stalls, processing, meters),
          profiles(ctx, {store, master, buses, processing}),
          workingSet(ctx, buses, profiles),
          window(ctx),
          launch(ctx, {settings, master, buses, stalls, meters, processing, tick, profiles, window, volumeMonitor, store,
                       workingSet}),
          nowPlaying(ctx, buses) {}

    ControllerSettings settings;
    MasterControl master;
    BusEditor buses;
    StallMonitor stalls;
    Meters meters;
    ProcessingControl processing;
    ProcessingTick tick;
    ProfileControl profiles;
    WorkingSetKeeper workingSet;
    OperatorWindow window;
    // Takes every collaborator above it, so it has to stay below them all.
    LaunchSequence launch;
    NowPlayingFollower nowPlaying;
};

}  // namespace veltro
