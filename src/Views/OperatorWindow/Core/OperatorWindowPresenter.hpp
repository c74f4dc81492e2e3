#pragma once

#include <optional>

#include "Controller/Operator/OperatorTab.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/OperatorWindow/Core/OperatorToolbarTexts.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"

namespace veltro {

class MasterCommands;
class MasterReadings;
class OperatorTabSelection;
class ProcessingCommands;
class ProfileReadings;
class StatusReadings;

// The Operator window's frame without widgets: what its toolbar shows and does, what its keys do,
// and which tab it shows. The tab shown is the controller's selected tab, both ways. The frame's
// widgets read it and call it; the pages are not its concern.
// Main thread only; the collaborators outlive it.
class OperatorWindowPresenter {
public:
    // The owners' interfaces the frame reads and drives.
    struct Faces {
        StatusReadings& status;
        ProcessingCommands& processing;
        MasterReadings& master;
        MasterCommands& masterCommands;
        ProfileReadings& profiles;
        OperatorTabSelection& tabs;
    };
    // `initialTab`, when given and different from the controller's selected tab, is written to it once.
    OperatorWindowPresenter(Faces faces, std::optional<OperatorTab> initialTab,
                            const operatorwindow::OperatorToolbarTexts& texts = operatorwindow::kOperatorToolbarTexts);
    ~OperatorWindowPresenter();
    OperatorWindowPresenter(const OperatorWindowPresenter&) = delete;
    OperatorWindowPresenter& operator=(const OperatorWindowPresenter&) = delete;

    const operatorwindow::OperatorToolbarTexts& toolbarTexts() const { return texts_; }
    // Whether processing runs, for the toolbar's live readouts.
    StatusReadings& status() const { return faces_.status; }

    // --- toolbar ---
    // Read at each call from the controller.
    operatorwindow::ToolbarLook toolbarLook() const;
    double masterVolumeDb() const;
    // Start/stop, the A/B switch, master mute and level.
    TransportActionsPresenter& transport() { return transport_; }
    // Once per change of a value the toolbar shows.
    Signal<> toolbarChanged;

    // --- tabs ---
    // The place of the tab to show; none while the controller's tab is outside the table.
    std::optional<int> shownTabIndex() const;
    // The user's choice of a place (a click or a key). A place outside the table, or the tab already
    // selected, writes nothing; returns whether the controller's tab was written.
    bool selectTab(int index);
    // Once per change of the controller's selected tab.
    Signal<> tabChanged;

private:
    Faces faces_;
    const operatorwindow::OperatorToolbarTexts& texts_;
    TransportActionsPresenter transport_;
    SignalRelay toolbarRelay_{toolbarChanged};
    SignalRelay tabRelay_{tabChanged};
};

}  // namespace veltro
