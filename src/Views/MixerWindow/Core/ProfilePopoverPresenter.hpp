#pragma once

#include <string>
#include <vector>

#include "Platform/Async/Signal.hpp"
#include "Views/MixerWindow/Core/ProfilePopoverRules.hpp"
#include "Views/Support/Core/SignalRelay.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

namespace veltro {

class ProfileCommands;
class ProfileReadings;

// The profile popover without widgets: the stored names as last read (read again on request, never
// watched), which row is the active one, a row's load (asking first while the active profile has
// unsaved changes) and "Save Current". `activeChanged` fires when the active name changes. Main
// thread only; the controller outlives it.
class ProfilePopoverPresenter {
public:
    ProfilePopoverPresenter(ProfileReadings& profiles, ProfileCommands& commands);
    ProfilePopoverPresenter(const ProfilePopoverPresenter&) = delete;
    ProfilePopoverPresenter& operator=(const ProfilePopoverPresenter&) = delete;

    // The names as last read, in the store's order.
    const std::vector<std::string>& profiles() const { return names_; }
    std::vector<mixerwindow::PopoverRow> rows() const;
    void reread();

    // A row chosen: true when the load ran; false when it waits for the question's answer.
    bool choose(const std::string& name);
    // Stores the current setup under the active name (a failed or refused save is the controller's
    // to report); false, nothing stored, when no profile is active: the name is to be asked, and
    // profileSwitch().save() stores under it.
    bool saveCurrent();
    // The waiting load and its question.
    ProfileSwitch& profileSwitch() { return switch_; }

    Signal<> activeChanged;

private:
    ProfileReadings& profiles_;
    ProfileCommands& commands_;
    ProfileSwitch switch_;
    std::vector<std::string> names_;
    SignalRelay relay_{activeChanged};
};

}  // namespace veltro
