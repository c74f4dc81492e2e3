#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Profiles/ProfileManager.hpp"
#include "Views/Support/Core/Theme.hpp"

// The Profiles tab of the Operator window: its texts and sizes, the row's info texts and what the
// save and rename sheets show for the typed name.
namespace veltro::operatorwindow {

// Page.
inline constexpr const char* kTitle = "Profiles";
inline constexpr const char* kNoProfilesTitle = "No Saved Profiles";
inline constexpr const char* kNoProfilesSymbol = "square.stack.3d.up.slash";
inline constexpr const char* kNoProfilesDescription = "Save your current configuration as a profile";
inline constexpr const char* kImportFolder = "Import folder\u2026";
inline constexpr const char* kImportFolderSymbol = "folder";
inline constexpr const char* kImport = "Import\u2026";
inline constexpr const char* kImportSymbol = "square.and.arrow.down";
inline constexpr const char* kSaveCurrent = "Save Current";
inline constexpr const char* kSaveCurrentSymbol = "square.and.arrow.down.on.square";

// Rows and their menu.
inline constexpr int kProfileRowSpacing = 10;
inline constexpr int kTextLineSpacing = 3;
inline constexpr int kNameLineSpacing = 6;
inline constexpr int kInfoSpacing = 8;
inline constexpr int kProfileDotSize = 8;
inline constexpr int kNamePixelSize = 13;
inline constexpr int kBadgePixelSize = 9;
inline constexpr int kInfoPixelSize = 10;
inline constexpr double kInactiveDotOpacity = 0.3;
inline constexpr double kRowBadgeOpacity = 0.25;
inline constexpr double kHeaderBadgeOpacity = 0.2;
inline constexpr int kHeaderBadgeMaxTextWidth = 280;
inline constexpr const char* kActiveBadge = "ACTIVE";
// A row whose file cannot be loaded; its tooltip says why.
inline constexpr const char* kUnreadableBadge = "UNREADABLE";
inline constexpr const char* kLoad = "Load";
inline constexpr const char* kReload = "Reload";
inline constexpr const char* kLoadHelp =
    "Load the saved state; unsaved changes to the active profile can be saved first. Processing restarts if "
    "running.";
inline constexpr const char* kRename = "Rename\u2026";
inline constexpr const char* kDuplicate = "Duplicate";
inline constexpr const char* kExport = "Export\u2026";
inline constexpr const char* kDelete = "Delete";
inline constexpr const char* kBusSymbol = "speaker.wave.2";
inline constexpr const char* kAgeSymbol = "clock";
inline constexpr const char* kSizeSymbol = "doc";
inline constexpr const char* kProfileLoadSymbol = "arrow.down.circle";
inline constexpr const char* kRenameSymbol = "pencil";
inline constexpr const char* kDuplicateSymbol = "plus.square.on.square";
inline constexpr const char* kExportSymbol = "square.and.arrow.up";
inline constexpr const char* kDeleteSymbol = "trash";

// Dialogs.
inline constexpr const char* kExportTitle = "Export Profile";
inline constexpr const char* kImportTitle = "Import Profile";
inline constexpr const char* kProfileFilter = "Profiles (*.json)";

// Sheets.
inline constexpr int kSheetWidth = 380;
inline constexpr int kSheetSpacing = 16;
inline constexpr int kWarningSpacing = 6;
inline constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";
inline constexpr const char* kSaveHeading = "Save Profile";
inline constexpr const char* kSavePlaceholder = "Profile Name";
inline constexpr const char* kSave = "Save";
inline constexpr const char* kOverwrite = "Overwrite";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kRenameHeading = "Rename Profile";
inline constexpr const char* kRenamePlaceholder = "New name";
inline constexpr const char* kRenameConfirm = "Rename";

// Outcomes written to the controller's message.
inline constexpr const char* kExportFailed = "Failed to export profile";
inline constexpr const char* kImportFailed = "Failed to import profile";
inline constexpr const char* kRenameFailed = "Failed to rename profile";
// Not written: the copy or the removal failed (failedText adds why).
inline constexpr const char* kDuplicateFailed = "Failed to duplicate profile";
inline constexpr const char* kDeleteFailed = "Failed to delete profile";
std::string duplicatedText(std::string_view copy);
std::string exportedText(std::string_view fileName);
std::string importedText(std::string_view storedName);
// "<failed>: <why>", or `failed` alone without a reason.
std::string failedText(std::string_view failed, std::string_view why);
// "Profiles could not be listed: <problem>".
std::string listingFailedText(std::string_view problem);
// "Failed to import profile: <why>".
std::string importFailedText(std::string_view why);
// "This profile cannot be loaded: <why>".
std::string unreadableText(std::string_view why);
std::string renamedText(std::string_view newName);

// In units of 1024, decided on the exact count: "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB".
std::string formatFileSize(std::int64_t bytes);
// "1 bus", "0 buses", "2 buses".
std::string busCountText(std::int64_t count);
// "5 min ago": the age at `nowWallSeconds` in its largest unit; an unknown or future time reads as
// the relative-time text gives it.
std::string ageText(ProfileManager::TimePoint lastModified, double nowWallSeconds);
// "Current name: 'Desk'".
std::string currentNameText(std::string_view oldName);

// True when a listed profile has exactly this name (nothing trimmed, letter case counts).
bool namesListedProfile(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view name);

struct SaveSheetLook {
    bool warning = false;          // "A profile named … already exists. Saving will overwrite it."
    const char* confirm = kSave;   // "Save" or "Overwrite"
    ColorRole tint = ColorRole::Accent;
    bool confirmEnabled = false;
    std::string warningText;
};
SaveSheetLook saveSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view name);

struct RenameSheetLook {
    bool warning = false;  // "A profile named … already exists."
    bool confirmEnabled = false;
    std::string warningText;
};
RenameSheetLook renameSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries,
                                std::string_view oldName, std::string_view target);

}  // namespace veltro::operatorwindow
