#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"

namespace veltro {

MixerToolbarPresenter::MixerToolbarPresenter(Faces faces, const support::ToolbarTexts& texts)
    : faces_(faces),
      texts_(texts),
      transport_({faces.status.isProcessing, faces.master.isABComparing, faces.processing, faces.master}, texts) {
    relay_.add(faces_.status.isProcessing)
        .add(faces_.master.isABComparing)
        .add(faces_.profiles.activeProfileName)
        .add(faces_.profiles.activeProfileModified)
        .add(faces_.master.masterVolumeDb)
        .add(faces_.master.isMasterMuted);
}

mixerwindow::ToolbarLook MixerToolbarPresenter::look() const {
    return mixerwindow::toolbarLook({faces_.status.isProcessing.get(), faces_.master.isABComparing.get(),
                                     faces_.profiles.activeProfileName.get(), faces_.master.masterVolumeDb.get(),
                                     faces_.master.isMasterMuted.get(), faces_.profiles.activeProfileModified.get()},
                                    texts_);
}

float MixerToolbarPresenter::masterDb() const { return faces_.master.masterVolumeDb.get(); }

void MixerToolbarPresenter::showOperator() { faces_.window.showOperatorWindow(); }

}  // namespace veltro
