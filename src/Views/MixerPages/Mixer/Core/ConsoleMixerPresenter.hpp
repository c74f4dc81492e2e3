#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/ProgramMuteLook.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusCommands;
class BusReadings;
class MasterCommands;
class MasterReadings;
class MeterReadings;
class MixerNavigation;
class StatusReadings;

// The mixer page without widgets: the bus list its strips and bridge follow (`busesChanged`), the
// master column's state (`masterChanged`), the sample rate its responses draw at
// (`sampleRateChanged`), and the operations of every strip and of the master, each on the bus id
// it is given. A strip's EQ button selects its bus and switches the mixer window to the EQ page.
// Main thread only; the controller outlives it.
class ConsoleMixerPresenter {
public:
    // The master column's texts.
    struct MasterLook {
        std::string state;
        std::string level;
        std::string mute;
        std::string busCount;
        friend bool operator==(const MasterLook&, const MasterLook&) = default;
    };

    // What the page reads and drives, each implemented by its owner.
    struct Faces {
        StatusReadings& status;
        BusReadings& buses;
        BusCommands& busCommands;
        MasterReadings& master;
        MasterCommands& masterCommands;
        MeterReadings& meters;
        MixerNavigation& navigation;
    };

    explicit ConsoleMixerPresenter(Faces faces);
    ConsoleMixerPresenter(const ConsoleMixerPresenter&) = delete;
    ConsoleMixerPresenter& operator=(const ConsoleMixerPresenter&) = delete;

    const std::vector<OutputBusConfig>& buses() const;
    // The listed bus with this id (its first place), or null.
    const OutputBusConfig* bus(const Uuid& id) const;
    int colorSlot(const Uuid& id) const;
    double sampleRate() const;

    void setBusLevel(Uuid id, float db);
    void setBusDelay(Uuid id, float ms);
    void toggleBusMute(Uuid id);
    void toggleBusSolo(Uuid id);
    void setBusPolarity(Uuid id, bool inverted);
    void openBusEQ(Uuid id);
    // What a strip says while a mute the program set holds its bus, and its Unmute.
    std::optional<support::ProgramMuteLook> programMute(const OutputBusConfig& bus) const;
    void unmuteProgramMute(Uuid id);

    MasterLook master() const;
    float masterLevel() const;
    void setMasterLevel(float db);
    void toggleMasterMute();
    void panic();

    Signal<> busesChanged;
    Signal<> masterChanged;
    Signal<> sampleRateChanged;

private:
    Faces faces_;
    SignalRelay buses_{busesChanged};
    SignalRelay master_{masterChanged};
    SignalRelay sampleRate_{sampleRateChanged};
};

}  // namespace veltro
