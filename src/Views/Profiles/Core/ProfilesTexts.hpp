#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Profiles/ProfileManager.hpp"
#include "Views/Support/Core/Theme.hpp"

// The Profiles tab of the Operator window: its texts and sizes, the row's info texts and what the
// save and rename sheets show for the typed name.
namespace veltro::profiles {

// The page's fixed texts.
struct ProfilesTexts {
    // Page.
    const char* title = "Profiles";
    const char* noProfilesTitle = "No Saved Profiles";
    const char* noProfilesSymbol = "square.stack.3d.up.slash";
    const char* noProfilesDescription = "Save your current configuration as a profile";
    const char* importFolder = "Import folder\u2026";
    const char* importFolderSymbol = "folder";
    const char* import = "Import\u2026";
    const char* importSymbol = "square.and.arrow.down";
    const char* saveCurrent = "Save Current";
    const char* saveCurrentSymbol = "square.and.arrow.down.on.square";
    const char* activeBadge = "ACTIVE";
    // A row whose file cannot be loaded; its tooltip says why.
    const char* unreadableBadge = "UNREADABLE";
    const char* load = "Load";
    const char* reload = "Reload";
    const char* loadHelp =
        "Load the saved state; unsaved changes to the active profile can be saved first. Processing restarts if "
        "running.";
    const char* rename = "Rename\u2026";
    const char* duplicate = "Duplicate";
    const char* exportText = "Export\u2026";
    const char* deleteText = "Delete";
    const char* busSymbol = "speaker.wave.2";
    const char* ageSymbol = "clock";
    const char* sizeSymbol = "doc";
    const char* profileLoadSymbol = "arrow.down.circle";
    const char* renameSymbol = "pencil";
    const char* duplicateSymbol = "plus.square.on.square";
    const char* exportSymbol = "square.and.arrow.up";
    const char* deleteSymbol = "trash";
    // Dialogs.
    const char* exportTitle = "Export Profile";
    const char* importTitle = "Import Profile";
    const char* profileFilter = "Profiles (*.json)";
    const char* warningSymbol = "exclamationmark.triangle.fill";
    const char* saveHeading = "Save Profile";
    const char* savePlaceholder = "Profile Name";
    const char* save = "Save";
    const char* overwrite = "Overwrite";
    const char* cancel = "Cancel";
    const char* renameHeading = "Rename Profile";
    const char* renamePlaceholder = "New name";
    const char* renameConfirm = "Rename";
    // Outcomes written to the controller's message.
    const char* exportFailed = "Failed to export profile";
    const char* importFailed = "Failed to import profile";
    const char* renameFailed = "Failed to rename profile";
    // Not written: the copy or the removal failed (failedText adds why).
    const char* duplicateFailed = "Failed to duplicate profile";
    const char* deleteFailed = "Failed to delete profile";
};
inline constexpr ProfilesTexts kProfilesTexts{};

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


// Sheets.
inline constexpr int kSheetWidth = 380;
inline constexpr int kSheetSpacing = 16;
inline constexpr int kWarningSpacing = 6;

std::string duplicatedText(std::string_view copy);
// "Deleted 'Couch'.", saying for the active profile that the buses stay.
std::string deletedText(std::string_view name, bool wasActive);
// A deletion the last run ended within the undo time of, offered again.
std::string deletedBeforeLastQuitText(std::string_view name);
// A stored profile a folder import replaced just before the last run ended, offered back the same way.
std::string replacedBeforeLastQuitText(std::string_view name);
// "Exported profile to Room.json", then " with its correction filter" (or " with its N correction
// filters") when it carries any, then each filter that stayed behind and why.
std::string exportedText(std::string_view fileName, std::size_t filters = 0,
                         const std::vector<std::string>& leftBehind = {});
// "Imported profile 'Room'", with the filters it brought, then each bus's filter it did not.
std::string importedText(std::string_view storedName, std::size_t filters = 0,
                         const std::vector<std::string>& missing = {});
// "<failed>: <why>", or `failed` alone without a reason.
std::string failedText(std::string_view failed, std::string_view why);
// "Profiles could not be listed: <problem>".
std::string listingFailedText(std::string_view problem);
// "Failed to import profile: <why>".
std::string importFailedText(std::string_view why, const ProfilesTexts& texts = kProfilesTexts);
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
    const char* confirm = kProfilesTexts.save;   // "Save" or "Overwrite"
    ColorRole tint = ColorRole::Accent;
    bool confirmEnabled = false;
    std::string warningText;
};
SaveSheetLook saveSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view name,
                            const ProfilesTexts& texts = kProfilesTexts);

struct RenameSheetLook {
    bool warning = false;  // "A profile named … already exists."
    bool confirmEnabled = false;
    std::string warningText;
};
RenameSheetLook renameSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries,
                                std::string_view oldName, std::string_view target);

}  // namespace veltro::profiles
