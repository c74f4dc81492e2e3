/*
 * Builds the wording and the small display decisions of the Profiles page as free functions that
 * keep no state of their own. Outcome texts join a fixed phrase with the name or reason handed in,
 * and the export and import texts share two helpers for the filter count and the list of filters
 * left out. The sheet looks compare the typed name with the list the caller passes, so their
 * answer is as fresh as that list; the sheets ask again after each edit.
 */
#include "Views/Profiles/Core/ProfilesTexts.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/Core/RelativeTimeText.hpp"

namespace veltro::profiles {

std::string duplicatedText(std::string_view copy) { return "Duplicated to '" + std::string(copy) + "'"; }

// The second sentence is added for the active profile alone, because deleting its file does not
// change what the buses are doing.
std::string deletedText(std::string_view name, bool wasActive) {
    const std::string deleted = "Deleted '" + std::string(name) + "'.";
    return wasActive ? deleted + " It was the active profile: the buses stay as they are, held by no profile." : deleted;
}
std::string deletedBeforeLastQuitText(std::string_view name) {
    return "Deleted '" + std::string(name) + "' just before the program last ended.";
}
std::string replacedBeforeLastQuitText(std::string_view name) {
    return "Replaced '" + std::string(name) + "' by an imported copy just before the program last ended.";
}
namespace {

// Returns a piece that starts with its own space, so callers append it directly and zero filters
// leave no trailing blank: 0 gives "", 1 gives " with its correction filter", 3 gives " with its 3
// correction filters".
std::string withFilters(std::size_t filters) {
    if (filters == 0) return {};
    return filters == 1 ? " with its correction filter" : " with its " + support::wholeNumber(static_cast<double>(filters)) + " correction filters";
}

// The separator goes before a line once there is text, so none trails: "A" and "B" give "A; B",
// and an empty list gives "".
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text;
}

}  // namespace

std::string exportedText(std::string_view fileName, std::size_t filters, const std::vector<std::string>& leftBehind) {
    std::string text = "Exported profile to " + std::string(fileName) + withFilters(filters);
    if (leftBehind.empty()) return text;
    return text + ". " + (leftBehind.size() == 1 ? "This correction filter stays" : "These correction filters stay") +
           " behind (load it again wherever the profile is imported): " + joined(leftBehind);
}

// The first sentence gets its full stop once a second one follows: with nothing missing, "Room"
// and 2 filters end at "with its 2 correction filters".
std::string importedText(std::string_view storedName, std::size_t filters, const std::vector<std::string>& missing) {
    std::string text = "Imported profile '" + std::string(storedName) + "'" + withFilters(filters);
    if (missing.empty()) return text;
    return text + ". " + (missing.size() == 1 ? "This bus plays" : "These buses play") +
           " without its correction filter until it is loaded again: " + joined(missing);
}
// An empty reason drops the colon too, so the text does not end in ": ".
std::string failedText(std::string_view failed, std::string_view why) {
    return why.empty() ? std::string(failed) : std::string(failed) + ": " + std::string(why);
}

std::string listingFailedText(std::string_view problem) { return "Profiles could not be listed: " + std::string(problem); }

std::string importFailedText(std::string_view why, const ProfilesTexts& texts) {
    return why.empty() ? std::string(texts.importFailed) : std::string(texts.importFailed) + ": " + std::string(why);
}
std::string unreadableText(std::string_view why) { return "This profile cannot be loaded: " + std::string(why); }
std::string renamedText(std::string_view newName) { return "Renamed to '" + std::string(newName) + "'"; }
std::string currentNameText(std::string_view oldName) { return "Current name: '" + std::string(oldName) + "'"; }

// The unit is picked from the byte count before rounding. 1536 bytes give 1536 / 1024 = "1.5 KB";
// 1048575 is one byte short of a megabyte, stays in KB and rounds up to "1024.0 KB".
std::string formatFileSize(std::int64_t bytes) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = kKilo * kKilo;
    if (bytes < kKilo) return support::wholeNumber(static_cast<double>(bytes)) + " B";
    if (bytes < kMega) return NumberFormat("%.1f KB")(static_cast<double>(bytes) / static_cast<double>(kKilo));
    return NumberFormat("%.1f MB")(static_cast<double>(bytes) / static_cast<double>(kMega));
}

std::string busCountText(std::int64_t count) {
    return support::wholeNumber(static_cast<double>(count)) + (count == 1 ? " bus" : " buses");
}

// The subtraction holds only if `nowWallSeconds` counts from the same epoch as the time point's
// clock. Modified at 1000 s and shown at 1300 s gives an age of 300 s; a file dated after now
// gives a negative age, which is passed on unchanged.
std::string ageText(ProfileManager::TimePoint lastModified, double nowWallSeconds) {
    const double modified = std::chrono::duration<double>(lastModified.time_since_epoch()).count();
    return relativeTimeText(nowWallSeconds - modified, 1) + " ago";
}

bool namesListedProfile(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view name) {
    return std::any_of(summaries.begin(), summaries.end(),
                       [name](const ProfileManager::ProfileSummary& s) { return ProfileManager::sameName(s.name, name); });
}

// Label and tint follow the list alone, while the warning and the enabled state also need a name.
// With "Desk" listed, typing "Desk" gives the warning, Overwrite in orange and an enabled button;
// an unlisted "Desk 2" gives Save in the accent colour.
SaveSheetLook saveSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view name,
                            const ProfilesTexts& texts) {
    SaveSheetLook look;
    const bool listed = namesListedProfile(summaries, name);
    look.warning = !name.empty() && listed;
    look.confirm = listed ? texts.overwrite : texts.save;
    look.tint = listed ? ColorRole::Orange : ColorRole::Accent;
    look.confirmEnabled = !name.empty();
    if (look.warning)
        look.warningText = "A profile named '" + std::string(name) + "' already exists. Saving will overwrite it.";
    return look;
}

// The old name is itself in the list, so it is exempt from the warning but still cannot be
// confirmed. Renaming "Desk" with "Room" also listed: "Desk" gives no warning and a disabled
// button, "Room" a warning and a disabled button, "Den" no warning and an enabled one.
RenameSheetLook renameSheetLook(const std::vector<ProfileManager::ProfileSummary>& summaries, std::string_view oldName,
                                std::string_view target) {
    RenameSheetLook look;
    const bool listed = namesListedProfile(summaries, target);
    look.warning = target != oldName && listed;
    look.confirmEnabled = !target.empty() && target != oldName && !listed;
    if (look.warning) look.warningText = "A profile named '" + std::string(target) + "' already exists.";
    return look;
}

}  // namespace veltro::profiles
