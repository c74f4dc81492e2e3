#pragma once

// A measurement session on a fake controller over a router running on
// simulated devices, with a simulated microphone in a simulated room, in
// virtual time: two buses on their own recorded devices, the system audio a
// sine, and a microphone that hears the left device's first channel after a
// known delay.
#include <memory>

#include "support/RouterTestRig.hpp"
#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/MeasurementSession.hpp"
#include "Platform/Simulated/SimulatedAudioInput.hpp"
#include "Platform/WorkerPool.hpp"

namespace veltro::testing {

constexpr double kRate = 48000.0;
constexpr double kRoomDelay = 0.0125;

struct PlaybackRig {
    RouterRig machine;
    AudioObjectID leftDevice = machine.addDevice("sim:left");
    AudioObjectID rightDevice = machine.addDevice("sim:right");
    AudioRouter router{machine.hardware};
    SimulatedAudioInput input{machine.hardware};
    std::shared_ptr<FakeController> controller = std::make_shared<FakeController>(router);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    ExecutorWorkerPool pool{machine.executor};
    AudioObjectID mic = 0;

    PlaybackRig() {
        machine.setSine(0.25, 440.0, 660.0);
        for (AudioObjectID d : {leftDevice, rightDevice})
            machine.hardware.setRecording(d, static_cast<std::size_t>(kRate * 30), false);
        controller->buses = {RouterRig::bus("Left", leftDevice), RouterRig::bus("Right", rightDevice)};
        router.start(controller->buses);
        machine.run(router, 0.2);
        session->setController(controller);
        session->setTaskSurroundings(machine.executor, pool);
        session->selectedBusID.set(left().id);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.name = "Measurement Mic";
        spec.room = {SimulatedRoomPath{"sim:left", {1.0f}, 0.5, kRoomDelay, {0}}};
        mic = input.addDevice(spec);
        session->refreshInputDevices();
        session->selectedInputDevice.set(session->inputDevices.get().front());
    }
    ~PlaybackRig() { router.stop(); }
    OutputBusConfig& left() { return controller->buses[0]; }
    SimulatedMicrophone& microphone() { return *input.microphone(mic); }
};

}  // namespace veltro::testing
