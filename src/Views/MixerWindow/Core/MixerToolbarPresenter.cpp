/*
 * Joins the toolbar to the controller without holding a copy of its state. Seven signals feed one
 * relay, which fires `changed`; the view then calls look(), which gathers the current values and
 * leaves the wording and colours to toolbarLook().
 */
#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"

#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"
#include "Network/Routes/WindowCommands.hpp"

namespace veltro {

MixerToolbarPresenter::MixerToolbarPresenter(Faces faces, const support::ToolbarTexts& texts)
    : faces_(faces),
      texts_(texts),
      transport_({faces.status.processing(), faces.status.playback(), faces.master.abComparing(), faces.master.panicActive(), faces.processing, faces.masterCommands}, texts) {
    // Each signal that look() reads has to be added here as well, or its change alone would leave
    // the toolbar showing an old value.
    relay_.add(faces_.status.processing())
        .add(faces_.status.playback())
        .add(faces_.master.abComparing())
        .add(faces_.profiles.activeProfile())
        .add(faces_.profiles.activeModified())
        .add(faces_.master.masterLevel())
        .add(faces_.master.masterMuted());
}

mixerwindow::ToolbarLook MixerToolbarPresenter::look() const {
    // ToolbarState is filled by position, so this order must follow its fields; muted and
    // profileModified are neighbouring bools that could be swapped unnoticed.
    return mixerwindow::toolbarLook({faces_.status.processing().get(), faces_.master.abComparing().get(),
                                     faces_.profiles.activeProfile().get(), faces_.master.masterLevel().get(),
                                     faces_.master.masterMuted().get(), faces_.profiles.activeModified().get(),
                                     faces_.status.playback().get()},
                                    texts_);
}

float MixerToolbarPresenter::masterDb() const { return faces_.master.masterLevel().get(); }

void MixerToolbarPresenter::showOperator() { static_cast<void>(faces_.window.showWindow()); }

}  // namespace veltro
