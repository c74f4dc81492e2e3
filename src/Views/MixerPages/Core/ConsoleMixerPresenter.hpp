#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Support/Core/SignalRelay.hpp"

namespace veltro {

class BusEditor;
class ControllerReadModel;
class MasterControl;
class Meters;
class OperatorWindow;
class StallMonitor;
struct ControllerStatus;

// The controller's collaborators the mixer page and its strips show and drive.
struct ConsoleMixerFaces {
    ControllerStatus& status;
    BusEditor& buses;
    MasterControl& master;
    Meters& meters;
    StallMonitor& stalls;
    OperatorWindow& window;
    ControllerReadModel& model;
};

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

    explicit ConsoleMixerPresenter(ConsoleMixerFaces faces);
    ConsoleMixerPresenter(const ConsoleMixerPresenter&) = delete;
    ConsoleMixerPresenter& operator=(const ConsoleMixerPresenter&) = delete;

    // For the meters, the lock badges, the spectrum and the bus sheet the page's widgets build.
    const ConsoleMixerFaces& faces() const { return faces_; }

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
    // What a strip's mute says while a safety mute holds the bus: why, and that M unmutes it.
    std::optional<std::string> muteHelp(const OutputBusConfig& bus) const;

    MasterLook master() const;
    float masterLevel() const;
    void setMasterLevel(float db);
    void toggleMasterMute();
    void panic();

    Signal<> busesChanged;
    Signal<> masterChanged;
    Signal<> sampleRateChanged;

private:
    ConsoleMixerFaces faces_;
    SignalRelay buses_{busesChanged};
    SignalRelay master_{masterChanged};
    SignalRelay sampleRate_{sampleRateChanged};
};

}  // namespace veltro
