#pragma once

#include <optional>
#include <string>

#include "Platform/Async/ReadOnlyObservable.hpp"
#include "Platform/Async/Signal.hpp"

namespace veltro {

// The active profile and how the setup differs from it, as its readers follow them; the profile
// control implements it. Main thread.
class ProfileReadings {
public:
    virtual ~ProfileReadings() = default;

    virtual ReadOnlyObservable<std::optional<std::string>>& activeProfile() = 0;
    virtual ReadOnlyObservable<bool>& activeModified() = 0;
    // The buses are held by no stored profile.
    virtual bool holdsUnsavedSetup() const = 0;
    // What differs from the active profile: its buses, its master level.
    virtual bool activeBusesChanged() const = 0;
    virtual bool activeMasterChanged() const = 0;
    // Told after every change that may change the three above.
    virtual Signal<>& unsavedSetupCheck() = 0;
};

}  // namespace veltro
