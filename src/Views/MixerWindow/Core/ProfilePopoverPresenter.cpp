#include "Views/MixerWindow/Core/ProfilePopoverPresenter.hpp"

#include <optional>
#include <string>

#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

ProfilePopoverPresenter::ProfilePopoverPresenter(ProfileControl& control) : control_(control), switch_(profileSwitchProfiles(control, control)) {
    relay_.add(control_.activeProfileName);
}

std::vector<mixerwindow::PopoverRow> ProfilePopoverPresenter::rows() const {
    return mixerwindow::popoverRows(profiles_, control_.activeProfileName.get());
}

void ProfilePopoverPresenter::reread() { profiles_ = control_.store().listProfiles(); }

bool ProfilePopoverPresenter::choose(const std::string& name) { return switch_.request(name); }

bool ProfilePopoverPresenter::saveCurrent() {
    const std::optional<std::string> active = control_.activeProfileName.get();
    if (!active) return false;
    (void)control_.saveProfile(*active);
    return true;
}

}  // namespace veltro
