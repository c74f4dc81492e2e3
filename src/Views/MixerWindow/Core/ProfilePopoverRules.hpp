#pragma once

#include <optional>
#include <string>
#include <vector>

// The profile popover's texts, sizes and rows: which listed name is the active one.
namespace veltro::mixerwindow {

inline constexpr int kPopoverWidth = 220;
inline constexpr int kPopoverSpacing = 6;
inline constexpr int kPopoverTitleExtraSpace = 4;
inline constexpr int kActiveDotSize = 6;
inline constexpr int kBadgePixelSize = 8;

inline constexpr const char* kPopoverTitle = "Profiles";
inline constexpr const char* kNoProfiles = "No saved profiles";
inline constexpr const char* kSaveCurrent = "Save Current";
inline constexpr const char* kSaveSymbol = "square.and.arrow.down";
inline constexpr const char* kActiveBadge = "ACTIVE";

struct PopoverRow {
    std::string name;
    bool active = false;
    friend bool operator==(const PopoverRow&, const PopoverRow&) = default;
};

// One row per listed name, in list order; a row is active when its name equals the active name
// exactly (the whole text, case-sensitive).
std::vector<PopoverRow> popoverRows(const std::vector<std::string>& names, const std::optional<std::string>& active);

}  // namespace veltro::mixerwindow
