#pragma once

// A measurement session on a fake controller over a router running on
// simulated devices, with a simulated microphone hearing the first bus through
// a room, in virtual time; runs the session's operations to their end.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "support/RouterTestRig.hpp"
#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"

namespace veltro::testing {

// What the microphone hears of the first bus.
struct MeasuredRoom {
    std::vector<float> impulseResponse{1.0f};
    double gain = 0.5;
    double delaySeconds = 0.0125;
    double noiseRms = 0.0;
    double micRate = 48000.0;
    double speakerDriftPpm = 0.0;  // the first bus's device clock against the host clock
    double micDriftPpm = 0.0;      // the microphone's clock against the host clock
    double speakerRate = 48000.0;  // the first bus's device
    double sessionRate = 48000.0;  // the system output's, which the capture runs at
};

struct MeasurementSessionRig {
    static constexpr double kRate = 48000.0;
    using Room = MeasuredRoom;

    explicit MeasurementSessionRig(Room room = {}) : roomSpec(std::move(room)) {
        machine.setSine(0.25, 440.0, 660.0);
        if (roomSpec.sessionRate != 48000.0) (void)machine.hardware.setNominalSampleRate(machine.systemOutput, roomSpec.sessionRate);
        controller->buses = {RouterRig::bus("Left", leftDevice), RouterRig::bus("Right", rightDevice)};
        router.start(controller->buses);
        machine.run(router, 0.2);
        session->setController(controller);
        session->setTaskSurroundings(machine.executor, pool);
        MeasurementSessionTestAccess::set(session->selectedBusID(), left().id);
        MeasurementSessionTestAccess::set(session->sweepDurationSecs(), 1.0f);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.name = "Measurement Mic";
        spec.nominalRate = roomSpec.micRate;
        spec.room = {SimulatedRoomPath{"sim:left", roomSpec.impulseResponse, roomSpec.gain, roomSpec.delaySeconds, {0}}};
        spec.noiseRms = roomSpec.noiseRms;
        spec.driftPpm = roomSpec.micDriftPpm;
        mic = input.addDevice(spec);
        session->refreshInputDevices();
        MeasurementSessionTestAccess::set(session->selectedInputDevice(), session->inputDevices().get().front());
        Logger::setSink(log);
    }
    ~MeasurementSessionRig() {
        Logger::setSink(nullptr);
        router.stop();
    }

    OutputBusConfig& left() { return controller->buses[0]; }
    OutputBusConfig& right() { return controller->buses[1]; }

    // Runs `operation` as a started task until it ends; `step` runs after every
    // 10 ms of virtual time. False when it did not end within `limitSeconds`.
    bool run(Task<void> operation, const std::function<void()>& step = {}, double limitSeconds = 40.0) {
        auto done = std::make_shared<bool>(false);
        task = TaskContext::make(machine.executor, pool);
        startTask(finishing(std::move(operation), done), task);
        for (int i = 0; i < static_cast<int>(limitSeconds * 100) && !*done; ++i) {
            machine.executor.advance(std::chrono::milliseconds(10));
            if (i % 5 == 4) router.pollDiagnostics();
            if (step) step();
        }
        return *done;
    }
    bool measure(std::string label = "", bool continueOperation = false, bool allowDifferentBus = false,
                 const std::function<void()>& step = {}) {
        return run(session->runMeasurement(std::move(label), continueOperation, allowDifferentBus), step);
    }

    int errorLogCount(std::string_view prefix) const {
        int n = 0;
        for (const auto& r : log->records())
            if (r.level == LogLevel::Error && r.message.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    Room roomSpec;
    RouterRig machine;
    AudioObjectID leftDevice = machine.addDevice("sim:left", DeviceOptions{.rate = roomSpec.speakerRate,
                                                                                 .driftPpm = roomSpec.speakerDriftPpm});
    AudioObjectID rightDevice = machine.addDevice("sim:right");
    AudioRouter router{machine.hardware};
    SimulatedAudioInput input{machine.hardware};
    std::shared_ptr<FakeController> controller = std::make_shared<FakeController>(router);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    ExecutorWorkerPool pool{machine.executor};
    std::shared_ptr<MemoryLogSink> log = std::make_shared<MemoryLogSink>();
    std::shared_ptr<TaskContext> task;
    AudioObjectID mic = 0;

private:
    static Task<void> finishing(Task<void> operation, std::shared_ptr<bool> done) {
        co_await std::move(operation);
        *done = true;
    }
};

}  // namespace veltro::testing
