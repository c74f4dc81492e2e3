#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowTexts.hpp"

namespace veltro {

template <typename Source>
void OperatorWindowPresenter::forward(Source& source, Signal<>& to) {
    const auto id = source.changed.connect([&to](const auto&) { to.emit(); });
    disconnects_.push_back([&source, id] { source.changed.disconnect(id); });
}

OperatorWindowPresenter::OperatorWindowPresenter(Faces faces, std::optional<OperatorTab> initialTab,
                                                 const operatorwindow::OperatorToolbarTexts& texts)
    : faces_(faces), texts_(texts) {
    if (initialTab && faces_.window.selectedOperatorTab.get() != *initialTab) faces_.window.selectOperatorTab(*initialTab);
    forward(faces_.status.isProcessing, toolbarChanged);
    forward(faces_.master.isABComparing, toolbarChanged);
    forward(faces_.master.isMasterMuted, toolbarChanged);
    forward(faces_.master.masterVolumeDb, toolbarChanged);
    forward(faces_.profiles.activeProfileName, toolbarChanged);
    forward(faces_.profiles.activeProfileModified, toolbarChanged);
    forward(faces_.window.selectedOperatorTab, tabChanged);
}

OperatorWindowPresenter::~OperatorWindowPresenter() {
    for (const auto& disconnect : disconnects_) disconnect();
}

operatorwindow::ToolbarLook OperatorWindowPresenter::toolbarLook() const {
    return operatorwindow::toolbarLook({faces_.status.isProcessing.get(), faces_.master.isABComparing.get(),
                                        faces_.master.isMasterMuted.get(), faces_.master.masterVolumeDb.get(),
                                        faces_.profiles.activeProfileName.get(), faces_.profiles.activeProfileModified.get()},
                                       texts_);
}

double OperatorWindowPresenter::masterVolumeDb() const { return faces_.master.masterVolumeDb.get(); }

void OperatorWindowPresenter::toggleProcessing() { faces_.processing.toggleProcessing(); }

void OperatorWindowPresenter::toggleABCompare() { (void)faces_.master.toggleABCompare(); }

void OperatorWindowPresenter::toggleMasterMute() { faces_.master.toggleMasterMute(); }

void OperatorWindowPresenter::setMasterVolume(double db) { faces_.master.setMasterVolume(static_cast<float>(db)); }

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
