/*
 * Builds the update texts by joining fixed English words with a version or an elapsed time.
 */
#include "Views/Settings/Core/UpdateTexts.hpp"

#include "Views/Support/Core/RelativeTimeText.hpp"

namespace veltro::settings {

std::string versionLine(const std::string& version) { return "Version " + version; }

std::string currentVersionLine(const std::string& installed) { return "Current Version: " + installed; }

std::string offerLine(const std::string& version) { return "Version " + version + " is available!"; }

std::string lastCheckedLine(const std::optional<double>& lastChecked, double nowWallSeconds, const UpdateTexts& texts) {
    if (!lastChecked) return texts.neverChecked;
    // With lastChecked 1000 and nowWallSeconds 1300, relativeTimeText gets 300 seconds; both must
    // count from the same start.
    return "Last checked: " + relativeTimeText(nowWallSeconds - *lastChecked, 2) + " ago";
}

}  // namespace veltro::settings
