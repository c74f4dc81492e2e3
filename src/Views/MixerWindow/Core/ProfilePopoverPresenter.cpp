/*
 * Pairs a cached list of stored names with the live active name, and passes loads to the profile
 * switch and saves to the commands.
 */
#include "Views/MixerWindow/Core/ProfilePopoverPresenter.hpp"

#include <optional>
#include <string>

#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Routes/ProfileCommands.hpp"

namespace veltro {

ProfilePopoverPresenter::ProfilePopoverPresenter(ProfileReadings& profiles, ProfileCommands& commands)
    : profiles_(profiles), commands_(commands), switch_(profileSwitchProfiles(profiles, commands)) {
    relay_.add(profiles_.activeProfile());
}

std::vector<mixerwindow::PopoverRow> ProfilePopoverPresenter::rows() const {
    // names_ is empty until the first reread(), so there are no rows before it.
    return mixerwindow::popoverRows(names_, profiles_.activeProfile().get());
}

void ProfilePopoverPresenter::reread() { names_ = commands_.availableProfiles(); }

bool ProfilePopoverPresenter::choose(const std::string& name) { return switch_.request(name); }

bool ProfilePopoverPresenter::saveCurrent() {
    // A copy, so the name handed to saveProfile() stays valid even if the signal changes
    // meanwhile.
    const std::optional<std::string> active = profiles_.activeProfile().get();
    if (!active) return false;
    (void)commands_.saveProfile(*active);
    return true;
}

}  // namespace veltro
