#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "Controller/Operator/MixerPage.hpp"

// What the mixer window shows besides its pages: the page list and switch, the banner, panic and
// offer texts, and the status bar's texts (its now-playing line is the tray panel's too, in
// Views/Support/Core/NowPlayingLine.hpp).
namespace veltro::mixerwindow {

using MixerPage = ::veltro::MixerPage;

struct PageEntry {
    MixerPage page;
    std::string_view title;  // the picker's segment text and tag
};

inline constexpr std::array<PageEntry, 5> kPages{{
    {MixerPage::Mixer, "Mixer"},
    {MixerPage::EQ, "EQ"},
    {MixerPage::Crossover, "Crossover"},
    {MixerPage::Timing, "Timing"},
    {MixerPage::Hardware, "Hardware"},
}};

// The page a picker tag selects: an exact, case-sensitive match of "EQ", "Crossover", "Timing" or
// "Hardware", the mixer page for anything else.
MixerPage pageForTab(std::string_view tab);
std::string_view pageTitle(MixerPage page);

inline constexpr const char* kPagePickerName = "Console view";
inline constexpr const char* kDismiss = "Dismiss";
// What a screen reader reads on each bar's "Dismiss", so that bars shown together read apart.
inline constexpr const char* kDismissLaunchWarningName = "Dismiss launch warning";
inline constexpr const char* kDismissDeviceChangeName = "Dismiss device change";

inline constexpr const char* kImportOfferTitle = "Import Veltro DSP profiles";
inline constexpr const char* kImportOfferText =
    "Profiles from an older build are available. Choose their folder to import them. Newer existing "
    "profiles will be kept.";
inline constexpr const char* kImportOfferImport = "Import\u2026";
inline constexpr const char* kImportOfferNotNow = "Not now";
inline constexpr const char* kImportOfferNever = "Never ask again";

// "0 buses", "1 bus", "2 buses": every configured bus counts.
std::string busCountText(std::size_t count);

}  // namespace veltro::mixerwindow
