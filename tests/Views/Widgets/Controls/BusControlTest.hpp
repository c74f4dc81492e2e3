#pragma once

// The fixture of the controls that edit one bus: named simulated devices, the stored bus, and the
// embedder's part, which hands the control a fresh copy whenever the controller changes the bus list.
#include <QPoint>
#include <QStyle>
#include <QStyleOptionSlider>

#include <stdexcept>
#include <string>

#include "Audio/Devices/OutputDeviceManager.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Platform/Audio/Simulated/SimulatedDeviceSpec.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Support/ControllerViewTest.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro::testing {

// The centre of a stepped slider's handle when it stands at `index`.
inline QPoint handleCentre(const SteppedSlider* slider, int index) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = index;
    option.sliderValue = index;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

class BusControlTest : public ControllerViewTest {
protected:
    // A device listed at once, under its own display name.
    AudioObjectID addNamedDevice(const std::string& uid, const std::string& name, std::uint32_t channels = 2,
                                 double rate = 48000.0) {
        SimulatedDeviceSpec spec;
        spec.uid = uid;
        spec.name = name;
        spec.nominalRate = rate;
        spec.outputStreams = {SimulatedStreamSpec{channels, 0}};
        const AudioObjectID id = machine().hardware.addDevice(spec);
        state().deviceManager().refresh();
        return id;
    }

    const OutputBusConfig& stored(const Uuid& id) {
        for (const auto& bus : state().buses().outputBusConfigs.get())
            if (bus.id == id) return bus;
        throw std::logic_error("no such bus");
    }

    template <typename Control>
    void followBusList(Control& control) {
        watch(&control, [this, &control]() {
            for (const auto& bus : state().buses().outputBusConfigs.get())
                if (bus.id == control.bus().id) control.setBus(bus);
        }, state().buses().outputBusConfigs.changed);
    }
};

}  // namespace veltro::testing
