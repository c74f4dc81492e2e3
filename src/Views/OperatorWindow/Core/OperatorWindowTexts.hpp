#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Controller/Operator/OperatorTab.hpp"

// What the Operator window shows around its toolbar: its size floor, its tab table and whether the
// error banner shows.
namespace veltro::operatorwindow {

// The window's least size where the screen has room for it; on a smaller screen it fits the screen
// and its pages scroll.
inline constexpr int kMinimumWidth = 800;
inline constexpr int kMinimumHeight = 500;
inline constexpr int kBannerPadding = 10;

// What assistive technology calls the tabbed pages as a whole.
inline constexpr const char* kPagesName = "Operator pages";

struct TabEntry {
    std::string_view title;
    std::string_view symbol;
};

// The tabs in the order of `OperatorTab`.
inline constexpr std::array<TabEntry, 5> kTabs{{
    {"Routing", "arrow.triangle.branch"},
    {"Parametric EQ", "slider.horizontal.3"},
    {"Measure", "waveform.path.ecg"},
    {"Profiles", "square.stack.3d.up"},
    {"Settings", "gearshape"},
}};

// The step the "Measure" tab's wizard starts on.
inline constexpr int kMeasureInitialStep = 1;

// The entry of a tab index, or none outside 0…4.
std::optional<TabEntry> tabEntry(int index);
// A tab's place in the tab widget, and the tab at a place (none outside the table).
inline constexpr int tabIndex(OperatorTab tab) { return static_cast<int>(tab); }
std::optional<OperatorTab> tabAt(int index);

// The banner shows whenever the controller holds an error text, the empty text included.
inline bool bannerShown(const std::optional<std::string>& errorMessage) { return errorMessage.has_value(); }

}  // namespace veltro::operatorwindow
