#pragma once

#include <QWidget>

#include "Views/MixerWindow/Core/MixerContainerRules.hpp"

namespace veltro {

class BusEditor;
class EQPresetLibrary;
class Executor;
class MasterControl;
class Meters;
class OperatorWindow;
class ProcessingControl;
class Settings;
class StallMonitor;
struct ControllerStatus;

// The pages of the mixer window: one factory per page, each given the collaborators the pages use.
// The caller owns the page it gets.
class MixerPages {
public:
    // What the pages read and drive, and where the EQ page's editor runs and keeps its setting.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        MasterControl& master;
        Meters& meters;
        StallMonitor& stalls;
        OperatorWindow& window;
        ProcessingControl& processing;
        Executor& executor;
        Settings& settings;
        const EQPresetLibrary& presets;
    };
    using Factory = QWidget* (*)(const Faces& faces);

    static QWidget* make(mixerwindow::MixerPage page, const Faces& faces);
    static Factory factory(mixerwindow::MixerPage page);
};

}  // namespace veltro
