#pragma once

#include <optional>
#include <string>

// The update notice's and the "Software Updates" section's texts.
namespace veltro::settings {

// The page's fixed texts.
struct UpdateTexts {
    const char* noticeSymbol = "arrow.down.circle.fill";
    const char* noticeTitle = "Update Available";
    const char* mandatoryLine = "A required update must be installed to continue.";
    const char* whatsNew = "What's New:";
    const char* quitApp = "Quit App";
    const char* skipVersion = "Skip This Version";
    const char* remindLater = "Remind Me Later";
    const char* downloadRequired = "Download Required Update";
    const char* downloadOptional = "Download Update";
    const char* updatesSectionTitle = "Software Updates";
    const char* checkNow = "Check Now";
    const char* autoCheck = "Check for updates on startup";
    const char* offerSymbol = "exclamationmark.circle.fill";
    const char* download = "Download";
    const char* neverChecked = "Never checked for updates";
    // Shown instead of the last check, and as the help of both controls, when the build names no endpoint.
    const char* noEndpoint = "Update checks are off: this build has no update address to ask.";
};
inline constexpr UpdateTexts kUpdateTexts{};


// "Version 1.3.0"
std::string versionLine(const std::string& version);
// "Current Version: 0.1.0"
std::string currentVersionLine(const std::string& installed);
// "Version 1.3.0 is available!"
std::string offerLine(const std::string& version);
// "Last checked: 5 min ago" (two units at most), or "Never checked for updates".
std::string lastCheckedLine(const std::optional<double>& lastChecked, double nowWallSeconds,
                            const UpdateTexts& texts = kUpdateTexts);

}  // namespace veltro::settings
