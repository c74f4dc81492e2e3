/*
 * Builds the popover's rows, leaving the name comparison to ProfileManager::sameName; without an
 * active name, no row is marked active.
 */
#include "Views/MixerWindow/Core/ProfilePopoverRules.hpp"

#include "Profiles/ProfileManager.hpp"

namespace veltro::mixerwindow {

std::vector<PopoverRow> popoverRows(const std::vector<std::string>& names, const std::optional<std::string>& active) {
    std::vector<PopoverRow> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back({name, active.has_value() && ProfileManager::sameName(*active, name)});
    return out;
}

}  // namespace veltro::mixerwindow
