#pragma once

#include <optional>
#include <string>

// The update notice's and the "Software Updates" section's texts.
namespace veltro::widgets {

inline constexpr const char* kNoticeSymbol = "arrow.down.circle.fill";
inline constexpr const char* kNoticeTitle = "Update Available";
inline constexpr const char* kMandatoryLine = "A required update must be installed to continue.";
inline constexpr const char* kWhatsNew = "What's New:";
inline constexpr const char* kQuitApp = "Quit App";
inline constexpr const char* kSkipVersion = "Skip This Version";
inline constexpr const char* kRemindLater = "Remind Me Later";
inline constexpr const char* kDownloadRequired = "Download Required Update";
inline constexpr const char* kDownloadOptional = "Download Update";

inline constexpr const char* kUpdatesSectionTitle = "Software Updates";
inline constexpr const char* kCheckNow = "Check Now";
inline constexpr const char* kAutoCheck = "Check for updates on startup";
inline constexpr const char* kOfferSymbol = "exclamationmark.circle.fill";
inline constexpr const char* kDownload = "Download";
inline constexpr const char* kNeverChecked = "Never checked for updates";

// "Version 1.3.0"
std::string versionLine(const std::string& version);
// "Current Version: 0.1.0"
std::string currentVersionLine(const std::string& installed);
// "Version 1.3.0 is available!"
std::string offerLine(const std::string& version);
// "Last checked: 5 min ago" (two units at most), or "Never checked for updates".
std::string lastCheckedLine(const std::optional<double>& lastChecked, double nowWallSeconds);

}  // namespace veltro::widgets
