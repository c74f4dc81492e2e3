#pragma once

#include <optional>
#include <string>
#include <vector>

// The profile popover's texts, sizes and rows: which listed name is the active one and which name
// "Save Current" stores under.
namespace veltro::profilepopover {

inline constexpr int kWidth = 220;
inline constexpr int kSpacing = 6;
inline constexpr int kTitleExtraSpace = 4;
inline constexpr int kDotSize = 6;
inline constexpr int kBadgePixelSize = 8;

inline constexpr const char* kTitle = "Profiles";
inline constexpr const char* kEmpty = "No saved profiles";
inline constexpr const char* kSaveCurrent = "Save Current";
inline constexpr const char* kSaveSymbol = "square.and.arrow.down";
inline constexpr const char* kActiveBadge = "ACTIVE";
// The name "Save Current" uses while no profile is active.
inline constexpr const char* kDefaultName = "Profile";

struct Row {
    std::string name;
    bool active = false;
    friend bool operator==(const Row&, const Row&) = default;
};

// One row per listed name, in list order; a row is active when its name equals the active name
// exactly (the whole text, case-sensitive).
std::vector<Row> rows(const std::vector<std::string>& names, const std::optional<std::string>& active);

// The active profile's name, or "Profile" when none is active.
std::string saveName(const std::optional<std::string>& active);

}  // namespace veltro::profilepopover
