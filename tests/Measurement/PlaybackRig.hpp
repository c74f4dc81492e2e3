#pragma once

// The measurement session rig with both bus devices recorded, for tests that
// compare what the devices played.
#include "Measurement/MeasurementSessionRig.hpp"

namespace veltro::testing {

constexpr double kRate = MeasurementSessionRig::kRate;
constexpr double kRoomDelay = MeasuredRoom{}.delaySeconds;

struct PlaybackRig : MeasurementSessionRig {
    PlaybackRig() {
        for (AudioObjectID d : {leftDevice, rightDevice})
            machine.hardware.setRecording(d, static_cast<std::size_t>(kRate * 30), false);
    }
    SimulatedMicrophone& microphone() { return *input.microphone(mic); }
};

}  // namespace veltro::testing
