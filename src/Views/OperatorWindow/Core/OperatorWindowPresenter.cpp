/*
 * Connects the controller's signals to the toolbar and tabs of the window. Reads go straight to
 * the faces at each call, so no copy can become stale, and the two relays tell the widgets when to
 * read again. Tab choices are written to the controller, whose selection is the only record of the
 * shown tab.
 */
#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"

#include "Controller/Operator/OperatorTabSelection.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"

namespace veltro {

OperatorWindowPresenter::OperatorWindowPresenter(Faces faces, std::optional<OperatorTab> initialTab,
                                                 const operatorwindow::OperatorToolbarTexts& texts)
    : faces_(faces),
      texts_(texts),
      transport_({faces.status.processing(), faces.status.playback(), faces.master.abComparing(), faces.master.panicActive(), faces.processing, faces.masterCommands}, texts.toolbar) {
    // Written before tabRelay_ is given the tab signal, so the initial choice is already in place
    // when relaying begins.
    if (initialTab && faces_.tabs.operatorTab().get() != *initialTab) faces_.tabs.selectOperatorTab(*initialTab);
    // These are the same seven values toolbarLook() reads; one added there must be added here too,
    // or its changes would not refresh the toolbar.
    toolbarRelay_.add(faces_.status.processing())
        .add(faces_.status.playback())
        .add(faces_.master.abComparing())
        .add(faces_.master.masterMuted())
        .add(faces_.master.masterLevel())
        .add(faces_.profiles.activeProfile())
        .add(faces_.profiles.activeModified());
    tabRelay_.add(faces_.tabs.operatorTab());
}

OperatorWindowPresenter::~OperatorWindowPresenter() = default;

operatorwindow::ToolbarLook OperatorWindowPresenter::toolbarLook() const {
    // Values are matched to ToolbarState by position, so its field order must be kept; swapping
    // two of the bools would still compile.
    return operatorwindow::toolbarLook({faces_.status.processing().get(), faces_.master.abComparing().get(),
                                        faces_.master.masterMuted().get(), faces_.master.masterLevel().get(),
                                        faces_.profiles.activeProfile().get(), faces_.profiles.activeModified().get(),
                                        faces_.status.playback().get()},
                                       texts_);
}

double OperatorWindowPresenter::masterVolumeDb() const { return faces_.master.masterLevel().get(); }

std::optional<int> OperatorWindowPresenter::shownTabIndex() const {
    const int index = operatorwindow::tabIndex(faces_.tabs.operatorTab().get());
    if (!operatorwindow::tabEntry(index)) return std::nullopt;
    return index;
}

bool OperatorWindowPresenter::selectTab(int index) {
    const std::optional<OperatorTab> tab = operatorwindow::tabAt(index);
    // Skipping the tab already selected also ends the loop when a widget reports back a change it
    // was just told to show.
    if (!tab || faces_.tabs.operatorTab().get() == *tab) return false;
    faces_.tabs.selectOperatorTab(*tab);
    return true;
}

}  // namespace veltro
