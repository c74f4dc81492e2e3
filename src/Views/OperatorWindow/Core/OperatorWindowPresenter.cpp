#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"

namespace veltro {

OperatorWindowPresenter::OperatorWindowPresenter(Faces faces, std::optional<OperatorTab> initialTab,
                                                 const operatorwindow::OperatorToolbarTexts& texts)
    : faces_(faces),
      texts_(texts),
      transport_({faces.status.isProcessing, faces.master.isABComparing, faces.processing, faces.master}, texts.toolbar) {
    if (initialTab && faces_.window.selectedOperatorTab.get() != *initialTab) faces_.window.selectOperatorTab(*initialTab);
    toolbarRelay_.add(faces_.status.isProcessing)
        .add(faces_.master.isABComparing)
        .add(faces_.master.isMasterMuted)
        .add(faces_.master.masterVolumeDb)
        .add(faces_.profiles.activeProfileName)
        .add(faces_.profiles.activeProfileModified);
    tabRelay_.add(faces_.window.selectedOperatorTab);
}

OperatorWindowPresenter::~OperatorWindowPresenter() = default;

operatorwindow::ToolbarLook OperatorWindowPresenter::toolbarLook() const {
    return operatorwindow::toolbarLook({faces_.status.isProcessing.get(), faces_.master.isABComparing.get(),
                                        faces_.master.isMasterMuted.get(), faces_.master.masterVolumeDb.get(),
                                        faces_.profiles.activeProfileName.get(), faces_.profiles.activeProfileModified.get()},
                                       texts_);
}

double OperatorWindowPresenter::masterVolumeDb() const { return faces_.master.masterVolumeDb.get(); }

std::optional<int> OperatorWindowPresenter::shownTabIndex() const {
    const int index = operatorwindow::tabIndex(faces_.window.selectedOperatorTab.get());
    if (!operatorwindow::tabEntry(index)) return std::nullopt;
    return index;
}

bool OperatorWindowPresenter::selectTab(int index) {
    const std::optional<OperatorTab> tab = operatorwindow::tabAt(index);
    if (!tab || faces_.window.selectedOperatorTab.get() == *tab) return false;
    faces_.window.selectOperatorTab(*tab);
    return true;
}

}  // namespace veltro
