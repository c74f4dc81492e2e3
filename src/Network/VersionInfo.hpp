#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Models/Decoded.hpp"

namespace veltro {

// The update endpoint's record of the newest release. Keys not listed are ignored; a required key
// that is missing, null or not a string refuses the whole record.
struct VersionInfo {
    std::string version;
    std::string build;
    std::string releaseNotes;
    std::string downloadURL;
    std::string releaseDate;  // free text, never parsed
    // The lowest version that may keep running; absent, null and "" all read as none.
    std::optional<std::string> minimumVersion;

    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;

    static Decoded<VersionInfo> fromJSONText(std::string_view text);
};

}  // namespace veltro
