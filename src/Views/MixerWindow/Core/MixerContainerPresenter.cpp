/*
 * Gives the mixer window's frame its banners, current page, status line and import offer as plain
 * values, and passes the user's actions on to the controller. The getters read the controller anew
 * at each call and keep no copy; the relays only tell the view which group to read again. An
 * action therefore shows its effect once the controller's value changes, not when the method
 * returns.
 */
#include "Views/MixerWindow/Core/MixerContainerPresenter.hpp"

#include <string>
#include <utility>

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Launch/LaunchSequence.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/MixerWindow/Core/MixerContainerRules.hpp"
#include "Views/Widgets/Controls/Core/ProfileFolderImport.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

MixerContainerPresenter::MixerContainerPresenter(Faces faces)
    : faces_(faces),
      toolbar_({faces.status, faces.processing, faces.master, faces.master, faces.profiles, faces.profiles, faces.window}),
      importUndo_(faces.executor),
      adaptiveUndo_(faces.nowPlaying, faces.executor) {
    // Each relay lists the controller values its group's getter depends on; a value added to a
    // getter needs adding here as well, or the view misses its changes.
    banners_.add(faces_.launch.launchSafetyWarning).add(faces_.processing.deviceChangeBanner).add(faces_.master.isPanicActive);
    page_.add(faces_.window.mixerPage);
    status_.add(faces_.nowPlaying.nowPlaying)
        .add(faces_.profiles.activeProfileName)
        .add(faces_.profiles.activeProfileModified)
        .add(faces_.buses.outputBusConfigs);
    offer_.add(faces_.profiles.showProfileImportOffer);
    importUndo_.recheckOn(faces_.profiles.keptDeletionsChanged);
}

MixerContainerPresenter::~MixerContainerPresenter() = default;

MixerContainerPresenter::Banners MixerContainerPresenter::banners() const {
    return {faces_.launch.launchSafetyWarning.get(), faces_.processing.deviceChangeBanner.get(),
            toolbar_.transport().isPanicking()};
}

void MixerContainerPresenter::dismissLaunchWarning() { faces_.launch.dismissLaunchSafetyWarning(); }
void MixerContainerPresenter::dismissDeviceChange() { faces_.processing.dismissDeviceChangeBanner(); }
void MixerContainerPresenter::clearPanic() { toolbar_.transport().clearPanic(); }

MixerPage MixerContainerPresenter::page() const { return faces_.window.mixerPage.get(); }

void MixerContainerPresenter::choosePage(std::string_view tag) {
    // Sets no page here: page() follows once the operator window's value changes, and pageChanged
    // is then emitted.
    faces_.window.showMixerPage(mixerwindow::pageForTab(tag));
}

MixerContainerPresenter::StatusLine MixerContainerPresenter::statusLine() const {
    StatusLine line;
    if (const auto& record = faces_.nowPlaying.nowPlaying.get()) line.nowPlaying = support::nowPlayingLine(*record);
    // With no active profile the field stays empty, and the modified flag is not looked at.
    if (const auto& profile = faces_.profiles.activeProfileName.get())
        line.profile = widgets::profileNameText(*profile, faces_.profiles.activeProfileModified.get());
    line.busCount = mixerwindow::busCountText(faces_.buses.outputBusConfigs.get().size());
    return line;
}

bool MixerContainerPresenter::offersProfileImport() const { return faces_.profiles.showProfileImportOffer.get(); }
void MixerContainerPresenter::importProfiles() {
    // The import can end after this presenter is gone, so the report callback holds the
    // controller's status rather than `this`, and alive_ goes along to tell whether the frame
    // still exists.
    importProfileFolder(profileFolderImport(faces_.profiles), importUndo_,
                        [&status = faces_.status](std::string text) { status.report(std::move(text)); }, alive_);
}
// The argument says whether the refusal is for good: false here, true in neverOfferImport().
void MixerContainerPresenter::declineImportForNow() { faces_.profiles.dismissProfileImportOffer(false); }
void MixerContainerPresenter::neverOfferImport() { faces_.profiles.dismissProfileImportOffer(true); }

void MixerContainerPresenter::offerClosed() {
    // The check protects a choice already made: once the offer is down, closing after
    // neverOfferImport() sends no second dismissal with false.
    if (offersProfileImport()) declineImportForNow();
}

}  // namespace veltro
