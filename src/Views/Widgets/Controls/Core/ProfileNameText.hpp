#pragma once

#include <string>

// How every view shows the active profile's name.
namespace veltro::widgets {

// What a view shows in a profile name's place while no profile is active: a text no stored
// profile's name is taken for.
inline constexpr const char* kNoProfileText = "No profile";

// Follows the name while the buses differ from what the profile holds.
inline constexpr const char* kProfileModifiedMark = "*";
inline constexpr const char* kProfileModifiedHelp =
    "changed since it was loaded or saved; Save Current keeps the changes in the profile";

// The name, with the mark while modified.
inline std::string profileNameText(const std::string& name, bool modified) {
    return modified ? name + kProfileModifiedMark : name;
}

// The tooltip: the whole name, and what the mark means while it shows.
inline std::string profileNameHelp(const std::string& name, bool modified) {
    return modified ? name + " — " + kProfileModifiedHelp : name;
}

}  // namespace veltro::widgets
