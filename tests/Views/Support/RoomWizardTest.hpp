#pragma once

// The fixture of the room-correction wizard's tests: the view fixture's controller on simulated
// devices with a simulated microphone input, in virtual time.
#include <QStackedWidget>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "support/TestWrite.hpp"

namespace veltro::testing {

class RoomWizardTest : public ControllerViewTest {
protected:
    SimulatedAudioInput& microphoneInput() { return ControllerMachine::microphones; }

    // "Measurement Mic": one channel at 48 kHz with noise at −90 dBFS, in no room yet.
    static SimulatedInputDeviceSpec measurementMic() {
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:measurement-mic";
        spec.name = "Measurement Mic";
        spec.inputStreams = {1};
        spec.nominalRate = 48000.0;
        spec.noiseRms = std::pow(10.0, -90.0 / 20.0);
        return spec;
    }

    AudioObjectID addMicrophone(SimulatedInputDeviceSpec spec = measurementMic()) {
        microphone_ = microphoneInput().addDevice(std::move(spec));
        return microphone_;
    }

    // Adds the simulated device and a bus on it at the end of the controller's list.
    OutputBusConfig addBus(const std::string& name, const std::string& deviceUID,
                           std::optional<CrossoverConfig> crossover = std::nullopt) {
        devices_[deviceUID] = machine().addDevice(deviceUID);
        OutputBusConfig bus = ControllerFixture::bus(name, deviceUID);
        bus.crossover = std::move(crossover);
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        buses.push_back(bus);
        TestWrite::set(state().buses().outputBusConfigs, std::move(buses));
        return bus;
    }

    // Starts processing with nothing else playing, runs the controller's tick as the program does
    // and waits until the latency target is published (the buses are silent until then).
    void startProcessingAndSettle(std::chrono::nanoseconds virtualLimit = std::chrono::seconds(10)) {
        machine().play(0.0);
        state().processing().startProcessing();
        DspAppStateTestAccess::startTick(state());
        ASSERT_TRUE(advanceUntil([this] { return state().router().acquisitionComplete(); }, virtualLimit));
    }

    // What the last added microphone hears.
    void placeMicrophone(std::vector<SimulatedRoomPath> paths) {
        ASSERT_NE(microphoneInput().microphone(microphone_), nullptr) << "no microphone added";
        microphoneInput().microphone(microphone_)->setRoom(std::move(paths));
    }

    // Advances virtual time in 20 ms steps, pumping between them, until `condition` holds; fails
    // once `virtualLimit` of virtual time has passed.
    ::testing::AssertionResult advanceUntil(const std::function<bool()>& condition,
                                            std::chrono::nanoseconds virtualLimit = std::chrono::seconds(10)) {
        pump();
        std::chrono::nanoseconds waited{0};
        while (!condition()) {
            if (waited >= virtualLimit)
                return ::testing::AssertionFailure()
                       << "not reached within " << std::chrono::duration<double>(virtualLimit).count()
                       << " s of virtual time";
            advance(std::chrono::milliseconds(20));
            waited += std::chrono::milliseconds(20);
        }
        return ::testing::AssertionSuccess();
    }

    // The wizard's page on screen, and the page of a step ("stepPage0" the empty one), by object name.
    static QWidget* shownPage(QWidget* wizard) { return byName<QStackedWidget>(wizard, "wizardContent")->currentWidget(); }
    static QWidget* pageOf(QWidget* wizard, int step) { return byName(wizard, QStringLiteral("stepPage%1").arg(step)); }

    // The fixture clock's wall time, for the times a test records or writes: what the views show of
    // them (a position's time) is the same on every run.
    std::chrono::system_clock::time_point wallNow() {
        const std::chrono::duration<double> since(machine().clock.wallSeconds());
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
    }

    // The simulated device addBus() added for that UID.
    AudioObjectID deviceOf(const std::string& deviceUID) const { return devices_.at(deviceUID); }

private:
    AudioObjectID microphone_ = 0;
    std::map<std::string, AudioObjectID> devices_;
};

}  // namespace veltro::testing
