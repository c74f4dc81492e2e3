#pragma once

// The room the bus-sweep tests measure: "Sub" low-passed and "Mains" high-passed
// at 80 Hz (a third bus, "Mid", between them when asked), Mains with an EQ band,
// heard by one microphone with Mains 3 dB quieter in the room.
#include <memory>
#include <string>
#include <vector>

#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"

namespace veltro::testing {

inline constexpr double kSweepRoomMainsGain = 0.70794578;  // -3 dB
inline constexpr const char* kSweepRoomMainsEQ = R"([{"type":"peaking","freq":1000,"q":1,"gain":-2}])";

inline OutputBusConfig crossedBus(const std::string& name, const std::string& uid, CrossoverConfig::FilterType type) {
    OutputBusConfig bus(name, uid);
    bus.crossover = CrossoverConfig{type, 80.0f, 4};
    return bus;
}

// On the devices "sim:sub", "sim:mid" and "sim:mains".
inline std::vector<OutputBusConfig> sweepRoomBuses(bool withMiddle) {
    std::vector<OutputBusConfig> buses{crossedBus("Sub", "sim:sub", CrossoverConfig::FilterType::lowPass)};
    if (withMiddle) buses.push_back(OutputBusConfig("Mid", "sim:mid"));
    buses.push_back(crossedBus("Mains", "sim:mains", CrossoverConfig::FilterType::highPass));
    buses.back().userBands = PEQBandText(kSweepRoomMainsEQ);
    return buses;
}

// The microphone, chosen in the session with a passed calibration, 3 s sweeps at -20 dB.
inline void prepareSweepRoomSession(SimulatedAudioInput& input, MeasurementSession& session) {
    SimulatedInputDeviceSpec spec;
    spec.uid = "sim:mic";
    spec.name = "Mic";
    spec.room = {SimulatedRoomPath{"sim:sub", {1.0f}, 1.0, 0.004, {0}},
                 SimulatedRoomPath{"sim:mid", {1.0f}, 1.0, 0.004, {0}},
                 SimulatedRoomPath{"sim:mains", {1.0f}, kSweepRoomMainsGain, 0.004, {0}}};
    spec.noiseRms = 1e-5;
    input.addDevice(spec);
    session.refreshInputDevices();
    MeasurementSessionTestAccess::set(session.selectedInputDevice(), session.inputDevices().get().front());
    MeasurementSessionTestAccess::set(session.sweepDurationSecs(), 3.0f);
    MeasurementSessionTestAccess::set(session.signalLevelDb(), -20.0f);
    MeasurementSessionTestAccess::set(session.micCalibration(), MicCalibrationState::passedPink(0.7f));
}

// The operation, then `done` set.
inline Task<void> finishing(Task<void> operation, std::shared_ptr<bool> done) {
    co_await std::move(operation);
    *done = true;
}

}  // namespace veltro::testing
